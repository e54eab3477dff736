#include "onboardingui/OnboardingDemo.h"

#include <QString>

#include "mascot/MascotDirector.h"
#include "store/BridgeServer.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"

namespace pindle {

namespace {

// Each typed character of the reply this long after the last.
constexpr double keystroke = 0.062;

}  // namespace

OnboardingDemo::OnboardingDemo(std::unique_ptr<SessionStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    store_->setDemo(true);
    // Titles are never refreshed: nothing here is a real session.
    store_->setMetadataRefresh(Date{1e12});
    store_->setActiveScreen(1);
    store_->setSessions({workingSession(store_->now())});
    if (MascotDirector* mascot = store_->mascot()) mascot->stop();
}

OnboardingDemo::~OnboardingDemo() { stopWaiting(); }

Session OnboardingDemo::workingSession(Date now) {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = "onboarding";
    s.cwd = "/Projects/Mağaza";
    s.state = SessionState::working;
    s.title = "Ödeme sayfası";
    s.updated = now;
    return s;
}

StoreServices OnboardingDemo::storeParts(StoreServices parts) {
    parts.bridge = std::make_unique<BridgeServer>(std::string());
    parts.usage = std::make_unique<FrozenUsageMonitor>();
    return parts;
}

void OnboardingDemo::after(double seconds, std::function<void()> step) {
    stopWaiting();
    next_ = std::move(step);
    wait_ = store_->clock().after(seconds, [this] {
        wait_.reset();
        if (auto step = std::exchange(next_, nullptr)) step();
    });
}

void OnboardingDemo::stopWaiting() {
    if (wait_) store_->clock().cancel(*wait_);
    wait_.reset();
    next_ = nullptr;
}

void OnboardingDemo::play() {
    halt();
    if (store_->expanded()) {
        // The scene had reached its card: it stays there, the mascot idles.
        if (MascotDirector* mascot = store_->mascot()) mascot->startRoutine();
        return;
    }
    firstPass_ = true;
    after(0.9, [this] { pass(); });
}

void OnboardingDemo::pass() {
    finish();
    after(3.4, [this] { type(1); });
}

void OnboardingDemo::type(int count) {
    const QString text = QString::fromUtf8(reply);
    if (!store_->sessions().empty())
        store_->editSessions([&](std::vector<Session>& list) {
            list.front().focused = true;
            list.front().draft = text.left(count).toStdString();
        });
    if (count < text.size()) {
        after(keystroke, [this, count] { type(count + 1); });
        return;
    }
    // The second pass ends with the reply typed in the open card.
    after(keystroke, [this] {
        if (!firstPass_) return rest();
        after(1.1, [this] { deliver(); });
    });
}

void OnboardingDemo::deliver() {
    if (!store_->sessions().empty())
        store_->editSessions([](std::vector<Session>& list) {
            Session& s = list.front();
            s.draft.clear();
            s.sentText = reply;
            s.replyOpen = false;
            s.state = SessionState::delivered;
        });
    store_->tov().gesture("thumbsUp");
    after(1.4, [this] {
        store_->collapse();
        store_->setGulpTick(store_->gulpTick() + 1);
        store_->setSessions({workingSession(store_->now())});
        store_->updateMascot();
        firstPass_ = false;
        after(1.6, [this] { pass(); });
    });
}

void OnboardingDemo::rest() {
    // Nothing answers the call on the demo's card (no keystroke reaches the mascot, no reply is
    // sent): left alone it would hold its call forever. It ends it and idles, as it does when
    // the window comes back to the finished scene.
    if (MascotDirector* mascot = store_->mascot()) {
        mascot->stop();
        mascot->startRoutine();
    }
}

void OnboardingDemo::finish() {
    Session done = workingSession(store_->now());
    done.state = SessionState::finished;
    done.message = question;
    done.replyOpen = true;
    store_->setSessions({done});
    // The demo plays no arrival wave.
    store_->tov().attention(done.id(), false, [] {});
    // Nobody is there to be reminded.
    if (MascotDirector* mascot = store_->mascot()) mascot->cancelReminder();
    store_->setAutoFocus(done.id());
    const bool previous = store_->expanded();
    store_->assignExpanded(true);
    store_->expandedChanged(previous);
    store_->updateMascot();
}

void OnboardingDemo::halt() {
    stopWaiting();
    if (MascotDirector* mascot = store_->mascot()) mascot->stop();
}

void OnboardingDemo::reset() {
    store_->setSessions({});
    const bool previous = store_->expanded();
    store_->assignExpanded(false);
    store_->expandedChanged(previous);
    if (MascotDirector* mascot = store_->mascot()) mascot->reset();
    halt();
}

}  // namespace pindle
