/*
 * The idle check's tick returns at once and changes no state.
 */
#include "decisions/CodexApproval.h"

namespace pindle {

void IdleCodexApproval::tick() {}

}  // namespace pindle
