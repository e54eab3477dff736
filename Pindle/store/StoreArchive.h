#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RivirOzid/SessionArchive.h"
#include "store/ArchiveWriter.h"

namespace pindle {

class SessionStore;

// Its store's session list across launches: what goes into sessions.json and what comes back
// from it. The archive file and the hidden rows themselves live in the store's Persistence
// part. Main thread, like its store.
class StoreArchive {
public:
    explicit StoreArchive(SessionStore& store) : store_(store) {}
    StoreArchive(const StoreArchive&) = delete;
    StoreArchive& operator=(const StoreArchive&) = delete;

    // Writes every session's own record and the hidden rows to the archive; nothing before the
    // store's start(). The main thread only copies the rows: they are encoded and written by the
    // store's writer (on a thread of its own in the app, StoreServices::archiveInBackground). A
    // failure becomes `saveFault`. An archive that exists but cannot be read is never written
    // over: until it reads again, `saveFault` says so. What is written is never more than a start
    // reads back (rows and bytes): the oldest give way, with a line. True when the list was
    // written, or in the background, handed over.
    bool save();
    // save(), then waits until the list is on disk: what a quit does. True when it was written.
    bool saveAndWait();
    // A save a moment from now (ArchiveKeeper::saveDelay): what hook events and the tick ask
    // for, so that a burst of events costs one write. save() serves a pending request too.
    void requestSave();
    // The app is about to let go of every held hook: the sessions whose requests stand as cards
    // now ask in their own windows from then on, and are saved as waiting whatever becomes of
    // their cards.
    void keepAsking();
    // Brings archive rows back as dismissed records (the live record wins), the newest that the
    // list keeps; rows marked hidden join the hidden rows. They come back finished: a row saved
    // waiting waits again once its transcript, read off the main thread, still ends in the tool
    // call, as its terminal then still asks. Until then a save writes it as it was.
    void restore(const std::vector<ArchivedSession>& rows);

    // The start opens the socket before any transcript is read: between holdTails() and
    // releaseTails() the reads that restores ask for wait.
    void holdTails() { tailsHeld_ = true; }
    void releaseTails();
    // Restored rows whose transcripts are still to be read.
    bool readingTails() const { return !unread_.empty(); }
    // How a transcript's end is read, on the thread pool (unset: AgentFiles::readTail).
    using TailReader = std::function<std::optional<std::string>(const std::string& path, std::size_t bytes)>;
    void setTailReader(TailReader reader) { readTail_ = std::move(reader); }

private:
    struct TailCheck {
        std::string key;
        Agent agent;
        std::string transcript;
    };
    // Reads the queued transcripts' ends on the thread pool, each transcript once.
    void readTails();
    // The checked rows whose keys are in `asking` wait again, unless an event came meanwhile.
    void tailsRead(const std::vector<TailCheck>& checks, const std::set<std::string>& asking);

    ArchiveWriter& writer();
    // What the writer did with a snapshot, on the main thread.
    void written(const ArchiveSnapshot& snapshot, ArchiveWritten written);
    // The rows of ended, finished and removed sessions left out of the file leave the list too.
    void forgetLeftOut(const ArchiveSnapshot& snapshot, const std::vector<std::size_t>& leftOut);

    SessionStore& store_;
    std::set<std::string> keptAsking_;
    std::vector<TailCheck> queuedTails_;
    // Keys of restored rows saved waiting whose transcripts are queued or being read.
    std::set<std::string> unread_;
    bool tailsHeld_ = false;
    TailReader readTail_;
    bool lastWritten_ = false;
    std::unique_ptr<ArchiveWriter> writer_;
};

}  // namespace pindle
