/*
 * Queues lines under one lock and lets a single writer thread append them in batches. Two counters
 * tie the sides together: a flush notes how many lines were added and sleeps until the appended
 * count reaches that.
 */
#include "store/LogBatches.h"

#include <utility>

namespace pindle {

LogBatches::LogBatches(Append append, std::chrono::milliseconds gather)
    : append_(std::move(append)), gather_(gather), thread_([this] { run(); }) {}

LogBatches::~LogBatches() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogBatches::add(std::string line) {
    {
        std::lock_guard guard(lock_);
        waiting_ += line;
        ++added_;
    }
    wake_.notify_all();
}

void LogBatches::flush() {
    std::unique_lock guard(lock_);
    const std::size_t until = added_;
    ++flushing_;
    wake_.notify_all();
    done_.wait(guard, [&] { return appended_ >= until; });
    --flushing_;
}

void LogBatches::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
        // Empty here means stopping with nothing left, so lines queued before the end still go
        // out.
        if (waiting_.empty()) return;
        // A moment for the lines that follow to join this one; a flush or the end waits for none.
        wake_.wait_for(guard, gather_, [this] { return stopping_ || flushing_ > 0; });
        std::string batch = std::exchange(waiting_, {});
        // Taken with the batch: if 3 lines go out while 2 more arrive, a flush waiting for 5
        // sleeps another round.
        const std::size_t lines = added_;
        guard.unlock();
        append_(batch);
        guard.lock();
        appended_ = lines;
        done_.notify_all();
    }
}

}  // namespace pindle
