/*
 * Turns snapshots of the list into archive writes. With a background thread, submit() leaves the
 * snapshot in a single slot, the thread takes it from there and writes it, and the outcome returns
 * to the main thread through a queued call. One mutex guards the slot, the flags and the finished
 * list; it is released during the write and while the done callback runs, so neither holds up a
 * new submit().
 */
#include "store/ArchiveWriter.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QMetaObject>

namespace pindle {

ArchiveWritten writeSnapshot(const ArchiveSnapshot& snapshot) {
    ArchiveWritten written;
    try {
        std::vector<std::string> encoded;
        encoded.reserve(snapshot.rows.size());
        // Each row counts for its encoded size plus one byte, and the same sum is taken off again
        // when it gives way.
        std::size_t total = 0;
        for (const ArchivedSession& row : snapshot.rows)
            total += encoded.emplace_back(SessionArchive::encodedRow(row)).size() + 1;
        std::vector<bool> out(encoded.size(), false);
        if (total > snapshot.limits.rowBytes()) {
            // For a row limit of 1000 bytes, rows totalling 1100 are cut until at most 750 remain,
            // while a total of exactly 1000 is left whole.
            const auto target = static_cast<std::size_t>(static_cast<double>(snapshot.limits.rowBytes()) * fillTarget);
            for (std::size_t i : giveWayOrder(snapshot.standings)) {
                if (total <= target) break;
                total -= encoded[i].size() + 1;
                out[i] = true;
                written.leftOut.push_back(i);
            }
        }
        std::vector<std::string> kept;
        kept.reserve(encoded.size() - written.leftOut.size());
        // Walks the rows in snapshot order, so the order in which rows gave way doesn't change the
        // order in the file.
        for (std::size_t i = 0; i < encoded.size(); ++i)
            if (!out[i]) kept.push_back(std::move(encoded[i]));
        SessionArchive::saveEncoded(kept, snapshot.file);
    } catch (...) {
        // Nothing was written: nothing gave way either.
        written.leftOut.clear();
        written.failure = std::current_exception();
    }
    return written;
}

ArchiveWriter::ArchiveWriter(bool background, Done done, Write write)
    : background_(background), done_(std::move(done)), write_(std::move(write)) {}

ArchiveWriter::~ArchiveWriter() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ArchiveWriter::submit(ArchiveSnapshot snapshot) {
    if (!background_) {
        ArchiveWritten written = write_(snapshot);
        done_(snapshot, std::move(written));
        return;
    }
    {
        std::lock_guard guard(lock_);
        waiting_ = std::move(snapshot);
        // The thread starts with the first snapshot, so a writer that is never given one has none
        // to join.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void ArchiveWriter::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || waiting_; });
        // Stopping, the last snapshot handed over is still written.
        if (!waiting_) return;
        ArchiveSnapshot snapshot = std::move(*waiting_);
        waiting_.reset();
        writing_ = true;
        guard.unlock();
        ArchiveWritten written = write_(snapshot);
        guard.lock();
        // Changed under the lock together with finished_, so wait() cannot see the writer idle
        // before the result is there to deliver.
        writing_ = false;
        finished_.push_back({std::move(snapshot), std::move(written)});
        // Dropped with the context when the writer goes first.
        QMetaObject::invokeMethod(&context_, [this] { deliver(); }, Qt::QueuedConnection);
        idle_.notify_all();
    }
}

void ArchiveWriter::deliver() {
    // Swapped out under the lock, so each result is delivered once; a queued call that comes after
    // wait() has delivered finds an empty list.
    std::vector<Finished> finished;
    {
        std::lock_guard guard(lock_);
        finished.swap(finished_);
    }
    for (Finished& each : finished) done_(each.snapshot, std::move(each.written));
}

void ArchiveWriter::wait() {
    {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return !writing_ && !waiting_; });
    }
    deliver();
}

bool ArchiveWriter::busy() const {
    std::lock_guard guard(lock_);
    return writing_ || waiting_.has_value();
}

}  // namespace pindle
