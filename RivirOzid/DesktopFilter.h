#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/HookEvent.h"

namespace pindle {

// Whether a session is one a person types in (or a headless run another agent launched).
// `settled` verdicts rest on facts that will not change for the session and may be
// remembered for hours; unsettled ones are looked at again soon.
struct FilterVerdict {
    bool accept = false;
    bool settled = false;

    bool operator==(const FilterVerdict&) const = default;
};

namespace DesktopFilter {

// The first 256 KiB of a transcript and at most its first 100 lines decide.
inline constexpr std::size_t transcriptPrefixBytes = 262144;
inline constexpr std::size_t transcriptLines = 100;

// What an undecided verdict rests on.
struct Evidence {
    // The stamp of the bytes that decide: while it stays the same, so does the verdict.
    AgentFiles::Stamp stamp;
    // The verdict is undecided for every event naming the same transcript, whatever its session:
    // one look serves them all.
    bool transcriptAlone = false;
    bool operator==(const Evidence&) const = default;
};

// Reads the agent's own files synchronously; never fails (missing evidence is unsettled).
FilterVerdict verdict(const HookEvent& event, const std::filesystem::path& grokSessions);
bool accepts(const HookEvent& event, const std::filesystem::path& grokSessions);
// The transcript's stamp; once its whole head is there, only the head's own (bytes appended past
// it change nothing). Nothing for Grok, whose verdict is never undecided.
std::optional<Evidence> evidence(const HookEvent& event);

}  // namespace DesktopFilter

namespace GrokSessions {

// From the first readable "summary.json" of the session under any entry of `root`: true for
// a headless session, false for any other kind, nothing when no summary can be read.
std::optional<bool> kind(std::string_view sessionID, const std::filesystem::path& root);
bool isHeadless(std::string_view sessionID, const std::filesystem::path& root);

}  // namespace GrokSessions

// Remembers each session's verdict so that the agents' files are not read for every event.
// Safe to call from several threads; the check runs outside the lock.
//
// With an evidence source, an undecided verdict is remembered too, with the stamp of the files
// it rests on: the session is judged again only once they have changed, so a session waiting
// for its transcript costs a look at the file's stamp, not a read, however often it is asked.
// Files that keep changing without deciding are read less and less often, and a transcript
// several waiting sessions name, by whatever path or link, is read once for all of them.
//
// A verdict costs one read to make again, so the memo keeps only the most recently used ones.
class FilterMemo {
public:
    using Clock = std::chrono::steady_clock;
    using Check = std::function<FilterVerdict(const HookEvent&)>;
    // What the check reads for the event; nothing when no stamp can tell.
    using Evidence = std::function<std::optional<DesktopFilter::Evidence>(const HookEvent&)>;

    static constexpr std::chrono::seconds settledFor{21600};
    static constexpr std::chrono::seconds unsettledFor{15};
    // Above this many sessions, the next store first drops the expired verdicts (an undecided
    // one stands until its evidence changes or the bounds below take it).
    static constexpr std::size_t pruneAbove = 2000;
    // Past either bound the least recently used verdicts go: a session's key may be as long as
    // a hook's line allows.
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t keyBytes = 4 * 1024 * 1024;
    // After its second undecided read in a row, a session's changed evidence is read again only
    // this long after the last read, twice as long after each further one, at most the longest.
    static constexpr std::chrono::milliseconds firstBackOff{100};
    static constexpr std::chrono::milliseconds longestBackOff{3200};

    // What the memo makes of an event: shown, not shown, or not known yet because the agent
    // has not written the evidence (a refusal that is neither remembered nor final).
    enum class Judgement { accepted, refused, undecided };

    explicit FilterMemo(Check check, Evidence evidence = {});

    Judgement judge(const HookEvent& event, Clock::time_point now);
    bool accepts(const HookEvent& event, Clock::time_point now) {
        return judge(event, now) == Judgement::accepted;
    }
    // What is known of the event without looking at any file: accepted or refused, or nothing
    // when only judge() can tell.
    std::optional<Judgement> recall(const HookEvent& event, Clock::time_point now) const;

    // The agent, session id and transcript path, joined with ":".
    static std::string key(const HookEvent& event);
    // Sessions remembered.
    std::size_t size() const;

private:
    // An undecided verdict: the evidence it was made on, when, and how many undecided reads of
    // changed evidence came in a row.
    struct Undecided {
        AgentFiles::Stamp stamp;
        Clock::time_point readAt;
        unsigned misses = 1;
    };
    struct Entry {
        bool accept;
        Clock::time_point until;
        std::optional<Undecided> undecided;
    };
    // Most recently used first; the index's keys view the items' own.
    using Items = std::list<std::pair<std::string, Entry>>;

    // Under lock_: the entry of `key`, now the most recently used; null when there is none.
    Entry* findLocked(const std::string& key) const;
    // Under lock_: stores `entry` under `key` and keeps the bounds.
    void storeLocked(const std::string& key, Entry entry, Clock::time_point now);
    void eraseLocked(const std::string& key);
    // Whether changed evidence may be read again yet.
    static bool backedOff(const Undecided& last, Clock::time_point now);

    mutable std::mutex lock_;
    mutable Items items_;
    std::unordered_map<std::string_view, Items::iterator> index_;
    std::size_t keyBytes_ = 0;
    // Entries that stand for a transcript rather than a session.
    std::size_t transcripts_ = 0;
    Check check_;
    Evidence evidence_;
};

}  // namespace pindle
