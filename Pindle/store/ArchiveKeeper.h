#pragma once
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/SessionPolicy.h"
#include "platform/Clock.h"

namespace pindle {

// The store's side of sessions.json: the rows of the sessions the user removed, where the
// archive is, whether it may be replaced, and when it is written. Changes come in bursts (a
// tool event after another), so a request for a save is served once, a moment later. Main
// thread only.
class ArchiveKeeper {
public:
    // Seconds from the first request to the write it asks for.
    static constexpr double saveDelay = 1;

    // How long the row of a session its agent ended is kept: the longest retention. A start
    // brings back no row older than the retention, so past it the row hides nothing.
    static constexpr double endedKept = std::ranges::max(SessionPolicy::retentionChoices) * 60.0;

    explicit ArchiveKeeper(Clock& clock);
    ~ArchiveKeeper();
    ArchiveKeeper(const ArchiveKeeper&) = delete;
    ArchiveKeeper& operator=(const ArchiveKeeper&) = delete;

    // Rows of sessions the user closed or cleared, by session key.
    const std::map<std::string, ArchivedSession>& hidden() const { return hidden_; }
    std::optional<ArchivedSession> hiddenRow(const std::string& key) const;
    void hide(ArchivedSession row);
    // Whether there was a row to forget.
    bool unhide(const std::string& key);
    std::map<std::string, ArchivedSession>& hiddenRows() { return hidden_; }
    // Forgets the rows of sessions their agents ended before `before`; how many went.
    std::size_t forgetEndedBefore(Date before);

    // What the archive may hold and still be read: what a save leaves out past, and what is read.
    const SessionArchive::Limits& limits() const { return limits_; }
    void setLimits(const SessionArchive::Limits& limits) { limits_ = limits; }

    // Where the archive is; nothing until open().
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // Takes `file` as the archive: removes what writes cut short by a crash left beside it and
    // reads it. What cannot be read is set aside (SessionArchive::read); in a folder a save
    // would refuse, or when it cannot be set aside, it is left alone and refused() holds.
    SessionArchive::Loaded open(const std::filesystem::path& file);
    // The archive could not be read nor set aside: nothing may be written over it.
    bool refused() const { return refusal_.has_value(); }
    // Why, for the user.
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Points at `file` without reading it (nothing: no archive).
    void use(std::optional<std::filesystem::path> file) { file_ = std::move(file); }
    // Reads a refused archive again; once it reads, it is no longer refused and its rows are
    // in the result.
    SessionArchive::Loaded retry();
    // A snapshot of the list goes to be written: changes asked for from here on wait for the
    // next one. Then whether it was written.
    void writing() { changesWaiting_ = false; }
    void wrote(bool written);

    // Asks for `save` to run `saveDelay` seconds from now, unless a request is pending.
    void saveSoon(std::function<void()> save);
    // Any thread, so that a quit can tell what it leaves when the main thread cannot save: the
    // clock's time of the last write in this run (none yet: NaN) and whether changes were asked
    // to be saved since.
    double writtenAt() const { return writtenAt_.load(); }
    bool changesWaiting() const { return changesWaiting_.load(); }
    bool savePending() const { return pending_.has_value(); }
    // Drops the pending request (its save is about to run anyway).
    void cancelPending();

private:
    SessionArchive::Loaded take(SessionArchive::Loaded loaded);

    Clock& clock_;
    std::map<std::string, ArchivedSession> hidden_;
    std::optional<std::filesystem::path> file_;
    SessionArchive::Limits limits_;
    std::optional<std::string> refusal_;
    std::optional<Clock::TimerID> pending_;
    std::atomic<double> writtenAt_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<bool> changesWaiting_{false};
};

}  // namespace pindle
