#pragma once
// The bridge_flood helper as a separate process of the same user: it floods a bridge socket
// with held permission requests and keeps the held ones open until release().
#include <optional>
#include <string>

#include <sys/types.h>

namespace pindle::test {

struct FloodCounts {
    long held = 0;     // told "ready"
    long refused = 0;  // ended without "ready"
    long silent = 0;   // never connected, or no answer in time
};

class FloodProcess {
public:
    FloodProcess(const std::string& socket, int connections, const std::string& transcript);
    ~FloodProcess();
    FloodProcess(const FloodProcess&) = delete;
    FloodProcess& operator=(const FloodProcess&) = delete;

    // The helper's summary once every connection has been answered (nothing when it ended
    // without one).
    std::optional<FloodCounts> counts();
    // Closes every connection it holds and waits for it to end.
    void release();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace pindle::test
