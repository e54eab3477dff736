#pragma once
#include "RivirOzid/HookSetup.h"

namespace pindle {

// The hook setup of the running app: the user's home folder, the installed hook executable
// the agents' commands name, and the copy shipped beside the app's own executable.
HookSetup currentHookSetup();

}  // namespace pindle
