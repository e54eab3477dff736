/*
 * Builds a short shell script around an agent's command, saves it as a file and has a terminal run
 * it. `open` leads: it makes the working folder, passes its path to `text` for the script's `cd`,
 * writes the file, then hands `shell`'s choice and the file to the terminal. Each step needs the
 * one before it, so the first failure ends the call.
 */
#include "onboarding/TerminalScript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "RivirOzid/AppName.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookInstaller.h"
#include "platform/Terminal.h"

namespace pindle::TerminalScript {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    // `stat` follows links, so a link to a shell passes. The regular-file test is needed because
    // execute permission on a folder only means it can be entered.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string text(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& message, const std::string& directory) {
    std::string command = HookInstaller::quote(executable);
    // Quoting each argument by itself keeps one with spaces a single word for the shell.
    for (const std::string& argument : arguments) command += " " + HookInstaller::quote(argument);
    std::string script;
    for (const std::string& line : {
             std::string("#!/bin/bash -l"),
             "cd " + HookInstaller::quote(directory),
             std::string("clear"),
             "printf '%s\\n' " + HookInstaller::quote(message),
             std::string("printf '\\n'"),
             command,
             std::string("printf '\\n'"),
             "printf '%s\\n' 'Bitti. " + AppName::named(AppName::Case::dative) + " dönebilirsin; bu pencereyi kapatabilirsin.'",
             std::string("read -r answer"),
         })
        script += line + "\n";
    return script;
}

std::string shell() {
    static const std::set<std::string> posix{"sh",  "bash", "zsh",  "dash", "ksh", "ksh93",
                                             "mksh", "lksh", "yash", "ash",  "posh", "oksh"};
    if (const char* login = std::getenv("SHELL")) {
        const std::filesystem::path path(login);
        // `SHELL=/usr/bin/fish` fails on the name and a bare `zsh` on the absolute path; both give
        // /bin/bash.
        if (path.is_absolute() && posix.contains(path.filename().string()) && isExecutableFile(path))
            return path.string();
    }
    return "/bin/bash";
}

bool open(const ScriptRequest& request, const std::filesystem::path& folder, Terminal& terminal) {
    const std::filesystem::path work = folder / "deneme";
    const std::filesystem::path file = folder / (request.name + ".command");
    // The scripts' folder is ours: private, and refused when others may enter it.
    if (Files::makePrivateFolder(work)) return false;
    const std::string script =
        text(request.executable, request.arguments, request.message, work.string());
    if (Files::writeAtomically(file, script, 0700)) return false;
    return terminal.run({shell(), "-l", file.string()});
}

}  // namespace pindle::TerminalScript
