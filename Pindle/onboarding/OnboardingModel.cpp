/*
 * Holds the state of the onboarding window: the current step, which agents to connect and how that
 * went, and the permissions. The main button enters through `primary`, which either connects the
 * pending agents or advances; `go` stores the new step in the settings, and `enterStep` then reads
 * what that step shows. Connecting is asynchronous: `connect` sets `busy_`, and `connectDone`
 * records the outcomes, clears it and scans again. The setup check is shared with other parts of
 * the app, so its signals are passed on as `changed`, which tells views to redraw.
 */
#include "onboarding/OnboardingModel.h"

#include <algorithm>

#include <QPointer>

#include "RivirOzid/AppName.h"
#include "onboarding/SetupCheck.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

bool isFailed(const HookSetup::Outcome& outcome) {
    return std::holds_alternative<HookSetup::Outcome::Failed>(outcome.result);
}

}  // namespace

std::optional<OnboardingStep> onboardingStep(long long raw) {
    // Guards the cast against a stored number that is no step: 5 gives none, and the constructor
    // then starts at the welcome step. The bound has to grow with the enum.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

std::optional<OnboardingStep> OnboardingProgress::savedStep(const Settings& settings) {
    // The key's own check turns a text or an out-of-range number into nothing.
    const QVariant step = settings.value(SettingKey::onboardingStep);
    // An absent key must be told from a stored 0, which `toLongLong` would make of both.
    if (!step.isValid()) return std::nullopt;
    return onboardingStep(step.toLongLong());
}

// While the done mark is 0 or less both keys stay, since they are what an unfinished run resumes
// from.
void OnboardingProgress::clearIfDone(Settings& settings) {
    if (settings.integer(SettingKey::onboardingDone) <= 0) return;
    settings.remove(SettingKey::onboardingStep);
    settings.remove(SettingKey::onboardingWantsReply);
}

OnboardingModel::OnboardingModel(OnboardingServices services,
                                 std::optional<OnboardingProgress> progress,
                                 std::optional<OnboardingStep> step, SetupCheck& check,
                                 QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      check_(check),
      progress_(progress) {
    // Until the first scan every agent counts as having its tool, so none is shown as lacking one
    // before anyone has looked. A step passed in wins over the saved one.
    for (Agent agent : HookSetup::agents()) tools_.insert(agent);
    if (step)
        step_ = *step;
    else if (defaults())
        step_ = OnboardingProgress::savedStep(*defaults()).value_or(OnboardingStep::welcome);
    // Views of the model draw the check's state too.
    for (auto signal : {&SetupCheck::detectedChanged, &SetupCheck::hooksValueChanged,
                        &SetupCheck::linkChanged, &SetupCheck::loginsChanged,
                        &SetupCheck::heardChanged, &SetupCheck::sinceChanged,
                        &SetupCheck::failuresChanged, &SetupCheck::terminalFailuresChanged})
        QObject::connect(&check_, signal, this, &OnboardingModel::changed);
    // A count learnt elsewhere (the app's own Codex check, the setup rows) is this step's too.
    QObject::connect(&check_, &SetupCheck::codexWaitingChanged, this, [this](int waiting) {
        // The count is taken over only while this step would ask Codex itself; views are told
        // either way, as they draw the check's own state too.
        if (asksCodex()) codexWaiting_ = waiting;
        emit changed();
    });
    QObject::connect(&check_, &SetupCheck::codexUnreadChanged, this, &OnboardingModel::changed);
    QObject::connect(&check_, &SetupCheck::connectingChanged, this, &OnboardingModel::changed);
    QObject::connect(&check_, &SetupCheck::testingChanged, this, &OnboardingModel::changed);
    // Comes last because it may scan at once, which needs the step chosen above and calls the
    // services during construction.
    enterStep();
}

PermissionStatus OnboardingModel::permission(OnboardingPermission permission) const {
    const auto found = permissions_.find(permission);
    // A permission that has not been read yet counts as off.
    return found == permissions_.end() ? PermissionStatus::off() : found->second;
}

void OnboardingModel::setVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    emit changed();
}

QString OnboardingModel::primaryTitle() const {
    switch (step_) {
        case OnboardingStep::welcome: return QStringLiteral("Başla");
        case OnboardingStep::agents: {
            if (busy_) return QStringLiteral("Bağlanıyor…");
            const std::vector<Agent> waiting = pending();
            if (waiting.empty()) return QStringLiteral("Devam");
            // One failed agent among those waiting is enough to offer a retry, even if others have
            // not been tried.
            const bool anyFailed = std::any_of(waiting.begin(), waiting.end(), [&](Agent a) {
                const auto found = outcomes_.find(a);
                return found != outcomes_.end() && isFailed(found->second);
            });
            if (anyFailed) return QStringLiteral("Yeniden dene");
            const bool anyFresh = std::any_of(waiting.begin(), waiting.end(), [&](Agent a) {
                const auto found = hooks_.find(a);
                // An agent without a scanned state counts as fresh. With one agent that has no
                // hooks and one in a state not listed here, the title is the one for connecting;
                // the refresh title needs all of them to be in such other states.
                if (found == hooks_.end()) return true;
                const HookSetup::State s = found->second;
                return s == HookSetup::State::none || s == HookSetup::State::current ||
                       s == HookSetup::State::unreadable;
            });
            return anyFresh ? QStringLiteral("Bağla") : QStringLiteral("Yenile");
        }
        case OnboardingStep::test:
            return check_.allConnected() ? QStringLiteral("Devam") : QStringLiteral("Şimdilik geç");
        case OnboardingStep::permissions: return QStringLiteral("Devam");
        case OnboardingStep::pet: return QString::fromStdString(AppName::named(AppName::Case::accusative) + " aç");
    }
    return {};
}

std::optional<QString> OnboardingModel::secondaryTitle() const {
    if (step_ == OnboardingStep::agents && !busy_ && !pending().empty())
        return QStringLiteral("Şimdilik geç");
    return std::nullopt;
}

// With Claude Code present, Grok has no choice of its own: it is left out of `pending`, cannot be
// toggled and takes over Claude's outcome in `connectDone`.
bool OnboardingModel::ridesOnClaude(Agent agent) const {
    return agent == Agent::grok && detected_.contains(Agent::claude);
}

// What the main button would connect, in HookSetup's order. With Claude and Grok detected and
// Codex already current, that is Claude alone. An agent whose attempt failed stays in the list
// until its hooks read as current or the user skips it.
std::vector<Agent> OnboardingModel::pending() const {
    std::vector<Agent> list;
    for (Agent agent : HookSetup::agents()) {
        if (!detected_.contains(agent) || skipped_.contains(agent) || ridesOnClaude(agent)) continue;
        const auto found = hooks_.find(agent);
        if (found != hooks_.end() && found->second == HookSetup::State::current) continue;
        list.push_back(agent);
    }
    return list;
}

std::set<Agent> OnboardingModel::connected() const {
    std::set<Agent> agents;
    // Counts outcomes recorded by this model. An agent whose hooks were already current when
    // scanned has none and does not appear.
    for (const auto& [agent, outcome] : outcomes_)
        if (!isFailed(outcome)) agents.insert(outcome.agent);
    return agents;
}

bool OnboardingModel::isOn(Agent agent) const {
    if (!detected_.contains(agent)) return false;
    // Grok riding on Claude Code is connected or left out with it.
    if (ridesOnClaude(agent)) return !skipped_.contains(Agent::claude);
    return !skipped_.contains(agent);
}

bool OnboardingModel::canToggle(Agent agent) const {
    // Choices are frozen during a connection, since the list being installed was already handed
    // over.
    if (!detected_.contains(agent) || ridesOnClaude(agent) || busy_) return false;
    const auto found = hooks_.find(agent);
    return found == hooks_.end() || found->second != HookSetup::State::current;
}

void OnboardingModel::toggle(Agent agent) {
    if (!canToggle(agent)) return;
    // `erase` returns how many it removed; 0 means the agent was not skipped, so it is now.
    if (!skipped_.erase(agent)) skipped_.insert(agent);
    emit changed();
}

void OnboardingModel::primary() {
    // With agents still waiting the button does not advance. During a run `connect` returns at
    // once, so a second press starts nothing.
    if (step_ == OnboardingStep::agents && !pending().empty()) {
        connect();
        return;
    }
    if (!busy_) advance();
}

void OnboardingModel::advance() {
    switch (step_) {
        case OnboardingStep::welcome: go(OnboardingStep::agents); return;
        case OnboardingStep::agents: go(OnboardingStep::test); return;
        case OnboardingStep::test: go(OnboardingStep::permissions); return;
        case OnboardingStep::permissions: go(OnboardingStep::pet); return;
        case OnboardingStep::pet:
            if (Settings* settings = defaults()) {
                // The saved step has to go as well as the done mark being set, because
                // `opensAtLaunch` reopens for a saved step even when onboarding is done.
                // `finished_` is called after the settings are written.
                settings->set(SettingKey::onboardingDone, qint64(1));
                settings->remove(SettingKey::onboardingStep);
                settings->remove(SettingKey::onboardingWantsReply);
            }
            finished_();
            return;
    }
}

void OnboardingModel::go(OnboardingStep step) {
    if (step == step_) return;
    step_ = step;
    // Stored on entering the step, so a quit midway resumes here. `changed` goes out before
    // `enterStep` reads anything, and a second one follows if the reading brings news.
    if (Settings* settings = defaults())
        settings->set(SettingKey::onboardingStep, qint64(static_cast<int>(step)));
    emit changed();
    enterStep();
}

// A scan is left out while connecting, as `connectDone` does one at the end.
void OnboardingModel::enterStep() {
    if (step_ == OnboardingStep::agents && !busy_)
        scan();
    else if (step_ == OnboardingStep::permissions)
        refreshPermissions();
}

void OnboardingModel::scan() {
    // The cards also tell what the check reads with the hooks: whether the way to the hook
    // program is still safe.
    check_.scan();
    detected_ = services_.detect();
    tools_.clear();
    hooks_.clear();
    for (Agent agent : HookSetup::agents()) {
        if (services_.tool(agent)) tools_.insert(agent);
        hooks_[agent] = services_.hooks(agent);
    }
    // Has to follow the loop: `asksCodex` judges by the detected agents and hook states just read.
    if (asksCodex()) {
        // Keeps the old count until Codex answers; no answer keeps it for good.
        QPointer<OnboardingModel> self(this);
        // The answer may arrive after the model is gone, in which case the QPointer is null. An
        // equal count sends no signal.
        services_.codexWaiting([self](std::optional<int> waiting) {
            if (!self || !waiting || *waiting == self->codexWaiting_) return;
            self->codexWaiting_ = *waiting;
            emit self->changed();
        });
    } else {
        // The question does not apply now, so a count from an earlier scan must not linger.
        codexWaiting_ = 0;
    }
    emit changed();
}

// Codex is asked only on the agents step and once its hooks are current.
bool OnboardingModel::asksCodex() const {
    const auto codex = hooks_.find(Agent::codex);
    return step_ == OnboardingStep::agents && detected_.contains(Agent::codex) && codex != hooks_.end() &&
           codex->second == HookSetup::State::current;
}

void OnboardingModel::connect() {
    const std::vector<Agent> agents = pending();
    if (busy_ || agents.empty()) return;
    // Set before the service is called, so that an answer given within the call still ends with
    // `busy_` cleared by `connectDone`.
    busy_ = true;
    emit changed();
    QPointer<OnboardingModel> self(this);
    services_.connect(agents, [self](std::vector<HookSetup::Outcome> outcomes) {
        if (self) self->connectDone(outcomes);
    });
}

void OnboardingModel::connectDone(const std::vector<HookSetup::Outcome>& outcomes) {
    for (const HookSetup::Outcome& outcome : outcomes) outcomes_.insert_or_assign(outcome.agent, outcome);
    // The check hears just the outcomes of agents that were really run, before Grok's copied one
    // is added.
    check_.hooksChanged(outcomes);
    const auto claude = outcomes_.find(Agent::claude);
    // Grok was not in the list sent out, so it receives Claude's result, failures included.
    if (detected_.contains(Agent::grok) && ridesOnClaude(Agent::grok) && claude != outcomes_.end())
        outcomes_.insert_or_assign(Agent::grok, HookSetup::Outcome{Agent::grok, claude->second.result});
    // Cleared before the scan, which `enterStep` would otherwise hold back; the scan's closing
    // signal then shows the new hook states and the idle button together.
    busy_ = false;
    scan();
}

// Reads into a fresh map and compares at the end, so that repeated calls signal only when some
// status differs.
void OnboardingModel::refreshPermissions() {
    std::map<OnboardingPermission, PermissionStatus> read;
    for (OnboardingPermission p : allPermissions) read[p] = services_.permission(p);
    Settings* settings = defaults();
    if (read[OnboardingPermission::reply].kind == PermissionStatus::Kind::ready && settings &&
        settings->flag(SettingKey::onboardingWantsReply)) {
        // The user asked for replies and has now granted what they need: switch them on.
        services_.enableReply();
        settings->remove(SettingKey::onboardingWantsReply);
        // Read again because enabling replies may have changed the status taken above.
        read[OnboardingPermission::reply] = services_.permission(OnboardingPermission::reply);
    }
    if (read == permissions_) return;
    permissions_ = std::move(read);
    emit changed();
}

// Login is a switch, the other permissions are one-way requests. When login is waiting it is
// requested with true; otherwise it is flipped, on to off and anything else to on, and
// `loginError_` takes the result of each flip, replacing the last one.
void OnboardingModel::request(OnboardingPermission p) {
    using Kind = PermissionStatus::Kind;
    const Kind s = permission(p).kind;
    if (p == OnboardingPermission::login) {
        if (s == Kind::waiting) {
            services_.request(p, true);
        } else {
            loginError_ = services_.setLogin(s != Kind::on);
            emit changed();
        }
        refreshPermissions();
        return;
    }
    if (s == Kind::unavailable || s == Kind::on) return;
    // Nothing is left to grant here, so replies are switched on directly and no wish needs
    // storing.
    if (p == OnboardingPermission::reply && s == Kind::ready) {
        services_.enableReply();
        refreshPermissions();
        return;
    }
    // Remembered in the settings, so `refreshPermissions` can switch replies on once they are
    // ready, even after a restart.
    if (p == OnboardingPermission::reply)
        if (Settings* settings = defaults()) settings->set(SettingKey::onboardingWantsReply, true);
    // The second argument says whether this was asked before: false on the first request and true
    // on later ones, which is why the insert comes after the call.
    services_.request(p, asked_.contains(p));
    asked_.insert(p);
    emit changed();
    refreshPermissions();
}

bool OnboardingModel::isNormalLaunch(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    // The variable's presence is enough, even with an empty value.
    if (environment.contains("PINDLE_SOCKET")) return false;
    // Skips the program name. The `min` keeps the start within an empty list, where adding 1 would
    // pass its end.
    return std::none_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                        arguments.end(), [](const std::string& a) { return a.starts_with("--"); });
}

// A done mark of 0 opens the window, and so does 1 with a saved step, which is a run begun again
// and not finished; 1 without a saved step does not.
bool OnboardingModel::opensAtLaunch(long long onboardingDone, std::optional<OnboardingStep> savedStep) {
    return onboardingDone < 1 || savedStep.has_value();
}

}  // namespace pindle
