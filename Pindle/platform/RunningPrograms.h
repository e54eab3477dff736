#pragma once
#include <filesystem>
#include <sys/types.h>
#include <vector>

// The programs that run on this computer, as far as this user may see them, and the mounts
// they live on.
namespace pindle::RunningPrograms {

struct Program {
    pid_t pid = 0;
    std::filesystem::path executable;  // what the process runs, links resolved

    bool operator==(const Program&) const = default;
};

// Every process whose executable this user may read (/proc/<pid>/exe); others are left out.
std::vector<Program> all();

// The path lies on a file system mounted read-only.
bool onReadOnlyMount(const std::filesystem::path& path);

}  // namespace pindle::RunningPrograms
