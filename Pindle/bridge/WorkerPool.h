#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pindle {

// The threads that serve the bridge's connections. `ready` of them are started in advance and
// kept, so a burst of hooks costs no thread start; when every thread is busy (a held request
// keeps one for its whole wait) another is started, up to `most`, and one beyond `ready` ends
// once it has been idle for `idleFor`. Thread-safe.
class WorkerPool {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    WorkerPool(std::size_t ready, Clock::duration idleFor);
    // Stops the pool.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the ready threads; from now on at most `most` run at once. Throws
    // std::system_error when not even one could start.
    void start(std::size_t most);
    // Queues the job for the next free thread, starting one when none is free and fewer than
    // the most run. False, with the job dropped, when the pool is stopped, or when no thread is
    // free and none could be started.
    bool submit(Job job);
    // Runs every job still queued, then ends every thread and waits for them. The pool may be
    // started again.
    void stop();

    // Threads running now, busy or idle.
    std::size_t threads() const;

private:
    void run(std::uint64_t id);
    // Under lock_: starts one more thread; false when the system has none to give.
    bool startLocked();
    // Under lock_: takes the threads that have ended, for the caller to join outside the lock.
    std::vector<std::thread> endedLocked();

    const std::size_t ready_;
    const Clock::duration idleFor_;
    mutable std::mutex lock_;
    std::condition_variable work_;
    std::deque<std::pair<std::uint64_t, Job>> jobs_;
    std::map<std::uint64_t, std::thread> threads_;
    std::vector<std::uint64_t> ended_;
    std::size_t most_ = 0;
    std::size_t idle_ = 0;
    std::uint64_t nextThread_ = 0;
    std::uint64_t nextJob_ = 0;
    bool stopping_ = false;
};

}  // namespace pindle
