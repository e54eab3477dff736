#pragma once
// The load helpers as separate processes of the same user: bridge_flood floods a bridge socket
// with held permission requests and keeps the held ones open until release(); bridge_trickle
// keeps connections open that send their event a byte at a time; bridge_loop connects, sends a
// prompt and closes, over and over; bridge_send sends lines from processes of their own.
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
    // Writes to its standard input; false when it no longer reads.
    bool write(const std::string& text);
    // Ends its input.
    void endInput();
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

struct LoopCounts {
    long connected = 0;  // connections the listener's queue took
    long refused = 0;    // connects that found it full
};

// Connects, sends the first prompt of a session of its own (naming `transcript`) and closes, over
// and over as fast as it can, from `processes` processes of its own, until stopped.
class LoopProcess {
public:
    LoopProcess(const std::string& socket, const std::string& transcript, int processes = 1);

    // Waits until every process has had a connection taken; false when the helper ended first.
    bool looping();
    // Stops the loops and waits for them to end: what they did (nothing when the helper ended
    // without saying).
    std::optional<LoopCounts> stop();

private:
    HelperProcess helper_;
};

// Processes of their own, forked by a helper, each of which sends one line on a connection of
// its own once let go, all together, as hooks started at once do: the server sees each line
// from a process of its own.
class LineSenders {
public:
    LineSenders(const std::string& socket, const std::vector<std::string>& lines);

    // Waits until every one of them has been forked; false when the helper ended first.
    bool forked();
    // Lets them all go: each connects (a connect that finds the listener's queue full waits
    // there for room), sends its line and ends.
    void letGo();
    // Waits for them to end: how many sent their whole line (-1 when the helper ended without
    // saying).
    int sent();
    // Lets them go and waits for them.
    int release() {
        letGo();
        return sent();
    }

private:
    HelperProcess helper_;
};

}  // namespace pindle::test
