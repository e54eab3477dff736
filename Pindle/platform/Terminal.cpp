/*
 * Opens a command in the first terminal emulator that can be started. The candidates are walked in
 * order of preference; each is looked up on the search path, given the command in the form it
 * expects, and started detached with the environment meant for the user's programs. One that is
 * not installed or fails to start gives way to the next.
 */
#include "platform/Terminal.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include <QProcess>

#include "platform/SessionBus.h"
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace pindle {

namespace {

// How each emulator takes the command that follows; "" when the command simply follows.
const std::map<std::string, std::vector<std::string>>& commandFlags() {
    // Keyed by bare file name. An empty list, as for kitty, puts the command right after the
    // program; a name absent here is treated differently, see terminalCommand().
    static const std::map<std::string, std::vector<std::string>> flags{
        {"xdg-terminal-exec", {}},       {"ptyxis", {"--new-window", "--"}},
        {"kgx", {"--"}},                 {"qterminal", {"-e"}},
        {"lxterminal", {"-e"}},          {"tilix", {"-e"}},
        {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}},
        {"konsole", {"-e"}},             {"xfce4-terminal", {"-x"}},
        {"mate-terminal", {"-x"}},       {"terminator", {"-x"}},
        {"alacritty", {"-e"}},           {"kitty", {}},
        {"foot", {}},                    {"wezterm", {"start", "--"}},
        {"xterm", {"-e"}},               {"urxvt", {"-e"}},
        {"rxvt-unicode", {"-e"}},        {"st", {"-e"}},
    };
    return flags;
}

// The common emulators after the desktop's own and the user's: the desktops' current
// defaults first (GNOME's two, KDE, Xfce, MATE, LXQt, LXDE), then the widespread others.
const std::vector<std::string>& commonTerminals() {
    static const std::vector<std::string> names{
        "ptyxis",     "kgx",     "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
        "qterminal",  "lxterminal", "tilix",       "terminator", "kitty",       "alacritty",
        "foot",       "wezterm", "xterm",          "urxvt",   "st",
    };
    return names;
}

class DesktopTerminal final : public Terminal {
public:
    bool run(const std::vector<std::string>& command) override {
        for (const std::string& candidate : terminalCandidates()) {
            const QString program = QStandardPaths::findExecutable(QString::fromStdString(candidate));
            if (program.isEmpty()) continue;
            const std::vector<std::string> line = terminalCommand(program.toStdString(), command);
            QStringList arguments;
            // Skips the first element, the program itself, which startDetached() takes separately.
            for (auto it = line.begin() + 1; it != line.end(); ++it)
                arguments << QString::fromStdString(*it);
            // Success means the emulator started, not that the command ran in it.
            if (SessionBus::startDetached(program, arguments)) return true;
        }
        return false;
    }
};

}  // namespace

std::vector<std::string> terminalCommand(const std::string& program,
                                         const std::vector<std::string>& command) {
    std::vector<std::string> line{program};
    // Looked up without the folder, since run() passes a full path: /usr/bin/kgx with {"top"}
    // becomes /usr/bin/kgx -- top.
    const auto flags = commandFlags().find(std::filesystem::path(program).filename().string());
    // An unknown emulator, perhaps one named by TERMINAL, gets the widespread -e.
    if (flags == commandFlags().end())
        line.push_back("-e");
    else
        line.insert(line.end(), flags->second.begin(), flags->second.end());
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

std::vector<std::string> terminalCandidates() {
    // The freedesktop launcher knows the user's choice on any desktop; Debian's alternative next.
    std::vector<std::string> candidates{"xdg-terminal-exec", "x-terminal-emulator"};
    // Taken whole as one name or path, not split into arguments. An emulator also listed below
    // appears twice, which only means a second try after a failed start.
    if (const char* chosen = std::getenv("TERMINAL"); chosen && *chosen) candidates.emplace_back(chosen);
    candidates.insert(candidates.end(), commonTerminals().begin(), commonTerminals().end());
    return candidates;
}

std::unique_ptr<Terminal> systemTerminal() { return std::make_unique<DesktopTerminal>(); }

}  // namespace pindle
