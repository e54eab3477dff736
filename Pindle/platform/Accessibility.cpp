#include "platform/Accessibility.h"

namespace pindle {

bool accessibilityTrusted() { return false; }

}  // namespace pindle
