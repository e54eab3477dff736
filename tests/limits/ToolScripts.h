#pragma once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace pindle::test {

// Small shell scripts that stand in for the agents' tools. Each records its process id in
// "<name>.pid" beside itself as its first act, so a test can check afterwards that no child
// was left behind.
class ToolScripts {
public:
    // Writes an executable script running `body` under /bin/sh; its path.
    std::string write(const std::string& name, const std::string& body) {
        const std::filesystem::path path = dir_ / name;
        writeFile(path, "#!/bin/sh\necho $$ > \"" + pidFile(name) + "\"\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::string pidFile(const std::string& name) const { return (dir_ / (name + ".pid")).string(); }
    // The id the script recorded, or 0 when it never ran.
    pid_t pid(const std::string& name) const {
        if (!std::filesystem::exists(pidFile(name))) return 0;
        return static_cast<pid_t>(std::stol(readFile(pidFile(name))));
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
};

// Whether the process is gone and reaped within `seconds`: a zombie still answers signal 0.
inline bool goneWithin(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace pindle::test
