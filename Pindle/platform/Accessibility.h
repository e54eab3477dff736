#pragma once

namespace pindle {

// Whether the app may drive other applications' windows (focus their text box, post keys to
// them). The desktop grants no such permission to an ordinary process, so the answer is
// always no and every feature that needs it takes its not-granted path.
bool accessibilityTrusted();

}  // namespace pindle
