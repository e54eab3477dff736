#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pindle {

// Hands lines to a log on a thread of its own, a batch at a time, so that whoever writes a line
// only queues it: a batch is what came while the one before was written, gathered for up to
// `gather` after its first line, and goes out in one append. Nothing queued is lost: flush() and
// the destructor wait until everything queued has been handed over.
class LogBatches {
public:
    // Appends a batch of whole lines; its result is not asked for (a log never fails its writer).
    using Append = std::function<void(std::string_view)>;

    LogBatches(Append append, std::chrono::milliseconds gather);
    ~LogBatches();
    LogBatches(const LogBatches&) = delete;
    LogBatches& operator=(const LogBatches&) = delete;

    // Any thread.
    void add(std::string line);
    // Any thread but the writer's: waits until every line added before it has been appended.
    void flush();

private:
    void run();

    Append append_;
    std::chrono::milliseconds gather_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::string waiting_;
    // Lines added and lines appended so far, so that a flush knows what it waits for.
    std::size_t added_ = 0;
    std::size_t appended_ = 0;
    int flushing_ = 0;  // flushes waiting
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pindle
