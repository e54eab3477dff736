#pragma once
// Runs the real pindle-hook as an agent would: two arguments, the event's JSON on standard
// input (complete, then end of input), standard output and error captured.
#include <string>
#include <vector>

#include <sys/types.h>

namespace pindle::test {

struct HookResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

class HookProcess {
public:
    // `environment` is the whole environment of the run ("NAME=value" entries).
    HookProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, const std::vector<std::string>& environment);
    ~HookProcess();
    HookProcess(const HookProcess&) = delete;
    HookProcess& operator=(const HookProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the process has not ended yet; it stays to be waited for either way.
    bool running() const;
    // Waits for the process to end and collects what it wrote. A run not waited for is killed
    // on destruction.
    HookResult wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
};

}  // namespace pindle::test
