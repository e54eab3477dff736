#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "onboarding/AgentActions.h"

namespace pindle {

class Terminal;

// The small scripts that run an agent's own command in a terminal for the user (a login, a
// first message, Codex's hook approval): a Turkish instruction, the command in the working
// folder, a closing message, and a wait for Enter so the window stays until it is read.
namespace TerminalScript {

// The script, one line each, every line ending with a line feed; texts are single-quoted for
// the shell as the hook commands are.
std::string text(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& message, const std::string& directory);

// The shell that runs the scripts: the user's login shell when it is a POSIX shell (the
// scripts are POSIX), otherwise bash.
std::string shell();

// Writes `folder`/<name>.command (mode 0700 from its first byte, replaced in one step) with
// `folder`/deneme as its working folder, and opens it in the terminal run by the shell as a
// login shell. False when the folders or the file cannot be written or no terminal started.
bool open(const ScriptRequest& request, const std::filesystem::path& folder, Terminal& terminal);

}  // namespace TerminalScript

}  // namespace pindle
