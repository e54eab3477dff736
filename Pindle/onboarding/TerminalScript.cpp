#include "onboarding/TerminalScript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/HookInstaller.h"
#include "platform/Terminal.h"

namespace pindle::TerminalScript {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A temporary file beside `file`, made with `mode` from its first byte (never wider), renamed
// over it once written and flushed.
bool replaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    std::filesystem::path temporary = file;
    temporary += ".pindle-temp-" + ConfigFile::uuidText();
    try {
        ConfigFile::createExclusive(temporary, bytes, mode);
    } catch (const std::exception&) {
        return false;
    }
    if (::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

std::string text(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& message, const std::string& directory) {
    std::string command = HookInstaller::quote(executable);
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
             std::string("printf '%s\\n' 'Bitti. Pindle’e dönebilirsin; bu pencereyi kapatabilirsin.'"),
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
        if (path.is_absolute() && posix.contains(path.filename().string()) && isExecutableFile(path))
            return path.string();
    }
    return "/bin/bash";
}

bool open(const ScriptRequest& request, const std::filesystem::path& folder, Terminal& terminal) {
    const std::filesystem::path work = folder / "deneme";
    const std::filesystem::path file = folder / (request.name + ".command");
    std::error_code error;
    std::filesystem::create_directories(work, error);
    if (error) return false;
    const std::string script =
        text(request.executable, request.arguments, request.message, work.string());
    if (!replaceFile(file, script, 0700)) return false;
    return terminal.run({shell(), "-l", file.string()});
}

}  // namespace pindle::TerminalScript
