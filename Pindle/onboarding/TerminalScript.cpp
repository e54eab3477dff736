#include "onboarding/TerminalScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include <QUuid>

#include "RivirOzid/HookInstaller.h"
#include "platform/Terminal.h"

namespace pindle::TerminalScript {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A temporary file beside `file`, created with `mode` (never wider at any moment), renamed over
// it once written and flushed.
bool replaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    const std::filesystem::path temporary =
        file.parent_path() /
        ("." + file.filename().string() + "." +
         QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return false;
    // The umask only narrows the mode given to open(); set it exactly.
    bool good = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    good = ::close(fd) == 0 && good;
    if (good && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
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
