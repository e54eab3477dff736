// The onboarding model on a fake machine: steps and where they are stored, the connect flow,
// the buttons' titles and the permission bookkeeping.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "OnboardingFixture.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/SetupCheck.h"
#include "settings/Settings.h"

namespace pindle {
namespace {

using State = HookSetup::State;
using Step = OnboardingStep;
using P = OnboardingPermission;

using test::changed;
using test::failed;

// The tests drive an OnboardingModel on a fake machine and a real settings object, then compare
// the model's answers with what the fakes recorded and which keys the settings hold. The fakes
// keep the callbacks of connects and Codex queries, so a test decides when, and with what, each is
// answered. A call to model() destroys the model before it, so an earlier reference must not be
// used afterwards, while the settings and the recorded calls carry over to the next model.
class OnboardingModelTest : public test::OnboardingFixture {
protected:
    // The fixture's members, the setup check among them, are already built when this body runs.
    // Only the model, which model() makes later, is sure to find the Qt application in place.
    OnboardingModelTest() { test::ensureQtApp(); }
};

// --- Steps and their storage ------------------------------------------------------------------

TEST_F(OnboardingModelTest, StartsAtAUsableStoredStepElseAtTheWelcomeWithoutWriting) {
    struct Case {
        const char* what;
        // An empty optional leaves the key out altogether, which is a different case from a key
        // that holds an unusable value.
        std::optional<QVariant> stored;
        Step start;
    };
    // The steps are numbered 0 to 4, so 3 is taken while 5 and -1 fall back to the welcome. The
    // text "2" would convert to a valid step, so its row shows that the kind of the stored value
    // counts as well as its number.
    const Case cases[] = {
        {"nothing stored", std::nullopt, Step::welcome},
        {"step 3", qint64(3), Step::permissions},
        {"step 0", qint64(0), Step::welcome},
        {"5 is past the last step", qint64(5), Step::welcome},
        {"-1", qint64(-1), Step::welcome},
        {"a text", QVariant(QStringLiteral("2")), Step::welcome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings outlive each row's model, so the key is removed first; otherwise a row
        // would start with its predecessor's value.
        settings.remove(SettingKey::onboardingStep);
        if (c.stored) settings.set("onboardingStep", *c.stored);
        const QVariant before = settings.object("onboardingStep");
        EXPECT_EQ(model().step(), c.start);
        EXPECT_EQ(settings.object("onboardingStep"), before) << "construction writes nothing";
    }
    // The stored 1 is itself a usable step, so the pet step can only come from the argument.
    settings.set("onboardingStep", qint64(1));
    EXPECT_EQ(model(Step::pet).step(), Step::pet) << "a given step wins over the stored one";
}

TEST_F(OnboardingModelTest, EnteringAStepScansOrReadsPermissionsAndGoingToTheSameStepDoesNothing) {
    OnboardingModel& m = model();
    EXPECT_EQ(world.scans, 0) << "the welcome needs nothing";
    m.advance();
    EXPECT_EQ(m.step(), Step::agents);
    EXPECT_EQ(settings.object("onboardingStep"), QVariant(qint64(1)));
    EXPECT_EQ(world.scans, 1);

    // Taking the key away makes a second write visible: if going to the current step stored it
    // again, the key would be back.
    settings.remove(SettingKey::onboardingStep);
    m.go(Step::agents);
    EXPECT_EQ(world.scans, 1) << "not entered again";
    EXPECT_FALSE(settings.contains("onboardingStep")) << "nothing stored";

    // Set before the step is entered, because entering is what reads the permissions; no refresh
    // is called here. Login is left unset and reads as off.
    world.permissions[P::screen] = PermissionStatus::on();
    m.go(Step::permissions);
    EXPECT_EQ(m.permission(P::screen), PermissionStatus::on());
    EXPECT_EQ(m.permission(P::login), PermissionStatus::off());
    // From step 3 back to step 2, so the stored number follows the current step and is not the
    // furthest one reached.
    m.go(Step::test);
    EXPECT_EQ(settings.object("onboardingStep"), QVariant(qint64(2))) << "going back is stored too";
}

TEST_F(OnboardingModelTest, WalksTheFiveStepsAndFinishingStoresDoneAndClearsTheRest) {
    OnboardingModel& m = model();
    int finished = 0;
    m.setFinished([&] { ++finished; });
    // The welcome is missing because the model already stands there. Each press moves exactly one
    // step, on the agents step too, since no agent is pending there that would turn the press into
    // a connect.
    const Step order[] = {Step::agents, Step::test, Step::permissions, Step::pet};
    for (Step next : order) {
        m.primary();
        EXPECT_EQ(m.step(), next);
    }
    // Stored by hand, as this walk never asks for the reply permission; without it the check that
    // finishing clears the wish would prove nothing.
    settings.set(SettingKey::onboardingWantsReply, true);
    EXPECT_EQ(m.primaryTitle(), "Pindle’yi aç");
    m.primary();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(settings.object("onboardingDone"), QVariant(qint64(1))) << "an integer, never a Boolean";
    EXPECT_FALSE(settings.contains("onboardingStep"));
    EXPECT_FALSE(settings.contains("onboardingWantsReply"));
    EXPECT_FALSE(OnboardingModel::opensAtLaunch(settings.integer(SettingKey::onboardingDone),
                                                OnboardingProgress::savedStep(settings)));

    // The key left by the first finish has to go, or the last check could not tell whether the
    // model without progress wrote one. This model also replaces the first, and its callback
    // raises the same counter from 1 to 2.
    settings.remove(SettingKey::onboardingDone);
    OnboardingModel& bare = model(Step::pet, false);
    bare.setFinished([&] { ++finished; });
    bare.advance();
    EXPECT_EQ(finished, 2) << "finished without a place to store it";
    EXPECT_FALSE(settings.contains("onboardingDone"));
}

TEST_F(OnboardingModelTest, AClosedWindowForgetsItsStepOnlyOnceTheOnboardingWasDone) {
    settings.set(SettingKey::onboardingStep, qint64(1));
    settings.set(SettingKey::onboardingWantsReply, true);
    // The clearing works on the settings alone and needs no model. With no done mark it must leave
    // both keys; the second call, after the mark is set to 1, removes both.
    OnboardingProgress::clearIfDone(settings);
    EXPECT_TRUE(settings.contains("onboardingStep")) << "a first onboarding resumes there";
    EXPECT_TRUE(settings.contains("onboardingWantsReply"));
    settings.set(SettingKey::onboardingDone, qint64(1));
    OnboardingProgress::clearIfDone(settings);
    EXPECT_FALSE(settings.contains("onboardingStep"));
    EXPECT_FALSE(settings.contains("onboardingWantsReply"));
}

// --- Agents, the connect flow and the buttons ---------------------------------------------------

TEST_F(OnboardingModelTest, BeforeTheFirstScanEveryToolCountsAsFound) {
    world.tools = {Agent::codex};
    OnboardingModel& m = model();
    // The machine has only Codex, yet all four count, because a model at the welcome has not
    // scanned. Entering the agents step scans and narrows the set to the one tool.
    EXPECT_EQ(m.tools().size(), 4u);
    m.go(Step::agents);
    EXPECT_EQ(m.tools(), (std::set<Agent>{Agent::codex}));
}

TEST_F(OnboardingModelTest, TheAgentsStepsPrimaryTitleFollowsItsOrderOfRules) {
    struct Case {
        const char* what;
        std::map<Agent, State> states;
        std::optional<HookSetup::Outcome> outcome;
        QString title;
    };
    // A failure is looked at first, so the third row says "Yeniden dene" although Codex has no
    // hooks yet. Next, one pending agent without hooks or with an unreadable file is enough for
    // "Bağla", even beside a partial one. "Yenile" needs every pending agent to be partial or
    // outdated, and "Devam" needs none pending.
    const Case cases[] = {
        {"everything current: nothing pending", {{Agent::claude, State::current}, {Agent::codex, State::current}},
         std::nullopt, "Devam"},
        {"a failure of a pending agent", {{Agent::claude, State::partial}}, failed(Agent::claude, "x"),
         "Yeniden dene"},
        {"a failure wins over a fresh agent", {{Agent::codex, State::none}}, failed(Agent::claude, "x"),
         "Yeniden dene"},
        {"none", {{Agent::claude, State::partial}, {Agent::codex, State::none}}, std::nullopt, "Bağla"},
        {"unreadable", {{Agent::claude, State::unreadable}, {Agent::codex, State::partial}}, std::nullopt, "Bağla"},
        {"all partial or outdated", {{Agent::claude, State::partial}, {Agent::codex, State::outdated}},
         std::nullopt, "Yenile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.detected = {Agent::claude, Agent::codex};
        // The whole map is replaced, so no state of an earlier row survives, and it happens before
        // model() because starting at the agents step scans at once.
        world.states = c.states;
        OnboardingModel& m = model(Step::agents);
        if (c.outcome) {
            // Every pending agent is connected; the outcome given is the one that counts.
            m.connect();
            answerConnect({*c.outcome});
        }
        EXPECT_EQ(m.primaryTitle(), c.title);
        // The second button is there only while something is left to connect or retry; beside
        // "Devam" there is nothing to skip.
        EXPECT_EQ(m.secondaryTitle().has_value(), c.title != "Devam");
        // answerConnect() takes the oldest request, so one left over here would receive the next
        // row's outcome.
        world.connects.clear();
    }
}

TEST_F(OnboardingModelTest, ConnectingHoldsEverythingUntilTheOutcomesArriveAndNeverMovesOn) {
    world.detected = {Agent::claude, Agent::codex};
    OnboardingModel& m = model(Step::agents);
    // Skipping Codex leaves Claude as the only pending agent, and gives the busy phase below a
    // skip that a stray toggle would undo.
    m.toggle(Agent::codex);
    EXPECT_EQ(m.pending(), std::vector<Agent>{Agent::claude});
    m.primary();
    ASSERT_EQ(world.connects.size(), 1u);
    EXPECT_EQ(world.connects[0].first, std::vector<Agent>{Agent::claude});
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.primaryTitle(), "Bağlanıyor…");
    EXPECT_FALSE(m.secondaryTitle());
    EXPECT_FALSE(m.canToggle(Agent::codex));
    m.toggle(Agent::codex);
    EXPECT_TRUE(m.skipped().contains(Agent::codex)) << "no toggle while busy";
    // Both ways into a connect are tried while the first is unanswered. The press must neither
    // send another request nor fall through to the next step.
    m.connect();
    m.primary();
    EXPECT_EQ(world.connects.size(), 1u) << "a second connect returns at once";
    EXPECT_EQ(m.step(), Step::agents);
    const int scans = world.scans;
    // Called directly because go() to the current step returns without entering it, so it would
    // never reach the rule that a busy model does not scan.
    m.enterStep();
    EXPECT_EQ(world.scans, scans) << "no scan while busy";

    answerConnect({failed(Agent::claude, "Dosya kilitli.")});
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.primaryTitle(), "Yeniden dene");
    EXPECT_TRUE(m.connected().empty());

    // The machine reads as current before the retry is answered, so that a scan following the
    // answer finds nothing pending. The model has not seen this yet, which is why the press still
    // connects.
    world.states[Agent::claude] = State::current;
    m.primary();
    // answerConnect() removed the first request, so a size of one here means that the retry sent a
    // new one.
    EXPECT_EQ(world.connects.size(), 1u) << "claude still pending until a scan says otherwise";
    answerConnect({changed(Agent::claude)});
    EXPECT_EQ(m.connected(), std::set<Agent>{Agent::claude});
    EXPECT_EQ(m.primaryTitle(), "Devam");
    EXPECT_EQ(m.step(), Step::agents) << "the user moves on";
    m.primary();
    EXPECT_EQ(m.step(), Step::test);
}

TEST_F(OnboardingModelTest, GrokRidesOnClaudeWhileClaudeIsHere) {
    world.detected = {Agent::claude, Agent::grok};
    OnboardingModel& m = model(Step::agents);
    EXPECT_TRUE(m.ridesOnClaude(Agent::grok));
    EXPECT_FALSE(m.canToggle(Agent::grok));
    // Grok is on this machine too but is not listed: it is covered by Claude's hooks and must not
    // be connected separately.
    EXPECT_EQ(m.pending(), std::vector<Agent>{Agent::claude});
    m.toggle(Agent::claude);
    EXPECT_FALSE(m.isOn(Agent::grok)) << "follows Claude's skip";
    EXPECT_TRUE(m.pending().empty());
    m.toggle(Agent::claude);
    EXPECT_TRUE(m.isOn(Agent::grok));
    m.connect();
    answerConnect({changed(Agent::claude)});
    // Only Claude's outcome was delivered. The model gives Grok the same result under Grok's own
    // name, so its card has something to show.
    ASSERT_TRUE(m.outcomes().contains(Agent::grok));
    EXPECT_EQ(m.outcomes().at(Agent::grok), (HookSetup::Outcome{Agent::grok, HookSetup::Outcome::Changed{}}));

    // With Claude gone Grok is an ordinary agent: it is pending itself and has its own skip. The
    // new model is needed for a fresh scan and makes the earlier reference invalid.
    world.detected = {Agent::grok};
    OnboardingModel& alone = model(Step::agents);
    EXPECT_FALSE(alone.ridesOnClaude(Agent::grok));
    EXPECT_EQ(alone.pending(), std::vector<Agent>{Agent::grok});
    alone.toggle(Agent::grok);
    EXPECT_EQ(alone.skipped(), std::set<Agent>{Agent::grok});
}

TEST_F(OnboardingModelTest, CodexApprovalIsAskedOnlyOnTheAgentsStepForCurrentCodexHooks) {
    world.detected = {Agent::codex};
    world.states[Agent::codex] = State::current;
    OnboardingModel& m = model(Step::agents);
    // Starting at the agents step scans, and finding current Codex hooks sends one query. The fake
    // keeps answered queries in the list, so index 1 below belongs to the second scan.
    ASSERT_EQ(world.codexQueries.size(), 1u);
    world.codexQueries[0](2);
    EXPECT_EQ(m.codexWaiting(), 2);
    m.scan();
    EXPECT_EQ(m.codexWaiting(), 2) << "kept until Codex answers";
    world.codexQueries[1](std::nullopt);
    EXPECT_EQ(m.codexWaiting(), 2) << "no answer keeps it";

    // Without current hooks there is nothing to approve, so the scan drops the count of 2 to 0 and
    // sends no query.
    world.states[Agent::codex] = State::partial;
    m.scan();
    EXPECT_EQ(m.codexWaiting(), 0);
    // Current again, so that the step is the only reason left for not asking. The total stays at
    // 2: one query from the start and one from the first scan() call.
    world.states[Agent::codex] = State::current;
    m.go(Step::test);
    m.scan();
    EXPECT_EQ(m.codexWaiting(), 0) << "other steps never ask";
    EXPECT_EQ(world.codexQueries.size(), 2u);
}

// A count the app learnt elsewhere (its own Codex check, the setup rows) reaches the agents
// step at once, so its Codex card says what the panel and the settings say.
TEST_F(OnboardingModelTest, TheAgentsStepTakesTheCodexCountTheSetupCheckLearns) {
    world.detected = {Agent::codex};
    world.states[Agent::codex] = State::current;
    OnboardingModel& m = model(Step::agents);
    // The model's own query is answered with 0 first, so the 2 below can only have come through
    // the setup check.
    world.codexQueries[0](0);
    QSignalSpy spy(&m, &OnboardingModel::changed);
    check.codexAnswered(2);
    EXPECT_EQ(m.codexWaiting(), 2);
    EXPECT_GE(spy.count(), 1);
    check.codexAnswered(0);
    EXPECT_EQ(m.codexWaiting(), 0);

    // Elsewhere the count is none of the step's business.
    m.go(Step::test);
    check.codexAnswered(4);
    EXPECT_EQ(m.codexWaiting(), 0);
}

TEST_F(OnboardingModelTest, TheTestStepMovesOnWithDevamOnlyOnceEveryConnectedAgentWasHeard) {
    // The setup check looks at its own fake machine, not at the one the model scans, so Claude has
    // to be placed here.
    setupWorld.detected = {Agent::claude};
    setupWorld.states[Agent::claude] = State::current;
    OnboardingModel& m = model(Step::test);
    // An empty list must not pass as "all heard": before the check has scanned, no agent is
    // unheard, yet the title stays on skipping.
    EXPECT_EQ(m.primaryTitle(), "Şimdilik geç") << "nothing scanned: nothing to report";
    check.scan();
    EXPECT_EQ(m.primaryTitle(), "Şimdilik geç") << "connected but never heard";
    // Created after the scan, so the signals counted are those that follow the event.
    QSignalSpy spy(&m, &OnboardingModel::changed);
    HookEvent event;
    event.agent = Agent::claude;
    event.event = "Stop";
    event.sessionID = "s1";
    check.heard(event, clock.now());
    EXPECT_GE(spy.count(), 1) << "the check's changes reach the model's views";
    EXPECT_EQ(m.primaryTitle(), "Devam");
}

// --- Permissions ----------------------------------------------------------------------------------

TEST_F(OnboardingModelTest, ARefreshThatReadsTheSameStatesAnnouncesNothing) {
    OnboardingModel& m = model(Step::permissions);
    // Created after the model has read the permissions on entry, so that first read is not
    // counted.
    QSignalSpy spy(&m, &OnboardingModel::changed);
    m.refreshPermissions();
    EXPECT_EQ(spy.count(), 0);
    world.permissions[P::focus] = PermissionStatus::unavailable("yok");
    m.refreshPermissions();
    EXPECT_EQ(spy.count(), 1);
    // The model was never told that it is visible, so it counts as visible from the start; hiding
    // it stops the polling although the step is unchanged.
    EXPECT_TRUE(m.pollsPermissions());
    m.setVisible(false);
    EXPECT_FALSE(m.pollsPermissions());
}

TEST_F(OnboardingModelTest, APermissionCardsPressDependsOnThePermissionAndItsStatus) {
    struct Case {
        const char* what;
        P permission;
        PermissionStatus status;
        bool askedBefore;
        // The flag in each pair is true when the settings page is opened and false for the
        // system's own request.
        std::vector<std::pair<P, bool>> requests;
        std::vector<bool> loginChanges;
        int replyEnabled;
        bool wish;
    };
    // The status decides first: on and unavailable do nothing for screen and focus, and ready
    // switches the reply on directly. The reply goes to the settings page only on a later press,
    // while a waiting login goes there on the first. The wish is stored for the reply alone.
    const Case cases[] = {
        {"reply off, first press: the system's own request", P::reply, PermissionStatus::off(), false,
         {{P::reply, false}}, {}, 0, true},
        {"reply waiting, later press: the settings page", P::reply, PermissionStatus::waiting("Klavye denetimi izni eksik."),
         true, {{P::reply, true}}, {}, 0, true},
        {"reply ready: switched on without asking", P::reply, PermissionStatus::ready(), false, {}, {}, 1, false},
        {"screen on: nothing", P::screen, PermissionStatus::on(), false, {}, {}, 0, false},
        {"focus unavailable: nothing", P::focus, PermissionStatus::unavailable("yok"), false, {}, {}, 0, false},
        {"focus off", P::focus, PermissionStatus::off(), false, {{P::focus, false}}, {}, 0, false},
        {"login waiting: its settings, no registering", P::login, PermissionStatus::waiting("bekliyor"), false,
         {{P::login, true}}, {}, 0, false},
        {"login off: registers", P::login, PermissionStatus::off(), false, {}, {true}, 0, false},
        {"login on: unregisters", P::login, PermissionStatus::on(), false, {}, {false}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.remove(SettingKey::onboardingWantsReply);
        // A fresh world empties the recorded calls and counters, so each row expects absolute
        // numbers. The settings are not part of it, hence the separate removal of the wish.
        world = {};
        world.permissions[c.permission] = c.status;
        OnboardingModel& m = model(Step::permissions);
        // The first press is made only for the model to remember it. Its request and its wish are
        // then wiped, so the checks below see the second press alone.
        if (c.askedBefore) {
            m.request(c.permission);
            world.requests.clear();
            settings.remove(SettingKey::onboardingWantsReply);
        }
        m.request(c.permission);
        EXPECT_EQ(world.requests, c.requests);
        EXPECT_EQ(world.loginChanges, c.loginChanges);
        EXPECT_EQ(world.replyEnabled, c.replyEnabled);
        EXPECT_EQ(settings.flag(SettingKey::onboardingWantsReply), c.wish);
    }
}

TEST_F(OnboardingModelTest, AGrantedReplyIsSwitchedOnByTheNextRefreshWhenTheUserAskedForIt) {
    OnboardingModel& m = model(Step::permissions);
    m.request(P::reply);
    EXPECT_TRUE(m.asked().contains(P::reply));
    EXPECT_TRUE(settings.flag(SettingKey::onboardingWantsReply));
    world.permissions[P::reply] = PermissionStatus::ready();  // granted in the desktop's settings
    m.refreshPermissions();
    // The refresh acts on the stored wish, not on a press: it enables the reply, removes the wish
    // and shows the permission as on, all in one call.
    EXPECT_EQ(world.replyEnabled, 1);
    EXPECT_FALSE(settings.contains("onboardingWantsReply"));
    EXPECT_EQ(m.permission(P::reply), PermissionStatus::on());
    m.refreshPermissions();
    EXPECT_EQ(world.replyEnabled, 1) << "only once";

    // Back to ready, but the wish is used up, so the refresh must leave the reply alone and the
    // counter stays at 1.
    world.permissions[P::reply] = PermissionStatus::ready();
    m.refreshPermissions();
    EXPECT_EQ(world.replyEnabled, 1) << "granted without the wish: the card's press decides";
}

TEST_F(OnboardingModelTest, AFailedLoginItemChangeIsShownUntilTheNextGoodOne) {
    world.loginFailure = "autostart klasörü yazılamıyor";
    OnboardingModel& m = model(Step::permissions);
    m.request(P::login);
    EXPECT_EQ(m.loginError(), "autostart klasörü yazılamıyor");
    // Now the change can succeed, and that success is what empties the error.
    world.loginFailure.reset();
    m.request(P::login);
    EXPECT_FALSE(m.loginError());
}

}  // namespace
}  // namespace pindle
