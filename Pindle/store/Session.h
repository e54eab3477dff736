#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/SessionState.h"
#include "platform/Clock.h"

namespace pindle {

// The session key: the agent's raw value, ":" and the agent's session id.
std::string sessionKey(Agent agent, std::string_view sessionID);

// Where a record's title came from, lowest rank first: an event's prompt line (a headless run's),
// the custom title of a Claude Code transcript, the agent's own records (the desktop app's
// session record, Codex's session index).
enum class TitleSource : std::uint8_t { event, transcript, agentRecords };

// The store's record of one agent session: either the session's own card or a decision card
// that a held permission request or question of that session raised.
struct Session {
    // Which card the record is.
    enum class Kind { session, decision };

    // Background work still running after a stop.
    struct Interim {
        Date at;
        std::vector<BackgroundJob> tasks;
        bool quiet = false;
        bool asked = false;

        bool operator==(const Interim&) const = default;
    };

    Kind kind = Kind::session;
    Agent agent = Agent::claude;
    std::string sessionID;
    std::string cwd;
    SessionState state = SessionState::idle;
    std::string message;
    std::string decisionEvent;  // the hook event that raised a decision card ("PermissionRequest", …)
    std::string toolName;
    std::string toolInput;
    // The hook had to cut the tool input: the card cannot show the request whole, so nothing
    // of it may be allowed or answered from the panel.
    bool inputCut = false;
    // The tool input is no object of keys: the card cannot say what it would do, and the
    // panel allows or answers none of it either.
    bool inputUnreadable = false;
    std::map<std::string, std::vector<std::string>> selections;
    std::optional<std::string> request;
    std::optional<Date> deadline;
    std::string transcript;
    std::uint64_t baseline = 0;
    bool awaitingProof = false;
    bool hookPrinted = false;
    bool dismissed = false;
    Date updated;
    std::string title;
    // Absent when not known (a title brought back from the saved list).
    std::optional<TitleSource> titleSource;
    std::optional<std::string> desktopID;
    std::string sentText;
    std::string draft;
    bool focused = false;
    bool replyOpen = false;
    bool persistentReply = false;
    std::optional<Date> expiredAt;
    std::optional<std::string> desktopProject;
    std::optional<std::string> origin;
    std::optional<Interim> interim;
    bool late = false;
    std::set<std::string> lastJobs;
    std::optional<AgentLauncher> launcher;
    std::string launcherProject;
    bool run = false;
    std::int32_t pid = 0;
    std::string host;
    // The agent's controlling terminal at its last stop ("/dev/pts/3"); empty when unknown.
    std::string terminal;
    std::optional<Date> watchedSince;
    // The card of the session's request went with its hook: the agent asks in its own window,
    // and only the transcript tells how it was answered there. Until the session's next event.
    bool askedInTerminal = false;
    // The agent's own process as the session's latest event named it, kept across launches;
    // absent when unknown (an older hook, an agent not found among the hook's ancestors). A
    // question asked in the agent's own window stands as long as that process runs.
    std::optional<ProcessIdentity> agentProcess;
    // Came back from the saved list, and no event of this run has spoken for it since.
    bool restored = false;
    // When the list first had the session: its first event of this run, or for one that came
    // back from the saved list, the time that row was saved with. Absent: `updated` stands for it.
    std::optional<Date> since;
    // The user answered one of the session's requests or replied to it from the panel.
    bool acted = false;
    Date stoppedAt = distantPast;

    bool operator==(const Session&) const = default;

    // The session key; a decision card adds ":" and its request id (empty when it has none).
    std::string id() const;
    // Whether id() is `id`, without building it.
    bool hasID(std::string_view id) const;
    std::string key() const { return sessionKey(agent, sessionID); }
    bool isDecision() const { return kind == Kind::decision; }
    // Whether the card can show the whole request, so that it may be allowed or answered.
    bool showable() const { return !inputCut && !inputUnreadable; }
    // "<launching agent> başlattı", or nothing without a launcher.
    std::optional<std::string> launcherLabel() const;
    std::string projectLabel() const;
    // Working at `now`: busy, sending, or finished while asked-about background work runs
    // quietly for at most three hours.
    bool isWorking(Date now) const;

    // The order of the panel's session rows: working and sending first, then waiting, then the
    // rest, each group newest first.
    static bool precedes(const Session& a, const Session& b);
};

// Whether a record in `state` may be cleared away as far as its state tells: it neither works, waits
// nor sends.
bool clearableState(SessionState state);

// Whether a title from `source` takes the place of the record's: the agent's own records always,
// even with an empty title; a transcript's custom title when the record has no title or one of
// lower or the same rank (the newest custom title is the session's name); an event's prompt line
// when the record has no title or one of lower rank. Titles are read at different times (a custom
// title in the background, after the event whose line was taken meanwhile), so each arrival is
// ranked here.
bool takesTitle(const Session& record, TitleSource source);
// Gives the record the title when takesTitle() says so and the title is not empty or comes
// from the agent's records; whether the record changed.
bool offerTitle(Session& record, const std::string& title, TitleSource source);

// Finished records the list keeps at most, the newest: a list of thousands of rows helps nobody,
// and every pass over the list (the tick, a save) pays for each one.
inline constexpr std::size_t finishedKept = 1000;

// A record that only remembers a finished turn, or a request asked in the agent's own window:
// no card shows it, nothing of it is held or typed, and nobody waits on it here. Only such
// records give way to the cap.
bool onlyRemembered(const Session& record);
// Leaves the newest `keep` remembered records in the list and every other record, in their
// order; returns how many went.
std::size_t keepNewestRemembered(std::vector<Session>& list, std::size_t keep);
// One line on standard error when `count` (not 0) remembered records gave way to the cap `when`
// ("at restore", "at the tick"): a list that comes back shorter says why.
void logGaveWay(std::size_t count, std::string_view when);

}  // namespace pindle
