#pragma once

namespace pindle {

// Gives the process an XDG_RUNTIME_DIR when the login set none (a plain ssh or su session):
// the user's /run/user folder when it is there and private, else a private folder of ours in
// the temporary folder. Qt looks for one at start-up and otherwise warns on standard error.
// Call it before the application object exists; with no usable folder nothing changes.
void useRuntimeFolder();

}  // namespace pindle
