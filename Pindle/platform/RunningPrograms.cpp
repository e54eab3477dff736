/*
 * Lists processes by walking /proc, and reads a path's mount flags to tell whether its file system
 * is read-only.
 */
#include "platform/RunningPrograms.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace pindle::RunningPrograms {

std::vector<Program> all() {
    std::vector<Program> programs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // Only a name that is wholly a positive number is a process: "1234" passes, "self" and
        // "12a" do not.
        if (name.empty() || *end != '\0' || pid <= 0) continue;
        std::error_code unreadable;
        std::filesystem::path executable = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        // Kernel threads and processes that have just ended have no link to read.
        if (unreadable || executable.empty()) continue;
        programs.push_back({static_cast<pid_t>(pid), std::move(executable)});
    }
    return programs;
}

bool onReadOnlyMount(const std::filesystem::path& path) {
    struct statvfs info {};
    // A path that cannot be asked about counts as writable.
    return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

}  // namespace pindle::RunningPrograms
