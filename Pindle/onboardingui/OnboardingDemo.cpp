#include "onboardingui/OnboardingDemo.h"

#include <QString>

#include "RivirOzid/BridgeProtocol.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"
#include "platform/FocusStatus.h"
#include "store/TovDirector.h"

namespace pindle {

namespace {

// Each typed character of the reply this long after the last.
constexpr double keystroke = 0.062;

}  // namespace

void OnboardingDemo::Commands::updateMascot() {
    tov_.update(model_.mood(), model_.expanded(), model_.reading(), model_.anyFocused());
}

double OnboardingDemo::Commands::decisionWindow() const { return Bridge::decisionHold.fallback; }

double OnboardingDemo::Commands::replyWindow() const { return Bridge::stopHold.fallback; }

OnboardingDemo::OnboardingDemo(Parts parts, Settings& settings, Clock& clock, AutoOpenLog& log,
                               QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      settings_(settings),
      clock_(clock),
      model_(log, clock.now()),
      commands_(model_, *parts_.mascot.tov) {
    // Made long after the bridge opened: its packs are read now.
    if (parts_.mascot.characters) parts_.mascot.characters->load();
    model_.setDemo(true);
    model_.setActiveScreen(1);
    model_.setSessions({workingSession(model_.now())});
    if (MascotDirector* mascot = this->mascot()) mascot->stop();
}

OnboardingDemo::~OnboardingDemo() { stopWaiting(); }

PanelServices OnboardingDemo::panelServices(CodexApproval* approval, SetupCheck* setup) {
    PanelServices services;
    services.settings = &settings_;
    services.usage = &usage_;
    services.approval = approval;
    services.setup = setup;
    services.caffeine = parts_.caffeine.get();
    services.keepAwake = &keepAwake_;
    services.mascot = mascot();
    services.characters = parts_.mascot.characters.get();
    services.focus = parts_.mascot.focus.get();
    return services;
}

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

void OnboardingDemo::after(double seconds, std::function<void()> step) {
    stopWaiting();
    next_ = std::move(step);
    wait_ = clock_.after(seconds, [this] {
        wait_.reset();
        if (auto step = std::exchange(next_, nullptr)) step();
    });
}

void OnboardingDemo::stopWaiting() {
    if (wait_) clock_.cancel(*wait_);
    wait_.reset();
    next_ = nullptr;
}

void OnboardingDemo::play() {
    halt();
    if (model_.expanded()) {
        // The scene had reached its card: it stays there, the mascot idles.
        if (MascotDirector* mascot = this->mascot()) mascot->startRoutine();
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
    if (!model_.sessions().empty())
        model_.editSessions([&](std::vector<Session>& list) {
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
    if (!model_.sessions().empty())
        model_.editSessions([](std::vector<Session>& list) {
            Session& s = list.front();
            s.draft.clear();
            s.sentText = reply;
            s.replyOpen = false;
            s.state = SessionState::delivered;
        });
    parts_.mascot.tov->gesture("thumbsUp");
    after(1.4, [this] {
        collapse();
        model_.setGulpTick(model_.gulpTick() + 1);
        model_.setSessions({workingSession(model_.now())});
        commands_.updateMascot();
        firstPass_ = false;
        after(1.6, [this] { pass(); });
    });
}

void OnboardingDemo::rest() {
    // Nothing answers the call on the demo's card (no keystroke reaches the mascot, no reply is
    // sent): left alone it would hold its call forever. It ends it and idles, as it does when
    // the window comes back to the finished scene.
    if (MascotDirector* mascot = this->mascot()) {
        mascot->stop();
        mascot->startRoutine();
    }
}

void OnboardingDemo::finish() {
    Session done = workingSession(model_.now());
    done.state = SessionState::finished;
    done.message = question;
    done.replyOpen = true;
    model_.setSessions({done});
    // The demo plays no arrival wave.
    parts_.mascot.tov->attention(done.id(), false, [] {});
    // Nobody is there to be reminded.
    if (MascotDirector* mascot = this->mascot()) mascot->cancelReminder();
    model_.setAutoFocus(done.id());
    model_.setExpanded(true);
    commands_.updateMascot();
}

void OnboardingDemo::collapse() {
    // As the app's panel closes: the card lets go of the keyboard, then the panel closes.
    if (model_.anyFocused())
        model_.editSessions([](std::vector<Session>& sessions) {
            for (Session& session : sessions) session.focused = false;
        });
    parts_.mascot.tov->setFocused(false);
    model_.setExpanded(false);
    commands_.updateMascot();
}

void OnboardingDemo::halt() {
    stopWaiting();
    if (MascotDirector* mascot = this->mascot()) mascot->stop();
}

void OnboardingDemo::reset() {
    model_.setSessions({});
    model_.setExpanded(false);
    if (MascotDirector* mascot = this->mascot()) mascot->reset();
    halt();
}

}  // namespace pindle
