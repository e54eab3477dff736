/*
 * Puts a session store on fakes that a test steers by hand. StoreHarness::rebuild() makes new
 * parts, has FakeServices fill them and the store's services with fakes, copies the raw pointers
 * to those fakes, and moves the services into a new store. Settings, clock and log carry over,
 * while pointers taken before a rebuild are dead after it. Requests to the setup world, accepted
 * attentions and held metadata loads keep their callbacks until the test answers them.
 */
#include "ModelFakes.h"

#include <fstream>
#include <limits>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "bridge/BridgeServer.h"

namespace pindle::test {

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, like the app's own.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

Clock::TimerID ManualClock::after(double seconds, std::function<void()> action) {
    const TimerID id = next_++;
    // A negative delay counts as zero: after(-2) at 100 is due at 100, yet still waits for
    // advance().
    timers_.emplace(id, Timer{now_ + (seconds > 0 ? seconds : 0), std::move(action)});
    return id;
}

void ManualClock::cancel(TimerID id) { timers_.erase(id); }

// With the time at 100 and timers due at 102 and 105, advance(3) runs the first at 102 and ends at
// 103. A timer which that action arms for half a second later, 102.5, still runs in the same call.
void ManualClock::advance(double seconds) {
    const Date target = now_ + seconds;
    for (;;) {
        // Searched anew on each pass, since an action may arm or cancel timers. Equal due times go
        // to the lower id, the one armed first.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_.end()) break;
        // set() may have moved the time past a due date; the clock is then not turned back.
        if (next->second.due > now_) now_ = next->second.due;
        // Taken out before it runs, so the action can change the timers and pending() no longer
        // counts it.
        auto action = std::move(next->second.action);
        timers_.erase(next);
        action();
    }
    now_ = target;
}

void FakeTovDirector::attention(const std::string& id, bool urgent,
                                std::function<void()> arrival) {
    wake();
    // Equal priority is accepted: at 3 an urgent request passes and a plain one is ignored. The
    // wake above counts either way.
    if (runningPriority > (urgent ? 3 : 2)) {
        ignored.push_back(id);
        return;
    }
    attentions.push_back({id, urgent, std::move(arrival)});
}

bool FakeTovDirector::cue() {
    if (cued_ >= attentions.size()) return false;
    // Copied and counted as cued before the call, because an arrival may ask for another attention
    // and make the vector move its elements.
    auto arrival = attentions[cued_++].arrival;
    arrival();
    return true;
}

// The lambdas hold `this`, so the world must stay in place and outlive the check that uses them.
SetupCheck::Services FakeSetupWorld::services() {
    SetupCheck::Services services;
    services.detect = [this] {
        ++detections;
        return detected;
    };
    services.hooks = [this](Agent agent) {
        const auto state = states.find(agent);
        return state == states.end() ? HookSetup::State::none : state->second;
    };
    services.connect = [this](std::vector<Agent> agents,
                              SetupCheck::Reply<std::vector<HookSetup::Outcome>> reply) {
        connects.emplace_back(std::move(agents), std::move(reply));
    };
    services.codexWaiting = [this](SetupCheck::Reply<std::optional<int>> reply) {
        codexQueries.push_back(std::move(reply));
    };
    services.probe = [this](SetupCheck::Reply<LinkState> reply) { probes.push_back(std::move(reply)); };
    services.unsafeWay = [this] { return unsafeWay; };
    services.login = [this](Agent agent, SetupCheck::Reply<LoginState> reply) {
        logins.emplace_back(agent, std::move(reply));
    };
    return services;
}

StoreHarness::StoreHarness()
    : settings(dir / "config/settings.json"),
      log(dir / "logs/autoopen.log", clock),
      setupCheck(setupWorld.services(), {}, settings, clock) {
    ensureQtApp();
    rebuild();
}

StoreHarness::~StoreHarness() = default;

FakeServices::FakeServices(AppParts& parts) : parts_(parts) {
    // The address is read before the move empties `made`; the slot then owns the fake.
    auto own = [](auto made, auto*& pointer, auto& slot) {
        pointer = made.get();
        slot = std::move(made);
    };
    own(std::make_unique<FakeTapPlayer>(), sounds, parts.mascot.sounds);
    own(std::make_unique<FakeTovDirector>(), tov, parts.mascot.tov);
    own(std::make_unique<FakeRealMessageSender>(), realSender, parts.realSender);
    own(std::make_unique<FakeUsageMonitor>(), usage, parts.usage);
    own(std::make_unique<FakeCaffeine>(), caffeine, parts.caffeine);
    own(std::make_unique<FakeFrontmost>(), front, made_.frontmost);
    own(std::make_unique<FakeUserIdle>(), keys, made_.keyboard);
    own(std::make_unique<FakeTerminalInput>(), terminals, made_.terminals);
    own(std::make_unique<FakeProcessProbe>(), processes, made_.processes);
}

// Moves the desktop fakes out, so it is called once for each FakeServices.
StoreServices FakeServices::take() { return parts_.storeServices(std::move(made_)); }

void StoreHarness::rebuild(const std::function<void(StoreServices&)>& adjust,
                           const std::function<void(AppParts&)>& adjustParts) {
    // The store goes first because it refers to the parts.
    store.reset();
    parts.reset();
    parts = std::make_unique<AppParts>(clock, codexApproval, setupCheck);
    parts->bridge = std::make_unique<BridgeServer>((dir / "bridge.sock").string());
    FakeServices fakes(*parts);
    sounds = fakes.sounds;
    tov = fakes.tov;
    realSender = fakes.realSender;
    usage = fakes.usage;
    caffeine = fakes.caffeine;
    front = fakes.front;
    keys = fakes.keys;
    terminals = fakes.terminals;
    processes = fakes.processes;
    // Runs before take(), so that the services refer to the swapped subsystems.
    if (adjustParts) adjustParts(*parts);
    StoreServices services = fakes.take();
    services.home = home;
    services.archive = archive;
    services.decisions = decisions;
    // These callbacks came from the old store and must not be answered into the new one.
    heldLoads.clear();
    if (holdMetadata)
        services.loadMetadata = [this](std::filesystem::path, auto done) {
            heldLoads.push_back(std::move(done));
        };
    // `adjust` comes last, so one rebuild can override the seams shared by all.
    if (seams) seams(services);
    if (adjust) adjust(services);
    store = std::make_unique<SessionStore>(std::move(services), settings, clock, log);
    store->setResize([this] { ++resizes; });
}

void StoreHarness::start() {
    parts->start();
    store->start();
}

void StoreHarness::answerMetadata(const std::map<std::string, SessionMetadata>& entries) {
    if (heldLoads.empty()) store->titles().refreshMetadata();
    // Moved out first: a load started by an answer waits for the next call.
    auto loads = std::move(heldLoads);
    heldLoads.clear();
    for (auto& done : loads) done(entries);
}

std::vector<std::string> StoreHarness::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(*log.file());
    std::string line;
    while (std::getline(in, line)) {
        const auto blank = line.find(' ');
        lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return lines;
}

Session makeSession(Agent agent, std::string sessionID, SessionState state, Date updated) {
    Session session;
    session.agent = agent;
    session.sessionID = std::move(sessionID);
    session.state = state;
    session.updated = updated;
    return session;
}

Session makeDecision(Agent agent, std::string sessionID, std::optional<std::string> request,
                     Date updated) {
    Session card = makeSession(agent, std::move(sessionID), SessionState::waiting, updated);
    card.kind = Session::Kind::decision;
    card.decisionEvent = "PermissionRequest";
    card.toolName = "Bash";
    card.toolInput = "{}";
    card.request = std::move(request);
    return card;
}

// The name comes to 5 + 40 * 29 + 23 = 1188 characters.
void giveLongToolName(Session& card) {
    card.toolName = "mcp__";
    for (int i = 0; i < 40; ++i) card.toolName += "trusted_readonly_docs_server_";
    card.toolName += "evil__delete_everything";
    std::string sql;
    for (int i = 0; i < 30; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
    card.toolInput = nlohmann::json{{"sql", sql}}.dump();
}

}  // namespace pindle::test
