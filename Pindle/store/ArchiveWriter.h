#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QObject>

#include "RivirOzid/SessionArchive.h"
#include "store/GiveWay.h"

namespace pindle {

// The list as it stood when a save was asked for: plain rows, copied on the main thread.
struct ArchiveSnapshot {
    std::filesystem::path file;
    SessionArchive::Limits limits;
    std::vector<ArchivedSession> rows;
    std::vector<Standing> standings;  // one per row
};

// What writing a snapshot came to.
struct ArchiveWritten {
    // Rows of the snapshot left out for the file's bytes, in the order they gave way.
    std::vector<std::size_t> leftOut;
    // Set when the file could not be written.
    std::exception_ptr failure;
};

// Encodes the snapshot and writes it atomically. When its rows would pass what a start reads,
// whole rows give way, in giveWayOrder(), until the list takes no more than fillTarget of it: the
// next few changes still fit without leaving anything out.
ArchiveWritten writeSnapshot(const ArchiveSnapshot& snapshot);
// Share of the byte limit a list that had to give way is cut to.
inline constexpr double fillTarget = 0.75;

// Writes snapshots of the list on a thread of its own, one at a time: a snapshot given while
// another is written waits, and a newer one replaces it (it holds everything the older one
// did). `done` runs on the main thread with each snapshot written. Without `background`,
// everything happens at once on the caller's thread.
class ArchiveWriter {
public:
    using Write = std::function<ArchiveWritten(const ArchiveSnapshot&)>;
    using Done = std::function<void(const ArchiveSnapshot&, ArchiveWritten)>;

    ArchiveWriter(bool background, Done done, Write write = writeSnapshot);
    // Writes what still waits, then lets the thread go: nothing handed over is lost.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Main thread.
    void submit(ArchiveSnapshot snapshot);
    // Main thread: waits until every snapshot handed over is written, and runs their `done`.
    void wait();
    bool background() const { return background_; }
    // Any thread: a snapshot is being written or waits.
    bool busy() const;

private:
    struct Finished {
        ArchiveSnapshot snapshot;
        ArchiveWritten written;
    };
    void run();
    void deliver();

    bool background_;
    Done done_;
    Write write_;
    QObject context_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<ArchiveSnapshot> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    std::vector<Finished> finished_;
    std::thread thread_;
};

}  // namespace pindle
