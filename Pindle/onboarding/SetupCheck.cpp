#include "onboarding/SetupCheck.h"

namespace pindle {

void PlainSetupCheck::heard(const HookEvent&, Date) {}

}  // namespace pindle
