#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "RivirOzid/Agent.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/HookSetup.h"
#include "onboarding/AgentActions.h"
#include "onboarding/SetupLine.h"
#include "onboarding/SetupStates.h"
#include "platform/Clock.h"

namespace pindle {

class Settings;

// A fix whose terminal could not be opened: the action pressed and the command it would have
// run, left for the user to run themselves.
struct TerminalFailure {
    SetupAction action = SetupAction::none;
    std::string command;
    bool operator==(const TerminalFailure&) const = default;
};

// For every supported agent: is it installed, are its hooks installed and current, does a hook
// run reach the app, has a real hook event arrived from it, does Codex still wait for the user
// to trust the hooks, and is its command-line tool logged in. The session store tells it about
// every hook event and rescans it from its tick; the setup rows, the onboarding and the
// settings observe it and call its operations.
//
// Lives on the main thread. Everything that touches the outside world goes through `Services`;
// its asynchronous calls answer through a callback, once, on the main thread. The
// asynchronous operations here take a `done` called once everything they started has ended
// (never when the check is gone by then). No failure reaches a caller: every outcome becomes
// state, shown through the status and login lines.
class SetupCheck : public QObject {
    Q_OBJECT

public:
    template <typename T>
    using Reply = std::function<void(T)>;
    using Done = std::function<void()>;

    struct Services {
        std::function<std::set<Agent>()> detect;
        std::function<HookSetup::State(Agent)> hooks;
        // Installs (or refreshes) the hooks of the agents: one outcome per agent, in order.
        std::function<void(std::vector<Agent>, Reply<std::vector<HookSetup::Outcome>>)> connect;
        // How many of our Codex hooks Codex has not trusted yet; none without an answer.
        std::function<void(Reply<std::optional<int>>)> codexWaiting;
        std::function<void(Reply<LinkState>)> probe;
        // What is wrong with the way to the installed hook program when others could change a
        // folder on it (agents still run it); none when the way is safe. Unset: always safe.
        std::function<std::optional<std::string>()> unsafeWay;
        std::function<void(Agent, Reply<LoginState>)> login;
    };

    // Loads the heard dates from "heardAgents" (a value that is not a number drops them all).
    SetupCheck(Services services, AgentActions actions, Settings& settings, const Clock& clock,
               QObject* parent = nullptr);

    // --- Published state ------------------------------------------------------------------
    const std::set<Agent>& detected() const { return detected_; }
    const std::map<Agent, HookSetup::State>& hooks() const { return hooks_; }
    // Read with the hooks (hooksValueChanged): services' unsafeWay at the last scan.
    const std::optional<std::string>& unsafeWay() const { return unsafeWay_; }
    int codexWaiting() const { return codexWaiting_; }
    bool codexUnread() const { return codexUnread_; }
    const LinkState& link() const { return link_; }
    const std::map<Agent, LoginState>& logins() const { return logins_; }
    const std::map<Agent, Date>& heard() const { return heard_; }
    const std::map<Agent, Date>& since() const { return since_; }
    bool connecting() const { return connecting_; }
    const std::map<Agent, std::string>& failures() const { return failures_; }
    bool testing() const { return testing_; }
    // Per agent, the last fix whose terminal could not be opened; kept until the user acts on
    // the agent again or the check refreshes.
    const std::map<Agent, TerminalFailure>& terminalFailures() const { return terminalFailures_; }

    // Events heard before `now` no longer count for these agents ("Yeniden dene").
    void retest(Agent agent);

    // --- Other state --------------------------------------------------------------------
    Date unreadSince() const { return unreadSince_; }
    // When the last scan started; the distant past before the first.
    Date scanned() const { return scanned_; }
    Date askedCodex() const { return askedCodex_; }

    // --- Operations -----------------------------------------------------------------------
    // Re-reads installation and hook state.
    void scan();
    // The open panel's upkeep at `now`: scans again once the last scan is older than
    // `rescanWithNotice` seconds while the panel's notice shows, `rescanWithoutNotice` otherwise.
    void rescanIfDue(Date now);
    static constexpr double rescanWithNotice = 5;
    static constexpr double rescanWithoutNotice = 120;
    // The open panel's one-line notice, or none when nothing needs the user (also before the
    // first scan).
    std::optional<std::string> notice() const;
    // A hook event that arrived at `at`: counted events make their agent heard.
    void heard(const HookEvent& event, Date at);
    // An installation made elsewhere: agents whose configuration changed are heard anew.
    void hooksChanged(const std::vector<HookSetup::Outcome>& outcomes);
    // Everything at once: scan, probe, Codex query and every present agent's login.
    void refresh(Done done = {});
    // The callers' refresh: a call while one runs makes it run once more instead.
    void runTest(Done done = {});
    // Installs the hooks of the agent's hook owner, then probes the link and asks Codex.
    void connect(Agent agent, Done done = {});
    void queryCodex(Done done = {});
    // How many of our Codex hooks wait for trust, however it was learnt (a query, or Codex
    // events that showed them trusted); none: Codex did not answer.
    void codexAnswered(std::optional<int> waiting);
    // The setup rows' 3-second poll: a Codex query while hooks wait (every 5 s at most) or
    // while the last answer was missing (every 20 s at most).
    void pollCodex();
    // When the app becomes active: Codex and the logins that are not good, without probing.
    void recheck(Done done = {});
    // One check per agent at a time; one asked for meanwhile runs after it.
    void checkLogin(Agent agent, Done done = {});

    SetupLine status(Agent agent) const;
    SetupLine loginLine(Agent agent) const;
    // Some agent is connected and every connected one has a good status line.
    bool allConnected() const;

    // Detected agents, in hook-setup order.
    std::vector<Agent> present() const;
    // Present agents whose hooks are current.
    std::vector<Agent> connected() const;
    std::optional<Date> lastHeard(Agent agent) const;
    // Forgets the heard dates of every agent that shares a hook owner with these.
    void forget(const std::vector<Agent>& agents);
    void saveHeard();

    // Carries out a fix that the app cannot make itself (a terminal script, an app, a page); a
    // script no terminal took becomes the agent's terminal failure.
    void performAgentAction(SetupAction action, Agent agent);

    // Events that make their agent heard.
    static bool counts(const std::string& eventName);
    // The heard dates kept in "heardAgents" (none when a value is not a number).
    static std::map<Agent, Date> storedHeard(const Settings& settings);

signals:
    void detectedChanged();
    // Named apart from hooksChanged(), the installation bookkeeping.
    void hooksValueChanged();
    void codexWaitingChanged(int value);
    void codexUnreadChanged(bool value);
    void linkChanged();
    void loginsChanged();
    void heardChanged();
    void sinceChanged();
    void connectingChanged(bool value);
    void failuresChanged();
    void testingChanged(bool value);
    void terminalFailuresChanged();
    // Every hook event told to heard(), counted or not.
    void eventTold(const HookEvent& event);

private:
    void setLink(LinkState value);
    void storeLogin(Agent agent, LoginState value);
    void setCodexUnread(bool value);
    void setCodexWaiting(int value);
    void setConnecting(bool value);
    void setTesting(bool value);
    void runLogin(Agent agent, Done done);
    void testPass(Done done);
    void loadHeard();
    // Drops the agent's terminal failure (all of them without an agent).
    void clearTerminalFailure(std::optional<Agent> agent);

    Services services_;
    AgentActions actions_;
    Settings& settings_;
    const Clock& clock_;

    std::set<Agent> detected_;
    std::map<Agent, HookSetup::State> hooks_;
    std::optional<std::string> unsafeWay_;
    int codexWaiting_ = 0;
    bool codexUnread_ = false;
    Date unreadSince_ = distantPast;
    LinkState link_;
    std::map<Agent, LoginState> logins_;
    std::map<Agent, Date> heard_;
    std::map<Agent, Date> since_;
    bool connecting_ = false;
    std::map<Agent, std::string> failures_;
    bool testing_ = false;
    Date scanned_ = distantPast;
    Date askedCodex_ = distantPast;
    bool testAgain_ = false;
    std::set<Agent> reading_;
    std::set<Agent> readAgain_;
    std::map<Agent, TerminalFailure> terminalFailures_;
};

}  // namespace pindle
