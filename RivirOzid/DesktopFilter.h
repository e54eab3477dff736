#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// Reads the agent's own files synchronously; never fails (missing evidence is unsettled).
FilterVerdict verdict(const HookEvent& event, const std::filesystem::path& grokSessions);
bool accepts(const HookEvent& event, const std::filesystem::path& grokSessions);
// What an undecided verdict rests on: the transcript's stamp; nothing for Grok, whose verdict is
// never undecided.
std::optional<AgentFiles::Stamp> evidence(const HookEvent& event);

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
class FilterMemo {
public:
    using Clock = std::chrono::steady_clock;
    using Check = std::function<FilterVerdict(const HookEvent&)>;
    // The stamp of what the check reads for the event; nothing when no stamp can tell.
    using Evidence = std::function<std::optional<AgentFiles::Stamp>(const HookEvent&)>;

    static constexpr std::chrono::seconds settledFor{21600};
    static constexpr std::chrono::seconds unsettledFor{15};
    // Above this many entries, the next store first drops the expired ones (an undecided one
    // counts as expired after unsettledFor; it is then only judged anew).
    static constexpr std::size_t pruneAbove = 2000;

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
    std::size_t size() const;

private:
    struct Entry {
        bool accept;
        Clock::time_point until;
        // Set for an undecided verdict: the evidence it was made on.
        std::optional<AgentFiles::Stamp> undecidedOn;
    };

    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> known_;
    Check check_;
    Evidence evidence_;
};

}  // namespace pindle
