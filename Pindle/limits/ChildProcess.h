#pragma once
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pindle {

// A child process started with posix_spawn. It stays unreaped until reap(), and signals go
// through its pidfd, so no signal can reach another process that later gets the same id.
// Not copyable; a child dropped before it was reaped is killed and reaped then.
class ChildProcess {
public:
    // Descriptors the child gets as its standard input, output and error; -1 is the null
    // device. They are duplicated into the child, so the caller still owns and closes them.
    struct Streams {
        int input = -1;
        int output = -1;
        int error = -1;
    };
    struct Launch {
        std::vector<std::string> argv;  // argv[0] is the executable's path
        std::map<std::string, std::string> environment;
        std::optional<std::string> directory;  // the parent's own when absent
        std::optional<std::string> scratch;    // a folder removed once the child is reaped
    };

    // Nothing when the child cannot be started (a missing executable or working folder); the
    // scratch folder is then removed at once.
    static std::optional<ChildProcess> start(Launch launch, Streams streams);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const;
    // Waits up to `seconds` for the child to end; whether it has ended.
    bool waitExit(double seconds) const;
    void signal(int number) const;
    // Waits for the child to end and reaps it: its exit status, or 128 + the number of the
    // signal that ended it (-1 when someone else reaped it first).
    int reap();

    // Asks the child to terminate now, kills it after `grace` seconds if it still runs and
    // reaps it, on a background thread; the caller does not wait.
    static void finishInBackground(ChildProcess child, double grace);

private:
    ChildProcess(pid_t pid, int pidfd, std::optional<std::string> scratch);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<std::string> scratch_;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace pindle
