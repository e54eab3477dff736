#pragma once
#include <memory>
#include <string>
#include <vector>

namespace pindle {

// A terminal window for the user, running one command.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Starts the user's terminal emulator running `command` (an argument vector, never a shell
    // line); false when no terminal emulator could be started.
    virtual bool run(const std::vector<std::string>& command) = 0;
};

// The argument vector that makes the terminal emulator at `program` run `command`: each
// emulator has its own way of taking the rest of its arguments as the command; an unknown one
// is given "-e", the convention of xterm and of Debian's x-terminal-emulator.
std::vector<std::string> terminalCommand(const std::string& program,
                                         const std::vector<std::string>& command);

// The emulators tried, in order: xdg-terminal-exec (the user's choice by the freedesktop
// rules), x-terminal-emulator (Debian's chosen one), $TERMINAL, then the desktops' defaults and
// the common ones, each looked up on PATH.
std::vector<std::string> terminalCandidates();

// Starts the first candidate found on PATH, detached from the app.
std::unique_ptr<Terminal> systemTerminal();

}  // namespace pindle
