#pragma once
// The load helpers as separate processes of the same user: bridge_flood floods a bridge socket
// with held permission requests and keeps the held ones open until release(); bridge_trickle
// keeps connections open that send their event a byte at a time.
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pindle::test {

// A helper program with its standard input and output as pipes: it runs until its input ends.
class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::string>& command);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The next line it printed; nothing once its output ended.
    std::optional<std::string> line();
    // Ends its input and waits for it to end.
    void release();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

struct FloodCounts {
    long held = 0;     // told "ready"
    long refused = 0;  // ended without "ready"
    long silent = 0;   // never connected, or no answer in time
};

class FloodProcess {
public:
    // Its connections shared out over `processes` processes of its own; each request of a
    // session of its own, or all of `session` when given.
    FloodProcess(const std::string& socket, int connections, const std::string& transcript,
                 int processes = 1, const std::string& session = {});

    // The helper's summary once every connection has been answered (nothing when it ended
    // without one).
    std::optional<FloodCounts> counts();
    // Closes every connection it holds and waits for it to end.
    void release() { helper_.release(); }

private:
    HelperProcess helper_;
};

// Keeps `connections` connections open, each sending the next byte of a permission request's
// line every `intervalMillis` (none at all when it is 0), and opens a new one for each the
// server closes; shared out over `processes` processes of its own.
class TrickleProcess {
public:
    TrickleProcess(const std::string& socket, int connections, int intervalMillis, int processes = 1);

    // Waits until every connection has been opened and, unless silent, has sent its first byte;
    // false when the helper ended first.
    bool filled();
    // Closes its connections and waits for it to end.
    void release() { helper_.release(); }

private:
    HelperProcess helper_;
};

}  // namespace pindle::test
