#include "bridge/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace pindle {

WorkerPool::WorkerPool(std::size_t ready, Clock::duration idleFor)
    : ready_(std::max<std::size_t>(ready, 1)), idleFor_(idleFor) {}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::start(std::size_t most) {
    std::lock_guard guard(lock_);
    stopping_ = false;
    most_ = std::max(most, ready_);
    while (threads_.size() - ended_.size() < ready_)
        if (!startLocked()) break;
    if (threads_.size() == ended_.size())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no worker thread");
}

bool WorkerPool::startLocked() {
    const std::uint64_t id = nextThread_++;
    try {
        // The new thread waits for lock_ before it looks at anything, so it is entered first.
        threads_.emplace(id, std::thread([this, id] { run(id); }));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::vector<std::thread> WorkerPool::endedLocked() {
    std::vector<std::thread> ended;
    for (std::uint64_t id : ended_) {
        auto found = threads_.find(id);
        ended.push_back(std::move(found->second));
        threads_.erase(found);
    }
    ended_.clear();
    return ended;
}

bool WorkerPool::submit(Job job) {
    std::vector<std::thread> ended;
    bool queued = true;
    {
        std::lock_guard guard(lock_);
        if (stopping_ || threads_.empty()) return false;
        ended = endedLocked();
        const std::uint64_t id = nextJob_++;
        jobs_.emplace_back(id, std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < most_ && !startLocked() && idle_ == 0) {
            // No thread is free and none could start: the job would wait for a held request to
            // end. It is dropped unless a thread that came free took it meanwhile.
            auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                      [id](const auto& queuedJob) { return queuedJob.first == id; });
            if (found != jobs_.end()) {
                jobs_.erase(found);
                queued = false;
            }
        }
    }
    work_.notify_one();
    for (auto& thread : ended) thread.join();
    return queued;
}

void WorkerPool::run(std::uint64_t id) {
    std::unique_lock guard(lock_);
    while (true) {
        ++idle_;
        const bool woken = work_.wait_for(guard, idleFor_, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) {
            if (stopping_) return;
            // Beyond the ready ones, a thread idle this long ends; the next submit joins it.
            if (!woken && threads_.size() - ended_.size() > ready_) {
                ended_.push_back(id);
                return;
            }
            continue;
        }
        Job job = std::move(jobs_.front().second);
        jobs_.pop_front();
        guard.unlock();
        job();
        job = nullptr;
        guard.lock();
    }
}

void WorkerPool::stop() {
    std::map<std::uint64_t, std::thread> threads;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        threads.swap(threads_);
        ended_.clear();
    }
    work_.notify_all();
    for (auto& [id, thread] : threads) thread.join();
}

std::size_t WorkerPool::threads() const {
    std::lock_guard guard(lock_);
    return threads_.size() - ended_.size();
}

}  // namespace pindle
