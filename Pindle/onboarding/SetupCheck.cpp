/*
 * Tracks, for each agent, whether it is installed, hooked up, heard from and logged in, and
 * derives the notice and the status lines from that. scan() re-reads detection and hook states in
 * place, while probes, Codex queries and logins answer later and write their results through
 * setters that emit a signal. Operations that start several of these join them on one shared
 * countdown before calling their `done`. Hook events come in separately through heard(), whose
 * dates are kept in the settings and loaded again at construction. Callbacks hold a QPointer and
 * drop the answer, `done` included, once the object is gone.
 */
#include "onboarding/SetupCheck.h"

#include <algorithm>
#include <memory>

#include <QPointer>
#include <QVariantMap>

#include "RivirOzid/AppName.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

bool contains(const std::vector<Agent>& agents, Agent agent) {
    return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

// Calls `done` once `count` calls of the returned function have come in.
SetupCheck::Done afterAll(std::size_t count, SetupCheck::Done done) {
    // With nothing to wait for, no call would ever trigger `done`, so it runs before this function
    // returns.
    if (count == 0) {
        if (done) done();
        return [] {};
    }
    // std::function may copy the returned function, so the count lives behind a shared pointer and
    // all copies lower the same number. With a count of 4, the first three calls leave 3, 2 and 1,
    // and the fourth runs `done`.
    auto left = std::make_shared<std::size_t>(count);
    return [left, done = std::move(done)] {
        if (--*left == 0 && done) done();
    };
}

}  // namespace

SetupCheck::SetupCheck(Services services, AgentActions actions, Settings& settings,
                       const Clock& clock, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      actions_(std::move(actions)),
      settings_(settings),
      clock_(clock) {
    loadHeard();
}

// --- Heard dates ----------------------------------------------------------------------------

std::map<Agent, Date> SetupCheck::storedHeard(const Settings& settings) {
    // The key's own check drops a dictionary holding anything but numbers as a whole.
    const QVariantMap stored = settings.dictionary(SettingKey::heardAgents);
    // A key that names no known agent is skipped here. It also leaves the settings at the next
    // save, which writes only what `heard_` holds.
    std::map<Agent, Date> heard;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (auto agent = agentFromRaw(it.key().toStdString()))
            heard[*agent] = Date::fromUnixSeconds(it.value().toDouble());
    return heard;
}

void SetupCheck::loadHeard() { heard_ = storedHeard(settings_); }

// Replaces the whole stored dictionary, so an agent erased from `heard_` disappears from the
// settings too; forget() depends on that.
void SetupCheck::saveHeard() {
    QVariantMap stored;
    for (const auto& [agent, date] : heard_)
        stored.insert(QString::fromUtf8(rawValue(agent).data(), rawValue(agent).size()),
                      date.unixSeconds());
    settings_.set(SettingKey::heardAgents, stored);
}

bool SetupCheck::counts(const std::string& eventName) {
    static const std::set<std::string> counted{"UserPromptSubmit", "Stop", "PermissionRequest",
                                               "PostToolUse", "Notification"};
    return counted.contains(eventName);
}

void SetupCheck::heard(const HookEvent& event, Date at) {
    // Listeners get the event before the filter below, so uncounted events and runs reach them as
    // well.
    emit eventTold(event);
    if (!counts(event.event) || event.isRun()) return;
    const Agent agent = event.agent;
    const auto previous = heard_.find(agent);
    // The 5-second limit applies only while lastHeard() still gives a date. After a retest the old
    // date is hidden, and an event one second later must be recorded or the retest would miss it.
    const bool known = previous != heard_.end();
    // A busy agent is recorded at most every 5 seconds and stored at most every minute.
    if (known && at - previous->second < 5 && lastHeard(agent)) return;
    // Worked out before the write below, because `previous` points at the entry being overwritten
    // and the gap would then be zero.
    const bool save = !known || at - previous->second > 60;
    heard_[agent] = at;
    emit heardChanged();
    if (save) saveHeard();
}

std::optional<Date> SetupCheck::lastHeard(Agent agent) const {
    const auto at = heard_.find(agent);
    if (at == heard_.end()) return std::nullopt;
    const auto from = since_.find(agent);
    // The event must be strictly later than the retest: with a retest at 100, a date of 100 is
    // still hidden and 101 counts.
    if (from != since_.end() && !(at->second > from->second)) return std::nullopt;
    return at->second;
}

void SetupCheck::retest(Agent agent) {
    clearTerminalFailure(agent);
    // Only moves the threshold that lastHeard() applies; the heard date itself stays in `heard_`.
    // The threshold is not stored, so after a restart the old date counts again.
    since_[agent] = clock_.now();
    emit sinceChanged();
}

void SetupCheck::hooksChanged(const std::vector<HookSetup::Outcome>& outcomes) {
    std::vector<Agent> changed;
    // Only outcomes that changed a configuration forget their agent. If there are none, forget()
    // gets an empty list and writes nothing.
    for (const HookSetup::Outcome& outcome : outcomes)
        if (std::holds_alternative<HookSetup::Outcome::Changed>(outcome.result))
            changed.push_back(outcome.agent);
    forget(changed);
}

void SetupCheck::forget(const std::vector<Agent>& agents) {
    std::vector<Agent> owners;
    // Agents with the same owner share one hook installation, so the list is widened to owners
    // first and every agent of those owners is dropped below.
    for (Agent agent : agents) owners.push_back(HookSetup::owner(agent));
    bool heardGone = false;
    bool sinceGone = false;
    for (Agent agent : HookSetup::agents()) {
        if (!contains(owners, HookSetup::owner(agent))) continue;
        // The erase stands left of the `||` on purpose: the other way round, it would be skipped
        // as soon as one agent had been erased.
        heardGone = heard_.erase(agent) > 0 || heardGone;
        sinceGone = since_.erase(agent) > 0 || sinceGone;
    }
    if (heardGone) emit heardChanged();
    if (sinceGone) emit sinceChanged();
    if (!agents.empty()) saveHeard();
}

// --- Scan and notice ------------------------------------------------------------------------

void SetupCheck::rescanIfDue(Date now) {
    // A scan 6 seconds old is due while a notice shows (6 > 5) but not otherwise (6 < 120). The
    // shorter interval lets the notice go away soon after the user has fixed its cause.
    if (now - scanned() > (notice() ? rescanWithNotice : rescanWithoutNotice)) scan();
}

void SetupCheck::scan() {
    scanned_ = clock_.now();
    std::set<Agent> found = services_.detect();
    std::map<Agent, HookSetup::State> states;
    for (Agent agent : HookSetup::agents()) states[agent] = services_.hooks(agent);
    std::optional<std::string> unsafe = services_.unsafeWay ? services_.unsafeWay() : std::nullopt;
    // Compared before being replaced, so a scan that finds nothing new emits nothing. That matters
    // because scans run from polls.
    if (found != detected_) {
        detected_ = std::move(found);
        emit detectedChanged();
    }
    if (states != hooks_ || unsafe != unsafeWay_) {
        hooks_ = std::move(states);
        unsafeWay_ = std::move(unsafe);
        emit hooksValueChanged();
    }
    // queryCodex() does not ask while the Codex hooks are not current, so no answer would ever
    // lower an old count; it is reset here instead.
    if (hooks_[Agent::codex] != HookSetup::State::current && codexWaiting_ != 0)
        setCodexWaiting(0);
}

std::optional<std::string> SetupCheck::notice() const {
    // Before the first scan the empty sets mean "not read yet", and the next check would wrongly
    // report that no agent was found. From here on the first match wins, so the order is the
    // priority.
    if (scanned_ == distantPast) return std::nullopt;
    if (detected_.empty())
        return AppName::named(AppName::Case::genitive) + " izleyeceği bir ajan bulunamadı. Gerekenler için tıkla.";
    if (unsafeWay_ && !connected().empty())
        return "Bağlantı programının yolu güvensiz; haber gelse de düzeltilmeli. Ayarlar için tıkla.";
    for (Agent agent : present()) {
        const auto state = hooks_.find(agent);
        if (state != hooks_.end() && needsRefresh(state->second))
            return "Ajan bağlantısı yenilenmeli. Ayarlar için tıkla.";
    }
    if (connected().empty()) return "Henüz bağlı ajan yok. Bağlamak için tıkla.";
    // Looks at the raw dates and not at lastHeard(), so a retest does not bring this notice back.
    // Waiting Codex approvals also suppress it.
    if (codexWaiting_ == 0 && heard_.empty())
        return "Bağlantı henüz denenmedi. Kurulum testi için tıkla.";
    return std::nullopt;
}

std::vector<Agent> SetupCheck::present() const {
    std::vector<Agent> agents;
    for (Agent agent : HookSetup::agents())
        if (detected_.contains(agent)) agents.push_back(agent);
    return agents;
}

std::vector<Agent> SetupCheck::connected() const {
    std::vector<Agent> agents;
    for (Agent agent : present()) {
        const auto state = hooks_.find(agent);
        if (state != hooks_.end() && state->second == HookSetup::State::current)
            agents.push_back(agent);
    }
    return agents;
}

// --- Refreshes ------------------------------------------------------------------------------

void SetupCheck::refresh(Done done) {
    clearTerminalFailure(std::nullopt);
    // Has to come first: present() and queryCodex() read what the scan stores.
    scan();
    setLink(LinkState::checking());
    const std::vector<Agent> agents = present();
    bool blanked = false;
    for (Agent agent : agents) {
        // A known good login is not blanked while it is read again.
        const auto login = logins_.find(agent);
        if (login != logins_.end() && login->second.kind == LoginState::Kind::ok) continue;
        logins_[agent] = LoginState::checking();
        blanked = true;
    }
    if (blanked) emit loginsChanged();

    // The two extra calls are the probe and the Codex query, so two present agents make a count of
    // 4. Each started operation must call `finished` exactly once, even when it has nothing to do,
    // or `done` never runs.
    const Done finished = afterAll(agents.size() + 2, std::move(done));
    QPointer<SetupCheck> weak(this);
    services_.probe([weak, finished](LinkState state) {
        if (!weak) return;
        weak->setLink(std::move(state));
        finished();
    });
    queryCodex(finished);
    for (Agent agent : agents) checkLogin(agent, finished);
}

void SetupCheck::runTest(Done done) {
    if (testing_) {
        // Any number of calls during a run add up to one more pass. Their own `done` runs right
        // away and does not wait for that pass.
        testAgain_ = true;
        if (done) done();
        return;
    }
    setTesting(true);
    testAgain_ = false;
    testPass(std::move(done));
}

void SetupCheck::testPass(Done done) {
    QPointer<SetupCheck> weak(this);
    refresh([weak, done = std::move(done)]() mutable {
        if (!weak) return;
        // The flag is cleared before the next pass starts, so a call during that pass can ask for
        // another. `testing_` stays true and the first caller's `done` is handed on until a pass
        // ends with no request.
        if (weak->testAgain_) {
            weak->testAgain_ = false;
            weak->testPass(std::move(done));
            return;
        }
        weak->setTesting(false);
        if (done) done();
    });
}

void SetupCheck::queryCodex(Done done) {
    const auto codex = hooks_.find(Agent::codex);
    if (codex == hooks_.end() || codex->second != HookSetup::State::current ||
        !detected_.contains(Agent::codex)) {
        // Skipping the query still calls `done`, because refresh() and recheck() count on it.
        if (done) done();
        return;
    }
    askedCodex_ = clock_.now();
    QPointer<SetupCheck> weak(this);
    services_.codexWaiting([weak, done = std::move(done)](std::optional<int> answer) {
        if (!weak) return;
        weak->codexAnswered(answer);
        if (done) done();
    });
}

void SetupCheck::codexAnswered(std::optional<int> waiting) {
    if (!waiting) {
        // The first of several unanswered queries dates the silence.
        if (!codexUnread_) {
            // Set before the signal goes out, so a listener that builds the status line already
            // sees the right date. Silences at 100 and 120 keep 100, and a Codex event at 110
            // counts as newer than the silence.
            unreadSince_ = clock_.now();
            setCodexUnread(true);
        }
        return;
    }
    if (codexUnread_) setCodexUnread(false);
    if (*waiting != codexWaiting_) setCodexWaiting(*waiting);
}

void SetupCheck::pollCodex() {
    scan();
    // Read after the scan, which may just have reset the waiting count. With polls every 3
    // seconds, waiting hooks are asked about again at 6 seconds and a missing answer at 21.
    const double sinceAsked = clock_.now() - askedCodex_;
    if ((codexWaiting_ >= 1 && sinceAsked > 5) || (codexUnread_ && sinceAsked > 20)) queryCodex();
}

void SetupCheck::recheck(Done done) {
    scan();
    std::vector<Agent> notOk;
    for (Agent agent : present()) {
        const auto login = logins_.find(agent);
        if (login == logins_.end() || login->second.kind != LoginState::Kind::ok)
            notOk.push_back(agent);
    }
    // The extra call is the Codex query. Unlike refresh(), nothing is set to checking first, so
    // the lines keep their last result until a new one arrives.
    const Done finished = afterAll(notOk.size() + 1, std::move(done));
    queryCodex(finished);
    for (Agent agent : notOk) checkLogin(agent, finished);
}

void SetupCheck::checkLogin(Agent agent, Done done) {
    if (reading_.contains(agent)) {
        // The running read may have started before the change the caller wants seen, so it is
        // repeated once, however many ask. This caller's `done` does not wait for it.
        readAgain_.insert(agent);
        if (done) done();
        return;
    }
    reading_.insert(agent);
    readAgain_.erase(agent);
    runLogin(agent, std::move(done));
}

void SetupCheck::runLogin(Agent agent, Done done) {
    QPointer<SetupCheck> weak(this);
    services_.login(agent, [weak, agent, done = std::move(done)](LoginState state) mutable {
        if (!weak) return;
        weak->storeLogin(agent, std::move(state));
        // Erasing both tests and clears the request. The agent stays in `reading_` during the
        // repeat, so two reads of one agent never overlap.
        if (weak->readAgain_.erase(agent) > 0) {
            weak->runLogin(agent, std::move(done));
            return;
        }
        // Released before `done`, so that `done` may start a new check of the same agent.
        weak->reading_.erase(agent);
        if (done) done();
    });
}

void SetupCheck::connect(Agent agent, Done done) {
    clearTerminalFailure(agent);
    // One installation runs at a time across all agents; a second request is dropped, not queued.
    if (connecting_) {
        if (done) done();
        return;
    }
    setConnecting(true);
    QPointer<SetupCheck> weak(this);
    services_.connect(
        {HookSetup::owner(agent)},
        [weak, done = std::move(done)](std::vector<HookSetup::Outcome> outcomes) mutable {
            if (!weak) return;
            for (const HookSetup::Outcome& outcome : outcomes) {
                if (auto failure = outcome.failure())
                    weak->failures_[outcome.agent] = *failure;
                else
                    weak->failures_.erase(outcome.agent);
                emit weak->failuresChanged();
                weak->hooksChanged({outcome});
            }
            weak->setConnecting(false);
            // The scan picks up the newly installed hooks; without it queryCodex() would judge by
            // the old state and might not ask.
            weak->scan();
            weak->setLink(LinkState::checking());
            weak->services_.probe([weak, done = std::move(done)](LinkState state) mutable {
                if (!weak) return;
                weak->setLink(std::move(state));
                weak->queryCodex(std::move(done));
            });
        });
}

// --- Lines ----------------------------------------------------------------------------------

SetupLine SetupCheck::status(Agent agent) const {
    // Failures are looked up under the hook owner, since connect() installs for the owner; agents
    // sharing one show the same failure. A hook state that was never read stays empty.
    SetupLines::Facts facts;
    if (auto state = hooks_.find(agent); state != hooks_.end()) facts.hooks = state->second;
    facts.link = link_;
    facts.unsafeWay = unsafeWay_.has_value();
    facts.codexWaiting = codexWaiting_;
    facts.codexUnread = codexUnread_;
    facts.unreadSince = unreadSince_;
    facts.lastHeard = lastHeard(agent);
    if (auto failure = failures_.find(HookSetup::owner(agent)); failure != failures_.end())
        facts.failure = failure->second;
    return SetupLines::status(agent, facts, clock_.now());
}

SetupLine SetupCheck::loginLine(Agent agent) const {
    const auto login = logins_.find(agent);
    return SetupLines::login(agent, login == logins_.end() ? std::nullopt
                                                           : std::optional(login->second));
}

bool SetupCheck::allConnected() const {
    const std::vector<Agent> agents = connected();
    // all_of is true for an empty list, hence the separate check that some agent is connected.
    return !agents.empty() && std::all_of(agents.begin(), agents.end(), [this](Agent agent) {
        return status(agent).tone == SetupTone::ok;
    });
}

void SetupCheck::performAgentAction(SetupAction action, Agent agent) {
    const std::optional<std::string> left = AgentAction::perform(actions_, action, agent);
    if (!left) {
        clearTerminalFailure(agent);
        return;
    }
    TerminalFailure failure{action, *left};
    const auto found = terminalFailures_.find(agent);
    // The same failure again emits nothing, so pressing the button repeatedly does not disturb
    // listeners.
    if (found != terminalFailures_.end() && found->second == failure) return;
    terminalFailures_[agent] = std::move(failure);
    emit terminalFailuresChanged();
}

void SetupCheck::clearTerminalFailure(std::optional<Agent> agent) {
    // Counted before the clear below, so the signal goes out only when something was really
    // dropped.
    const std::size_t dropped = agent ? terminalFailures_.erase(*agent) : terminalFailures_.size();
    if (!agent) terminalFailures_.clear();
    if (dropped) emit terminalFailuresChanged();
}

// --- Setters that publish -------------------------------------------------------------------

void SetupCheck::setLink(LinkState value) {
    // The setters store first and then emit, so a listener reading the getter gets the new value.
    // They do not compare; callers that want no repeated signal check first, as codexAnswered()
    // does.
    link_ = std::move(value);
    emit linkChanged();
}

void SetupCheck::storeLogin(Agent agent, LoginState value) {
    logins_[agent] = std::move(value);
    emit loginsChanged();
}

void SetupCheck::setCodexUnread(bool value) {
    codexUnread_ = value;
    emit codexUnreadChanged(value);
}

void SetupCheck::setCodexWaiting(int value) {
    codexWaiting_ = value;
    emit codexWaitingChanged(value);
}

void SetupCheck::setConnecting(bool value) {
    connecting_ = value;
    emit connectingChanged(value);
}

void SetupCheck::setTesting(bool value) {
    testing_ = value;
    emit testingChanged(value);
}

}  // namespace pindle
