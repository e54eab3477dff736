#pragma once
#include <filesystem>
#include <string>

#include "onboarding/SetupStates.h"
#include "bridge/HookProbeBox.h"

namespace pindle::HookProbe {

// Proves that a hook run reaches this app: starts the installed hook executable as an agent
// would ("claude PindleProbe", a one-key JSON object with a fresh "pindle-probe-…" session id
// on standard input) and waits until the bridge server has put that id into the shared box.
// Blocks for up to `timeout` seconds (about 2 s once the hook has exited without the id
// arriving), so it runs off the main thread. Answers ok or failed with the user's text.
LinkState probe(const std::filesystem::path& helper, double timeout);

// Why the hook executable could not be started (an errno value), in the user's language.
std::string startError(int error);

// The probe's standard input for `sessionID`: compact JSON, no line break.
std::string input(const std::string& sessionID);

}  // namespace pindle::HookProbe
