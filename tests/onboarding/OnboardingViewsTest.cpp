// What the onboarding's screens, setup rows and requirement list say and offer, read from the
// model on a fake machine, and the window's drawing: its bar, backdrop, hits and popover.
// An optimising GCC takes the optional and string members of the case tables below, copied
// out of a brace-initialised array, for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>
#include <limits>
#include <set>

#include "OnboardingFixture.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "onboardingui/AgentNeedsView.h"
#include "onboardingui/OnboardingLook.h"
#include "decisions/HookFacts.h"
#include "onboarding/OnboardingModel.h"
#include "onboardingui/OnboardingMotion.h"
#include "onboardingui/OnboardingScreens.h"
#include "onboardingui/OnboardingView.h"
#include "onboarding/SetupCheck.h"
#include "onboardingui/SetupRows.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "mascot/PetThumbnail.h"
#include "settings/Settings.h"
#include "settings/WidgetsApp.h"
#include "settingsui/AgentsPane.h"

namespace pindle {
namespace {

using State = HookSetup::State;
using Step = OnboardingStep;
using P = OnboardingPermission;
using Mark = OnboardingMarks::Mark;

using test::changed;
using test::failed;

// The views are driven through two fake machines from the base fixture: world is what the
// onboarding model reads, setupWorld is what check, the setup test behind the rows, reads. They
// are separate, so a test whose screen draws on both has to fill both. Nothing is picked up by
// itself: a changed fake shows after the model or check scans again, or after the step is entered
// again.
class OnboardingViewsTest : public test::OnboardingFixture {
protected:
    // Fonts and text widths need a running Qt application, and nearly every test here lays out
    // text, so the application is set up before any test body runs.
    OnboardingViewsTest() { test::ensureWidgets(); }

    // Hides the fixture's function of the same name to give it a default step. Tests fill world
    // before calling it, because the model takes its first look at the machine from there.
    OnboardingModel& model(Step step = Step::agents) { return OnboardingFixture::model(step); }
    // Connects what is pending and answers with these outcomes.
    void connectAll(const std::vector<HookSetup::Outcome>& outcomes) {
        // The order matters: connect leaves a request with the fake machine and stays unfinished
        // until it is answered, so there is nothing for answerConnect to answer before it. A test
        // that wants the busy state calls connect alone and leaves the answer out.
        model_->connect();
        answerConnect(outcomes);
    }
};

// --- Texts per desktop ---------------------------------------------------------------------------

// What the user reads about the menu and the accessibility switch on each kind of desktop: with a
// tray or without one, the switch on or off, GNOME or another desktop. The switch is one for the
// whole desktop: nothing speaks of a permission given to Pindle.
TEST(DesktopTextsTest, EachDesktopIsToldWhatIsTrueThere) {
    // The expected sentences are written out here instead of being taken from the code under test,
    // so a changed wording fails until someone has looked at it on each kind of desktop.
    const QString inTray = "İmleci pindleye götür, panel açılır.\nAyarlar sistem tepsisindeki Pindle simgesinde.";
    const QString onStrip = "İmleci pindleye götür, panel açılır.\nAyarlar için pindleye sağ tıkla.";
    const QString gnomeHint =
        "gsettings set org.gnome.desktop.interface toolkit-accessibility true komutu da açar.";
    const QString otherHint = "Masaüstü ayarlarında yardımcı teknolojileri (erişilebilirlik) aç, burası güncellenir.";
    const QString offFooter =
        "Masaüstünün erişilebilirlik desteği kapalıyken gerçek mesaj kipi kullanılamaz; “Aç” onu açar.";
    const QString onFooter = "Cevabın Claude’daki sohbete kendi mesajın olarak gider. Terminaldeki Claude’a cevap "
                             "panoya kopyalanır.";
    // The three flags are the input, the rest is what must come out. The reply field is the kind
    // of status read from the sources, on which the note depends.
    struct Case {
        bool tray;
        bool accessibility;
        bool gnome;
        QString petLead;
        QString replyNote;  // after the user asked once
        PermissionStatus::Kind reply;
        QString footer;
    };
    using K = PermissionStatus::Kind;
    // All eight combinations of the three flags. They show which flag moves which text: the pet
    // lead follows the tray alone, the footer follows the accessibility switch alone, and the
    // GNOME flag matters only while the switch is off, where it picks the command or the general
    // hint. With the switch on there is no note at all.
    const Case cases[] = {
        {true, false, true, inTray, gnomeHint, K::off, offFooter},
        {true, false, false, inTray, otherHint, K::off, offFooter},
        {false, false, true, onStrip, gnomeHint, K::off, offFooter},
        {false, false, false, onStrip, otherHint, K::off, offFooter},
        {true, true, true, inTray, "", K::ready, onFooter},
        {true, true, false, inTray, "", K::ready, onFooter},
        {false, true, true, onStrip, "", K::ready, onFooter},
        {false, true, false, onStrip, "", K::ready, onFooter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tray " << c.tray << ", accessibility " << c.accessibility << ", GNOME "
                                        << c.gnome);
        PermissionSources sources;
        // The bus and the synthetic keys are held available, which leaves the accessibility switch
        // as the one thing that can turn the reply status from off to ready. The message mode
        // below stays off, so the status stops at ready and does not become on.
        sources.accessibilityBus = [] { return true; };
        sources.syntheticKeys = [] { return true; };
        sources.accessibilityEnabled = [&] { return c.accessibility; };
        sources.realMessage = [] { return false; };
        sources.gnome = [&] { return c.gnome; };
        const PermissionStatus reply = Permissions::read(OnboardingPermission::reply, sources);
        EXPECT_EQ(reply.kind, c.reply);
        EXPECT_EQ(PetScreen::lead(c.tray), c.petLead);
        // The set passed here holds the reply permission, meaning the user has already asked for
        // it. The hint on how to open the switch belongs to that state; before asking, the same
        // off status shows no note, as the permission card cases further down check.
        EXPECT_EQ(PermissionsScreen::note(OnboardingPermission::reply, reply, {OnboardingPermission::reply}, {}),
                  c.replyNote);
        EXPECT_EQ(AgentsPaneModel::replyFooter(true, c.accessibility, true), c.footer);
        // Everything the user can read about replies is joined into one string, so a single search
        // covers the card, its note, the footer and both remarks of the requirement list. The word
        // searched for is the Turkish for a permission given to someone, which would be wrong for
        // a desktop-wide switch.
        const QString said = PermissionsScreen::fixed(OnboardingPermission::reply).explanation + c.replyNote +
                             c.footer + AgentNeedsView::appReply + AgentNeedsView::terminalReply;
        EXPECT_FALSE(said.contains("izni")) << said.toStdString();
    }
}

// --- Agents screen ------------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, AnAgentCardsStateFollowsItsOrderOfRules) {
    // One machine and one expected card. The states are the hooks found for an agent, skipped
    // holds those the user switches off, outcome is the result of an earlier connect, and
    // codexWaiting is the number of Codex hooks awaiting trust. An empty mark means the card draws
    // none.
    struct Case {
        const char* what;
        std::set<Agent> detected;
        std::map<Agent, State> states;
        std::set<Agent> skipped;
        std::optional<HookSetup::Outcome> outcome;
        int codexWaiting;
        Agent agent;
        QString text;
        std::optional<Mark> mark;
        QColor colour;
    };
    const QColor dim = OnboardingPalette::dim(), body = OnboardingPalette::body(),
                 warn = OnboardingPalette::warn(), good = OnboardingPalette::good();
    // The cases pin down which rule wins when several apply. A failure is told while the hooks are
    // not current and gives way once they are; a skipped agent reads as skipped even though its
    // hooks are partial; Grok without hooks of its own follows Claude's choice, so skipping Claude
    // changes Grok's text too.
    const Case cases[] = {
        {"not here", {}, {}, {}, std::nullopt, 0, Agent::codex,
         "Bu bilgisayarda yok\n" + TextStyle::qt(AgentNeed::of(Provider::codex).chats), std::nullopt,
         QColor::fromRgbF(1, 1, 1, 0.85f)},
        {"failed and not current", {Agent::claude}, {}, {}, failed(Agent::claude, "Dosya kilitli."), 0, Agent::claude,
         "Dosya kilitli.", Mark::warning, warn},
        {"a failure gone once current", {Agent::claude}, {{Agent::claude, State::current}}, {},
         failed(Agent::claude, "Dosya kilitli."), 0, Agent::claude, "Bağlı", Mark::check, good},
        {"codex awaiting its trust", {Agent::codex}, {{Agent::codex, State::current}}, {}, std::nullopt, 1, Agent::codex,
         "Codex’te onayını bekliyor", Mark::warning, warn},
        {"grok through claude, current", {Agent::claude, Agent::grok}, {{Agent::grok, State::current}}, {}, std::nullopt,
         0, Agent::grok, "Claude Code üzerinden bağlı", Mark::check, good},
        {"grok riding, claude on", {Agent::claude, Agent::grok}, {}, {}, std::nullopt, 0, Agent::grok,
         "Claude Code ile birlikte bağlanır", std::nullopt, body},
        {"grok riding, claude skipped", {Agent::claude, Agent::grok}, {}, {Agent::claude}, std::nullopt, 0, Agent::grok,
         "Claude Code ile birlikte atlanır", std::nullopt, body},
        {"skipped", {Agent::codex}, {{Agent::codex, State::partial}}, {Agent::codex}, std::nullopt, 0, Agent::codex,
         "Atlanacak", std::nullopt, dim},
        {"partial", {Agent::codex}, {{Agent::codex, State::partial}}, {}, std::nullopt, 0, Agent::codex,
         "Bağlantı eksik, yenilenecek", Mark::refresh, warn},
        {"unreadable", {Agent::codex}, {{Agent::codex, State::unreadable}}, {}, std::nullopt, 0, Agent::codex,
         "Ayar dosyası okunamıyor", Mark::warning, warn},
        {"outdated", {Agent::codex}, {{Agent::codex, State::outdated}}, {}, std::nullopt, 0, Agent::codex,
         "Bağlantı eski konumu gösteriyor", Mark::refresh, warn},
        {"here, no hooks", {Agent::antigravity}, {}, {}, std::nullopt, 0, Agent::antigravity, "Bu bilgisayarda var",
         std::nullopt, body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an empty machine, so neither states nor open requests of the case before
        // reach this one.
        world = {};
        world.detected = c.detected;
        world.states = c.states;
        OnboardingModel& m = model();
        if (c.outcome) {
            // Recorded by a connect made while nothing was hooked; the states come after.
            world.states.clear();
            m.scan();
            m.connect();
            ASSERT_FALSE(world.connects.empty());
            // The callback is moved out before the list is cleared, since clearing destroys the
            // stored one. The case's own states are put in place before the reply runs, so what
            // the model sees after the answer is the failure together with the state the case
            // describes.
            auto reply = std::move(world.connects.back().second);
            world.connects.clear();
            world.states = c.states;
            reply({*c.outcome});
        }
        // Toggling is how a user skips an agent. An agent starts as chosen, so a single toggle per
        // listed agent is enough, and it has to come after the connect above, which would
        // otherwise leave that agent out.
        for (Agent a : c.skipped) m.toggle(a);
        // Zero means the query is left unanswered, not answered with zero. For the waiting case
        // the model must have asked about Codex's trust by itself, because its hooks are current;
        // the answer 1 then turns a connected card into a warning.
        if (c.codexWaiting) {
            ASSERT_FALSE(world.codexQueries.empty());
            world.codexQueries.back()(c.codexWaiting);
        }
        EXPECT_EQ(AgentsScreen::state(m, c.agent), (AgentsScreen::CardState{c.text, c.mark, c.colour}));
    }
}

// Hooks put in place earlier run a program whose way was later found open to others: the cards
// say events arrive (or that they are connected) and that the way is unsafe; the note gives
// the fix.
TEST_F(OnboardingViewsTest, AnUnsafeWayToTheHookProgramIsOnTheCardsWithItsFixInTheNote) {
    // The same two agents with current hooks go into both fakes: the model decides from world
    // whether a card is connected, while check finds the open folder and hears events from
    // setupWorld.
    world.detected = {Agent::claude, Agent::codex};
    world.states = {{Agent::claude, State::current}, {Agent::codex, State::current}};
    setupWorld.detected = world.detected;
    setupWorld.states = world.states;
    const std::string fix = "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/.local. "
                            "İzinlerini daralt: chmod go-w ~/.local";
    setupWorld.unsafeWay = fix;
    check.scan();
    HookEvent prompt;
    prompt.agent = Agent::claude;
    prompt.event = "UserPromptSubmit";
    // An event is heard from Claude and none from Codex. That is the whole difference between the
    // two texts below: events arrive for the first, the second is merely connected, and both add
    // the same warning.
    check.heard(prompt, clock.now());
    OnboardingModel& m = model();
    // Answers the trust query with no hooks waiting. Left open or answered with a higher number,
    // Codex's card could speak of its approval instead of the folder.
    world.codexQueries.back()(0);
    const QColor warn = OnboardingPalette::warn();
    EXPECT_EQ(AgentsScreen::state(m, Agent::claude),
              (AgentsScreen::CardState{"Haber geliyor, ama yolu güvensiz", Mark::warning, warn}));
    EXPECT_EQ(AgentsScreen::state(m, Agent::codex),
              (AgentsScreen::CardState{"Bağlı, ama yolu güvensiz", Mark::warning, warn}));
    EXPECT_EQ(AgentsScreen::note(m), QString::fromStdString(fix));

    // A fix naming several folders takes two lines and pushes the buttons down instead of
    // running into them.
    const std::string longFix = fix + " ~/.local/share ~/.local/share/Pindle ~/.local/share/Pindle/bin ~/.config";
    setupWorld.unsafeWay = longFix;
    // The new text is found by a scan; changing the fake alone would leave the note with the
    // earlier, shorter fix.
    check.scan();
    const OnboardingView::Drawing d = OnboardingView::build(m, {});
    const Layer* note = d.list.layer("note");
    ASSERT_TRUE(note);
    std::vector<double> baselines;
    // Each wrapped line is drawn as a text of its own, so the baselines count the lines, and the
    // last one tells where the note ends.
    for (const PaintOp& op : note->ops)
        if (op.kind == PaintOp::Kind::text) baselines.push_back(op.origin.y());
    ASSERT_EQ(baselines.size(), 2u);
    const auto needs = std::find_if(d.hits.begin(), d.hits.end(), [](const auto& hit) { return hit.id == "needs"; });
    ASSERT_NE(needs, d.hits.end());
    // Compares the top of the first button below with the last baseline. The 4 points leave room
    // for the letters that reach below the baseline, so a button that merely starts under the
    // baseline still fails.
    EXPECT_GT(needs->rect.top(), baselines.back() + 4);

    // Closed again while the step shows: its next look finds it.
    setupWorld.unsafeWay.reset();
    // Entering the step is used here on purpose instead of a scan of check: it shows that the step
    // takes a new look itself, so a folder the user has just closed stops being reported without a
    // restart.
    m.enterStep();
    EXPECT_EQ(AgentsScreen::state(m, Agent::codex).text, "Bağlı");
    EXPECT_EQ(AgentsScreen::note(m), "");
}

// The blocks share one world and run in order, each building its model after changing the machine.
// What tells them apart is when the hooks became current: before the model first looked, which
// needs no advice about new chats, or through a connect made in this step, which does.
TEST_F(OnboardingViewsTest, TheAgentsHeadlineLeadAndNoteSayWhereTheConnectionStands) {
    const QString fresh = "Pindle, ajanın ayar dosyasına küçük bir komut (hook) ekler.\nAldığı bilgi bu bilgisayarda kalır; dosyanın önce yedeği alınır.";
    {
        SCOPED_TRACE("nothing detected");
        OnboardingModel& m = model();
        EXPECT_EQ(AgentsScreen::headline(m), "Ajanlarını bağla.");
        EXPECT_EQ(AgentsScreen::lead(m), "Bu bilgisayarda desteklenen bir ajan bulunamadı.\nBirini kurunca Ayarlar’dan bağlarsın.");
        EXPECT_EQ(AgentsScreen::note(m), "");
        for (Agent a : allAgents) {
            // An agent that is not on this computer is drawn at 0.6. A detected agent that the
            // user skips is fainter than a chosen one but clearer than this, at 0.75, as a later
            // block checks.
            EXPECT_EQ(AgentsScreen::opacity(m, a), 0.6);
            EXPECT_FALSE(m.canToggle(a)) << "no choice marks";
        }
    }
    {
        SCOPED_TRACE("everything current before the step, with codex");
        world.detected = {Agent::claude, Agent::codex};
        world.states = {{Agent::claude, State::current}, {Agent::codex, State::current}};
        OnboardingModel& m = model();
        world.codexQueries.back()(0);
        EXPECT_EQ(AgentsScreen::headline(m), "Ajanların bağlı.");
        EXPECT_EQ(AgentsScreen::lead(m), "Bağlantı hepsinin ayar dosyasında.\nCodex’ten haber gelmiyorsa hook onayını orada kabul et.");
        EXPECT_EQ(AgentsScreen::note(m), "");
        // Drops the answered query, so a later use of back() cannot reach a callback that belongs
        // to this block's model.
        world.codexQueries.clear();
    }
    {
        SCOPED_TRACE("one skipped, the rest connected");
        world.detected = {Agent::claude, Agent::antigravity};
        world.states = {};
        OnboardingModel& m = model();
        m.toggle(Agent::antigravity);
        // The hooks are put in place before the connect is answered, as a real connect would have
        // written them by then. Antigravity stays skipped, so the headline still asks to connect
        // although the only chosen agent is done.
        world.states[Agent::claude] = State::current;
        connectAll({changed(Agent::claude)});
        EXPECT_EQ(AgentsScreen::headline(m), "Ajanlarını bağla.");
        EXPECT_EQ(AgentsScreen::lead(m), fresh);
        EXPECT_EQ(AgentsScreen::opacity(m, Agent::antigravity), 0.75);
        EXPECT_EQ(AgentsScreen::note(m), "Bağlantı yeni açtığın sohbetlerde çalışır.");
    }
    {
        SCOPED_TRACE("all connected now, grok with claude");
        world.detected = {Agent::claude, Agent::grok};
        world.states = {};
        OnboardingModel& m = model();
        // Set after the model was built: the model first saw both agents without hooks, and so
        // counts them as connected now and tells of the backups. Only Claude has an outcome,
        // because Grok comes along with Claude's hooks, yet the note still adds the line on Grok's
        // folder trust.
        world.states = {{Agent::claude, State::current}, {Agent::grok, State::current}};
        connectAll({changed(Agent::claude)});
        EXPECT_EQ(AgentsScreen::headline(m), "Ajanların bağlı.");
        EXPECT_EQ(AgentsScreen::lead(m), "Değişen ayar dosyalarının tarihli yedeği yanlarında duruyor.\nBağlantıyı Ayarlar’dan kaldırabilirsin.");
        EXPECT_EQ(AgentsScreen::note(m), "Bağlantı yeni açtığın sohbetlerde çalışır. Grok klasöre güven sorarsa onayla.");
    }
    {
        SCOPED_TRACE("codex connected, alone and with grok; then awaiting its trust");
        world.detected = {Agent::codex};
        world.states = {};
        OnboardingModel& m = model();
        // The states are left empty here, so the note can only come from the outcome of the
        // connect. It announces the Codex approval and the trial, which are the next screens.
        connectAll({changed(Agent::codex)});
        EXPECT_EQ(AgentsScreen::note(m), "Sırada Codex onayı ve kısa bir deneme var.");
        world.detected = {Agent::codex, Agent::grok};
        // The model has to look again before Grok, added to the machine since, can be part of the
        // next connect. The outcomes are then given with Grok first, and the note still speaks of
        // Codex before Grok.
        m.scan();
        connectAll({changed(Agent::grok), changed(Agent::codex)});
        EXPECT_EQ(AgentsScreen::note(m), "Sırada Codex onayı ve kısa bir deneme var. Grok klasöre güven sorarsa onayla.");
        world.states[Agent::codex] = State::current;
        m.scan();
        // One hook awaiting trust replaces the whole note, Grok's sentence included, and takes the
        // headline back to asking, although both agents were changed successfully a moment ago.
        world.codexQueries.back()(1);
        EXPECT_EQ(AgentsScreen::note(m), "Codex güvenlik için onay istiyor; sonraki ekranda adım adım yapacağız.");
        EXPECT_EQ(AgentsScreen::headline(m), "Ajanlarını bağla.");
    }
}

TEST_F(OnboardingViewsTest, AnAgentWithoutItsToolSaysWhatTheLimitsNeed) {
    world.detected = {Agent::claude};
    // Codex's tool is installed but Claude's is not, and only Claude is detected. So Claude needs
    // the line, Codex does not because its tool is there, and Grok does not because a missing tool
    // says nothing useful about an agent that is absent.
    world.tools = {Agent::codex};
    OnboardingModel& m = model();
    EXPECT_EQ(AgentsScreen::limitLine(m, Agent::claude),
              "Limit için " + TextStyle::qt(AgentNeed::of(Provider::claude).tool) + " gerekir");
    EXPECT_FALSE(AgentsScreen::limitLine(m, Agent::grok)) << "not here: nothing to say";
    EXPECT_FALSE(AgentsScreen::limitLine(m, Agent::codex));
}

// --- Test screen -------------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, TheTestScreenTurnsToSuccessOnceEveryConnectedAgentWasHeard) {
    // Codex is the only connected agent, so a single event is enough to have heard from all of
    // them and to turn the screen.
    setupWorld.detected = {Agent::codex};
    setupWorld.states[Agent::codex] = State::current;
    check.scan();
    EXPECT_EQ(TestScreen::headline(check), "Şimdi deneyelim.");
    EXPECT_EQ(TestScreen::lead(check), "Her ajanda “selam” yaz, satırı yeşile dönsün. Aynı test Ayarlar’da da var.");
    // The trial has to be running before the event comes; the title of the test button shows that
    // it is. The probe is left unanswered, so the success below rests on the event alone.
    check.runTest();
    EXPECT_EQ(TestScreen::testTitle(check), "Deneniyor…");
    HookEvent event;
    event.agent = Agent::codex;
    event.event = "UserPromptSubmit";
    event.sessionID = "s";
    check.heard(event, clock.now());
    EXPECT_EQ(TestScreen::headline(check), "Çalışıyor.");
    EXPECT_EQ(TestScreen::lead(check), "Bağlı ajanların hepsinden haber geldi.");
}

// A lead that needs two lines breaks them about evenly, never with a last word alone; a
// one-line lead stays one line.
TEST_F(OnboardingViewsTest, ALeadBreaksBetweenPhrasesOrWhereItsLinesFill) {
    // The plain wrapping at the lead's size and width, used as the measure. It gives the smallest
    // number of lines, and for a text without a usable phrase end it is also the expected result.
    const auto natural = [](const QString& text) { return TextStyle::wrap(text, 16, TextStyle::regular, 560); };
    const QString unbroken = QStringLiteral(
        "Bu uzun metinde hiç noktalama yok ve satır yalnız sığdığı yere kadar uzar sonra bir sonrakine geçer");
    // The first two leads break after a full stop and after a comma, though more words would fit
    // on the first line. The third has no punctuation and falls back to the plain wrapping, the
    // fourth fits on one line, and the last is a real lead whose own line break must be kept.
    const struct {
        QString text;
        std::vector<QString> lines;
    } cases[] = {
        {QStringLiteral("Her ajanda “selam” yaz, satırı yeşile dönsün. Aynı test Ayarlar’da da var."),
         {QStringLiteral("Her ajanda “selam” yaz, satırı yeşile dönsün."), QStringLiteral("Aynı test Ayarlar’da da var.")}},
        {QStringLiteral("Pindle panelde haber verir ve cevabını ajana iletir, sen de işine kaldığın yerden devam edersin."),
         {QStringLiteral("Pindle panelde haber verir ve cevabını ajana iletir,"),
          QStringLiteral("sen de işine kaldığın yerden devam edersin.")}},
        // No phrase ends where a break would do: the lines fill as far as they can.
        {unbroken, natural(unbroken)},
        {QStringLiteral("Bağlı ajanların hepsinden haber geldi."), {QStringLiteral("Bağlı ajanların hepsinden haber geldi.")}},
        {AgentsScreen::lead(model()), natural(AgentsScreen::lead(model()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Checks the case itself first: breaking at a phrase may not cost an extra line, so an
        // expectation with more lines than the plain wrapping would be wrong.
        ASSERT_EQ(c.lines.size(), natural(c.text).size()) << "as few lines as the width allows";
        const OnboardingLook::Block block = OnboardingLook::lead(c.text, 400, 0);
        std::vector<std::string> lines, expected;
        // One drawing operation is one line, but a line may consist of several runs, so the runs
        // are joined before it is measured and compared. The lines are kept as standard strings so
        // that a failure prints readable text.
        for (const PaintOp& op : block.ops) {
            QString line;
            for (const TextRun& run : op.runs) line += run.text;
            EXPECT_LE(TextStyle::width(line, 16, TextStyle::regular), 560);
            lines.push_back(line.toStdString());
        }
        for (const QString& line : c.lines) expected.push_back(line.toStdString());
        EXPECT_EQ(lines, expected);
    }
}

// --- Setup rows ------------------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, SetupRowButtonsAreTitledByTheirFix) {
    using A = SetupAction;
    // The hooks are optional because an agent may have no known hook state. codexTool tells
    // whether Codex's command is installed; it matters for the approval alone, which goes to the
    // terminal with the tool and to the ChatGPT app without it.
    struct Case {
        A action;
        std::optional<State> hooks;
        bool codexTool;
        std::optional<QString> title;
    };
    // Connecting has two titles: "Bağla" where there are no hooks or their state is unknown, and
    // "Yenile" where partial or outdated ones are repaired. The action none has no title, and
    // callers rely on that empty value to leave the button out.
    const Case cases[] = {
        {A::connect, State::none, true, "Bağla"},         {A::connect, std::nullopt, true, "Bağla"},
        {A::connect, State::partial, true, "Yenile"},     {A::connect, State::outdated, true, "Yenile"},
        {A::approveCodex, State::current, true, "Terminalde onayla"},
        {A::approveCodex, State::current, false, "ChatGPT’yi aç"},
        {A::tryIt, State::current, true, "Aç ve dene"},   {A::retest, State::current, true, "Yeniden dene"},
        {A::login, State::current, true, "Giriş yap"},    {A::install, std::nullopt, true, "Nasıl kurulur?"},
        {A::none, State::current, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(SetupRows::buttonTitle(c.action, c.hooks, c.codexTool), c.title);
    }
}

// The content is a snapshot: rows and texts are taken from check once, and drawing works from that
// copy. The test therefore keeps the first content while it changes and rescans the machine for
// the message above the rows.
TEST_F(OnboardingViewsTest, SetupRowsShowOneRowPerPresentAgentWithItsTwoLinesAndFixes) {
    EXPECT_EQ(SetupRows::content(check, true).empty,
              "Bu bilgisayarda desteklenen bir ajan bulunamadı. Birini kurunca burada görünür.");
    EXPECT_TRUE(SetupRows::content(check, true).rows.empty());

    // Codex is written first here, while the rows must come out with Claude first: their order is
    // that of the hook setup and does not depend on how the agents were found.
    setupWorld.detected = {Agent::codex, Agent::claude};
    setupWorld.states = {{Agent::claude, State::partial}, {Agent::codex, State::current}};
    check.scan();
    check.runTest();
    ASSERT_FALSE(setupWorld.probes.empty());
    // Answers the probe with a failure, which is the test of the link between hook and app.
    // Besides the message above the rows it changes Codex's status line, whose hooks are current
    // but whose events cannot arrive.
    setupWorld.probes.front()(LinkState::failed("Kanca uygulamaya ulaşmıyor."));
    // Taken while the probe's failure stands. The rows checked further down are these, not those
    // of the later scans.
    const SetupRows::Content content = SetupRows::content(check, false);
    EXPECT_FALSE(content.empty);
    EXPECT_EQ(content.linkFailure, "Kanca uygulamaya ulaşmıyor.");
    // A way found unsafe by the scan is the one thing above the rows, probe or not.
    setupWorld.unsafeWay = "Yol güvensiz: chmod go-w ~/.local";
    check.scan();
    EXPECT_EQ(SetupRows::content(check, false).linkFailure, "Yol güvensiz: chmod go-w ~/.local");
    // The folder is closed and scanned again before the rows are compared, since the status and
    // login line are read from check at that moment and would otherwise describe a different
    // machine from the snapshot.
    setupWorld.unsafeWay.reset();
    check.scan();
    ASSERT_EQ(content.rows.size(), 2u);
    EXPECT_EQ(content.rows[0].agent, Agent::claude) << "hook-setup order";
    EXPECT_EQ(content.rows[0].status, check.status(Agent::claude));
    EXPECT_EQ(content.rows[0].login, check.loginLine(Agent::claude));
    EXPECT_EQ(content.rows[1].status.text, "Bağlı, ama haber Pindle’ye ulaşmıyor.");
    // The login line's fix comes before the status line's.
    std::vector<SetupRows::Button> expected;
    // Rebuilds the expected buttons by the same rule: login first, then status, each left out if
    // its action has no title. Claude's hooks are partial, hence the state passed in; the
    // codexTool flag has no bearing on Claude's actions.
    for (SetupAction a : {content.rows[0].login.action, content.rows[0].status.action})
        if (auto title = SetupRows::buttonTitle(a, State::partial, false)) expected.push_back({a, *title});
    EXPECT_EQ(content.rows[0].buttons, expected);
    // Guards the loop above, which would also agree with an empty row: at least the "Yenile"
    // button for the partial hooks has to be among them.
    EXPECT_NE(std::find(expected.begin(), expected.end(), SetupRows::Button{SetupAction::connect, "Yenile"}),
              expected.end());

    // Each button must get one place to press, whichever row it is in. The height has to exceed
    // two icons: at size 13 an icon is 13 * 2.6 = 33.8 points, so two rows need more than 67.6.
    const SetupRows::Drawing drawn = SetupRows::draw(content, 13, true, 0, 0, 800, false);
    EXPECT_EQ(drawn.hits.size(), content.rows[0].buttons.size() + content.rows[1].buttons.size());
    EXPECT_GT(drawn.height, 2 * 13 * 2.6);
}

// The agents' icons are cut to their rounded corners wherever the rows and the list are drawn,
// the onboarding's own frames around them included.
TEST_F(OnboardingViewsTest, AgentIconsAreCutToTheirRoundedCorners) {
    setupWorld.detected = {Agent::claude};
    check.scan();
    const SetupRows::Content content = SetupRows::content(check, false);
    const auto needs = AgentNeedsView::rows([](Provider) { return AgentNeedStatus{}; });
    OnboardingView::Inputs popover;
    popover.popover = OnboardingView::Popover::needs;
    // The layers are held by value because the drawings in the table are temporaries; a reference
    // to their layers would be left dangling once the table is built.
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        std::string icon;
        double side;
        double radius;
    };
    // Side and radius are multiples of the text size, and the two lists use different ones. In the
    // setup rows at size 13 the icon is 33.8 points wide with a radius of 7.8, in the requirement
    // list at size 12 it is 21.6 with a radius of 5.04. The last two cases find the same icons
    // inside the window's own clipping.
    const Case cases[] = {
        {"dark rows", SetupRows::draw(content, 13, true, 0, 0, 800, false).layers, "setup-icon:claude", 13 * 2.6,
         13 * 0.6},
        {"light rows", SetupRows::draw(content, 12, false, 0, 0, 460, false).layers, "setup-icon:claude", 12 * 2.6,
         12 * 0.6},
        {"requirement list", AgentNeedsView::draw(needs, 12, {0, 0}, 540).layers, "need-icon:claude", 12 * 1.8,
         12 * 0.42},
        {"the test screen's scrolling rows", OnboardingView::build(model(Step::test), {}).list.layers,
         "setup-icon:claude", 13 * 2.6, 13 * 0.6},
        {"the requirement popover", OnboardingView::build(model(Step::agents), popover).list.layers,
         "need-icon:claude", 12 * 1.8, 12 * 0.42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = std::find_if(c.layers.begin(), c.layers.end(), [&](const Layer& l) { return l.name == c.icon; });
        ASSERT_NE(found, c.layers.end());
        ASSERT_EQ(found->ops.size(), 1u);
        ASSERT_EQ(found->ops.front().kind, PaintOp::Kind::image);
        const QRectF icon = found->ops.front().rect;
        EXPECT_NEAR(icon.width(), c.side, 1e-9);
        EXPECT_NEAR(icon.height(), c.side, 1e-9);
        ASSERT_TRUE(found->clip);
        // Each corner: cut away outside its arc, kept inside it; a radius a fifth off fails one.
        const QPointF inward[] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        const QPointF corners[] = {icon.topLeft(), icon.topRight(), icon.bottomLeft(), icon.bottomRight()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(found->clip->contains(corners[i] + inward[i] * 0.25 * c.radius)) << i;
            EXPECT_TRUE(found->clip->contains(corners[i] + inward[i] * 0.35 * c.radius)) << i;
        }
        EXPECT_TRUE(found->clip->contains(icon.center()));
        // A point half a point below the middle of the top edge has to stay visible: the clip
        // takes away the corners and not a strip along the sides.
        EXPECT_TRUE(found->clip->contains(QPointF(icon.center().x(), icon.top() + 0.5)));
    }
}

TEST_F(OnboardingViewsTest, SetupLineTonesHaveTheirOwnMarkAndColour) {
    // The expected colours are those for the dark look, as the flag passed below asks. The mark
    // and the text are listed apart since they differ for one tone: a line that is fine has a
    // green mark but ordinary body text.
    struct Case {
        SetupTone tone;
        Mark mark;
        QColor dark;
        QColor darkText;
    };
    const Case cases[] = {
        {SetupTone::ok, Mark::checkCircle, OnboardingPalette::good(), OnboardingPalette::body()},
        {SetupTone::attention, Mark::arrowCircle, OnboardingPalette::warn(), OnboardingPalette::warn()},
        {SetupTone::waiting, Mark::signal, Qt::white, Qt::white},
        {SetupTone::problem, Mark::warning, OnboardingPalette::warn(), OnboardingPalette::warn()},
        {SetupTone::neutral, Mark::dotted, OnboardingPalette::body(), OnboardingPalette::body()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tone));
        EXPECT_EQ(SetupRows::mark(c.tone), c.mark);
        EXPECT_EQ(SetupRows::tint(c.tone, true), c.dark);
        EXPECT_EQ(SetupRows::textColour(c.tone, true), c.darkText);
    }
}

// --- Requirement list ----------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, ARequirementRowShowsCommandsAndOneFixOnlyWhileItsLimitsAreNotRead) {
    using Kind = AgentNeedsView::Line::Kind;
    using Fix = AgentNeedsView::Row::Fix;
    // The labels in order stand for the shape of a row. An empty label is a line too, a remark
    // without a heading, so it has to appear in the expected lists.
    auto labels = [](const AgentNeedsView::Row& row) {
        std::vector<QString> list;
        for (const auto& line : row.lines) list.push_back(line.label);
        return list;
    };
    const AgentNeed& claude = AgentNeed::of(Provider::claude);
    // The status reads, in order: the agent is present, its tool is found, the problem met when
    // reading its limits, and whether the limits are read. Here the tool is missing, so both the
    // install and the login command are shown and the fix leads to the setup page.
    const AgentNeedsView::Row missing = AgentNeedsView::row(claude, {true, false, std::nullopt, false});
    EXPECT_EQ(labels(missing), (std::vector<QString>{"Sohbet", "Limit", "Hesap", "Kurulum", "Giriş", ""}));
    // The tone of a line follows its state: 0 while the limits are not read, 1 once they are, and
    // 2 for a command to copy.
    EXPECT_EQ(missing.lines[1].tone, 0);
    EXPECT_EQ(missing.lines[4], (AgentNeedsView::Line{Kind::command, "Giriş", "claude auth login", 2}));
    EXPECT_EQ(missing.fix, Fix::page);

    // The same status for Codex gives the same commands but no closing remark, which shows that
    // the unlabelled line belongs to Claude's row and not to every missing tool.
    const AgentNeedsView::Row codexMissing =
        AgentNeedsView::row(AgentNeed::of(Provider::codex), {true, false, std::nullopt, false});
    EXPECT_EQ(labels(codexMissing), (std::vector<QString>{"Sohbet", "Limit", "Hesap", "Kurulum", "Giriş"}));
    EXPECT_EQ(codexMissing.lines[3], (AgentNeedsView::Line{Kind::command, "Kurulum", "npm install -g @openai/codex", 2}));

    // With the tool found the install command goes away, and the problem itself takes the place of
    // the limit's value. What is left to fix is the login.
    const AgentNeedsView::Row failing = AgentNeedsView::row(claude, {true, true, "Oturum kapalı", false});
    EXPECT_EQ(labels(failing), (std::vector<QString>{"Sohbet", "Limit", "Hesap", "Giriş", ""}));
    EXPECT_EQ(failing.lines[1].value, "Oturum kapalı");
    EXPECT_EQ(failing.fix, Fix::login);

    // Once the limits are read, the commands and the fix both disappear: the row is down to its
    // three facts.
    const AgentNeedsView::Row read = AgentNeedsView::row(claude, {true, true, std::nullopt, true});
    EXPECT_EQ(labels(read), (std::vector<QString>{"Sohbet", "Limit", "Hesap"}));
    EXPECT_EQ(read.lines[1], (AgentNeedsView::Line{Kind::limit, "Limit", "okunuyor", 1}));
    EXPECT_EQ(read.fix, Fix::none);

    // Only Codex is marked present, which shows two things at once: the status is asked for by
    // provider, and the row at index 1 is the one that belongs to Codex.
    const auto all = AgentNeedsView::rows([](Provider p) {
        return AgentNeedStatus{p == Provider::codex, false, std::nullopt, false};
    });
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].name, "Codex");
    EXPECT_TRUE(all[1].present);
    EXPECT_FALSE(all[0].present);
    const auto drawn = AgentNeedsView::draw(all, 12, {0, 0}, 540);
    const auto copy = std::find_if(drawn.hits.begin(), drawn.hits.end(), [](const auto& h) {
        return h.kind == AgentNeedsView::Hit::Kind::copy && h.provider == Provider::claude && h.command == "claude auth login";
    });
    EXPECT_NE(copy, drawn.hits.end()) << "the login command can be copied";
}

// What the list says agrees with what is on this computer. A row whose tool is found, which says
// the agent is here, tells nothing about installing it; a row whose tool is missing gives its
// install command to copy. The remark under the list speaks of writing straight into a desktop
// app only where an agent's app that takes typed replies is installed.
TEST_F(OnboardingViewsTest, TheRequirementListTellsOnlyWhatHoldsOnThisComputer) {
    for (const AgentNeed& need : AgentNeed::all()) {
        for (const bool tool : {true, false}) {
            SCOPED_TRACE(need.tool + (tool ? " found" : " missing"));
            // Only the tool differs between the two passes. The limits stay unread in both, since
            // a row whose limits are read shows no commands and could not tell the two apart.
            const AgentNeedsView::Row row = AgentNeedsView::row(need, {true, tool, std::nullopt, false});
            EXPECT_TRUE(row.present);
            std::vector<QString> install;
            // Looks through the values of the lines, not the labels, so an install command is
            // found under whatever heading it stands. The list is compared as a whole below, which
            // also catches a command given twice.
            for (const AgentNeedsView::Line& line : row.lines)
                if (line.value.contains(QStringLiteral("install"))) install.push_back(line.value);
            if (tool) {
                EXPECT_TRUE(install.empty()) << install.front().toStdString();
            } else {
                ASSERT_TRUE(need.install);
                EXPECT_EQ(install, std::vector<QString>{TextStyle::qt(*need.install)});
            }
        }
    }

    // Returns the last spoken text of the list. The remark is drawn after the rows, so the last
    // element with the text role is the one wanted; copy buttons have another role and are passed
    // over.
    const auto remark = [](const AgentNeedsView::Status& status) {
        const AgentNeedsView::Drawing drawn = AgentNeedsView::draw(AgentNeedsView::rows(status), 12, {0, 0}, 540);
        DisplayList list;
        list.layers = drawn.layers;
        QString last;
        for (const PlacedElement& e : list.elements())
            if (e.accessible.role == Accessible::Role::text) last = e.accessible.name;
        return last;
    };
    const QString terminal = "Terminaldeki sohbete cevap, yanıt süresi dolmadan hook’la gider.";
    const QString app = "Doğrudan masaüstü uygulamasına yazmak için masaüstünün erişilebilirlik desteği açık olmalı.";
    struct Case {
        const char* what;
        std::optional<Provider> withApp;
        QString said;
    };
    // Without a desktop app that takes replies the remark speaks of the terminal alone. One such
    // app, whichever of the two it is, puts the sentence about the accessibility support in front.
    const Case cases[] = {
        {"no agent's desktop app", std::nullopt, terminal},
        {"Claude's app", Provider::claude, app + " " + terminal},
        {"Codex's app", Provider::codex, app + " " + terminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(remark([&c](Provider provider) {
                      AgentNeedStatus status{true, true, std::nullopt, false};
                      // An empty withApp equals no provider, so the first case leaves the flag off
                      // for every row. In the other cases it is on for exactly one.
                      status.replyApp = c.withApp == provider;
                      return status;
                  }),
                  c.said);
    }
}

// Every label of the list keeps clear of what stands on its line, at every size: its value (or
// the limit line's mark) begins at least 5 points after the label's end, all values in one
// column. The rows are those with the most lines: no tool, so "Kurulum" shows; a label wider
// than the usual column (as a wider face makes "Kurulum") widens the column for all.
TEST_F(OnboardingViewsTest, RequirementLabelsNeverTouchTheirValues) {
    const QString wide = QStringLiteral("Kurulum komutu");
    const QStringList labels = {"Sohbet", "Limit", "Hesap", "Kurulum", "Giriş", wide};
    // No tool gives each row its install line, and with it the longest of the usual labels. The
    // fifth row, added below, is a copy of the first with that label made wider.
    auto rows = AgentNeedsView::rows([](Provider) { return AgentNeedStatus{true, false, std::nullopt, false}; });
    AgentNeedsView::Row widened = rows.front();
    widened.lines[3].label = wide;
    rows.push_back(widened);
    for (const double size : {10.0, 12.0, 13.0, 16.0}) {
        SCOPED_TRACE(size);
        const AgentNeedsView::Drawing drawn = AgentNeedsView::draw(rows, size, {0, 0}, 540);
        const Layer& list = drawn.layers.front();
        int labelsSeen = 0;
        int kurulum = 0;
        std::set<double> valueColumns;
        for (const PaintOp& label : list.ops) {
            // Picks out the labels by their words and by their weight. The weight is needed
            // because a value could consist of the same word; the unlabelled remark is left out
            // because an empty text is not in the list.
            if (label.kind != PaintOp::Kind::text || !labels.contains(label.runs.front().text) ||
                label.runs.front().weight != TextStyle::medium)
                continue;
            ++labelsSeen;
            kurulum += label.runs.front().text == "Kurulum";
            const double labelRight = label.origin.x() + TextStyle::width(label.runs.front().text, size, TextStyle::medium);
            // What else stands on the label's line: texts on its baseline and marks across it.
            double nearest = std::numeric_limits<double>::max();
            // Two distances are kept: the nearest thing of any kind, which must not touch the
            // label, and the nearest text, which shows where the values start. On the limit line
            // these differ, since a mark stands between label and text.
            double nearestText = nearest;
            for (const PaintOp& other : list.ops) {
                if (&other == &label) continue;
                if (other.kind == PaintOp::Kind::text && std::abs(other.origin.y() - label.origin.y()) < 0.01) {
                    nearest = std::min(nearest, other.origin.x());
                    nearestText = std::min(nearestText, other.origin.x());
                }
                const QRectF box = other.path.boundingRect();
                // A shape counts as standing on the line if it crosses the band from the baseline
                // up by one text size. It also has to begin right of the label's start, which
                // leaves out backgrounds that lie behind the whole row.
                if (other.kind != PaintOp::Kind::text && box.top() < label.origin.y() && box.bottom() > label.origin.y() - size &&
                    box.left() > label.origin.x())
                    nearest = std::min(nearest, box.left());
            }
            ASSERT_LT(nearest, std::numeric_limits<double>::max()) << label.runs.front().text.toStdString() << " has no value";
            EXPECT_GE(nearest - labelRight, 5 - 1e-6) << label.runs.front().text.toStdString();
            // The limit line is left out because its text starts after its mark. Rounding to a
            // thousandth keeps tiny differences in the sums from making two columns out of one in
            // the set.
            if (label.runs.front().text != "Limit") valueColumns.insert(std::round(nearestText * 1000) / 1000);
        }
        // Five rows with five known labels each. The count proves that the search above found them
        // all; a filter that matched nothing would let the other checks pass without testing
        // anything.
        EXPECT_EQ(labelsSeen, 5 * 5) << "every row's lines";
        EXPECT_EQ(kurulum, 4);
        // Checks that the made-up label really needs more than the usual column of 4.4 text sizes,
        // 52.8 points at size 12. Otherwise a column that never widens would pass as well.
        EXPECT_GT(TextStyle::width(wide, size, TextStyle::medium), 4.4 * size) << "the wide label is wider than 4.4 sizes";
        EXPECT_EQ(valueColumns.size(), 1u) << "the values start in one column";
        EXPECT_GE(AgentNeedsView::labelColumn(rows, size), 4.4 * size);
    }
}

// The requirement list's buttons each have a layer of their own that their look redraws for
// the pointer's state, and the commands' copy buttons stay apart from each other and from
// the commands.
TEST_F(OnboardingViewsTest, RequirementButtonsAreDrawnByTheirOwnLookAndStayApart) {
    const auto rows = AgentNeedsView::rows([](Provider) { return AgentNeedStatus{true, false, std::nullopt, false}; });
    const AgentNeedsView::Drawing drawn = AgentNeedsView::draw(rows, 12, {0, 0}, 540);
    std::vector<QRectF> copies;
    for (const AgentNeedsView::Hit& hit : drawn.hits) {
        // The index ties a button's place to the layer that shows it. If layers are added or
        // reordered without moving the index, the pointer's state would redraw the wrong one, and
        // the comparison with the look below fails.
        ASSERT_LT(hit.layer, drawn.layers.size());
        ASSERT_TRUE(hit.look);
        // The look called with the default state has to give exactly the layer already drawn, or
        // the button would jump when the pointer first comes over it. The hovered look must
        // differ, or nothing would show the hover.
        EXPECT_EQ(drawn.layers[hit.layer], hit.look({})) << drawn.layers[hit.layer].name;
        OnboardingLook::ButtonState hovered;
        hovered.hover = true;
        EXPECT_NE(hit.look(hovered), hit.look({})) << drawn.layers[hit.layer].name;
        if (hit.kind == AgentNeedsView::Hit::Kind::copy) {
            EXPECT_TRUE(drawn.layers[hit.layer].name.starts_with("need-copy:"));
            copies.push_back(hit.rect);
        } else {
            // A plain button of the small control size.
            EXPECT_EQ(hit.rect.size(), SetupRows::plainSize(hit.kind == AgentNeedsView::Hit::Kind::page
                                                                ? QStringLiteral("Resmî kurulum sayfası")
                                                                : QStringLiteral("Giriş yap")));
        }
    }
    // Four rows with two commands each. The count comes before the pairwise check, which would
    // hold for an empty list too.
    ASSERT_EQ(copies.size(), 4u * 2) << "each row's install and login commands";
    for (std::size_t i = 0; i < copies.size(); ++i)
        for (std::size_t j = i + 1; j < copies.size(); ++j) EXPECT_FALSE(copies[i].intersects(copies[j])) << i << " " << j;
    for (const PaintOp& op : drawn.layers.front().ops) {
        // Fixed-width texts are the commands. Their box is estimated as 11 points up from the
        // baseline, the size they are measured at, and no copy button may reach into it, including
        // those of other rows.
        if (op.kind != PaintOp::Kind::text || !op.runs.front().mono) continue;
        const QRectF text(op.origin.x(), op.origin.y() - 11, TextStyle::width(op.runs.front().text, 11, TextStyle::regular, true), 11);
        for (const QRectF& copy : copies) EXPECT_FALSE(text.intersects(copy)) << op.runs.front().text.toStdString();
    }
}

// --- Permissions screen ----------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, APermissionCardOffersTheControlAndNoteItsStatusCallsFor) {
    using C = PermissionsScreen::Control;
    using K = C::Kind;
    // What a card shows depends on the status and on two things beyond it: whether the user has
    // asked before, and the error of the last try to open at login. An empty title goes with a
    // control that has no button or label text.
    struct Case {
        const char* what;
        P permission;
        PermissionStatus status;
        std::set<P> asked;
        std::optional<std::string> loginError;
        K kind;
        QString title;
        QString note;
    };
    // Asking changes the reply button from "Aç" to "Ayarları aç", because a second press leads to
    // the desktop's settings. The hint of an off status waits for that first press, while the
    // reason of a waiting status is told at once. The login error is shown in front of no other
    // text, and a login waiting for approval turns from a switch into a button.
    const Case cases[] = {
        {"reply off, not asked", P::reply, PermissionStatus::off(), {}, {}, K::button, "Aç", ""},
        {"reply off, asked", P::reply, {PermissionStatus::Kind::off, "Nasıl açılır."}, {P::reply}, {}, K::button,
         "Ayarları aç", "Nasıl açılır."},
        {"reply waiting, not asked", P::reply, PermissionStatus::waiting("Klavye denetimi izni eksik."), {}, {}, K::button,
         "Aç", "Klavye denetimi izni eksik."},
        {"reply waiting, asked", P::reply, PermissionStatus::waiting("Klavye denetimi izni eksik."), {P::reply}, {},
         K::button, "Ayarları aç", "Klavye denetimi izni eksik."},
        {"reply ready", P::reply, PermissionStatus::ready(), {}, {}, K::button, "Aç", ""},
        // Nothing grants the screen or Do Not Disturb here: they never get a button.
        {"screen off, asked", P::screen, PermissionStatus::off(), {P::screen}, {}, K::none, "", ""},
        {"screen off", P::screen, PermissionStatus::off(), {}, {}, K::none, "", ""},
        {"screen on", P::screen, PermissionStatus::on(), {}, {}, K::onLabel, "Açık", ""},
        {"focus unavailable", P::focus, PermissionStatus::unavailable("Okunamıyor."), {}, {}, K::none, "", "Okunamıyor."},
        {"focus waiting", P::focus, PermissionStatus::waiting("Bekliyor."), {}, {}, K::none, "", "Bekliyor."},
        {"focus off", P::focus, PermissionStatus::off(), {}, {}, K::none, "", ""},
        {"focus on", P::focus, PermissionStatus::on(), {}, {}, K::onLabel, "Açık", ""},
        {"login off", P::login, PermissionStatus::off(), {}, {}, K::toggle, "", ""},
        {"login off after a failure", P::login, PermissionStatus::off(), {}, "yazılamadı", K::toggle, "",
         "Açılamadı. yazılamadı"},
        {"login on", P::login, PermissionStatus::on(), {}, {}, K::toggle, "", ""},
        {"login waiting", P::login, PermissionStatus::waiting("Onay bekliyor."), {}, {}, K::button, "Ayarları aç",
         "Onay bekliyor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const C control = PermissionsScreen::control(c.permission, c.status, c.asked);
        EXPECT_EQ(control.kind, c.kind);
        EXPECT_EQ(control.title, c.title);
        // The on flag means something only for a switch, so it is not checked for the other kinds.
        if (c.kind == K::toggle) {
            EXPECT_EQ(control.on, c.status == PermissionStatus::on());
        }
        EXPECT_EQ(PermissionsScreen::note(c.permission, c.status, c.asked, c.loginError), c.note);
    }
    // The visible titles are short and say nothing on their own, so the spoken ones name what is
    // opened. They follow the same step from first press to settings as the title does.
    EXPECT_EQ(PermissionsScreen::control(P::reply, PermissionStatus::off(), {P::reply}).accessible,
              "Masaüstüne cevap için masaüstü ayarlarını aç");
    EXPECT_EQ(PermissionsScreen::control(P::reply, PermissionStatus::off(), {}).accessible,
              "Masaüstüne cevap özelliğini aç");
    EXPECT_EQ(PermissionsScreen::control(P::focus, PermissionStatus::on(), {}).accessible, "Odak açık");
}

// --- Pet screen ----------------------------------------------------------------------------------------

TEST_F(OnboardingViewsTest, APicturesVisibleRowsDecideHowItIsEnlargedAndMovedDown) {
    // Draws a black block on a transparent square of 64 pixels, from firstRow to lastRow
    // inclusive; hence the one added to the height. The columns are fixed, as only the rows
    // matter.
    auto picture = [](int firstRow, int lastRow) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(QRect(20, firstRow, 24, lastRow - firstRow + 1), Qt::black);
        return image;
    };
    struct Case {
        int first, last;
        double scale, drop;
    };
    // Rows 8 to 55 fill 0.75 of the height, so the scale is 0.92 / 0.75 = 1.227 and the drop (0.48
    // - 0.46) / 1.04 = 0.019. Rows 16 to 31 fill 0.25, which would give 3.68 and is held at 1.35;
    // their drop would come from 0.48 and is held at 0.2. A full picture would shrink to 0.92 and
    // rise, and stays at 1 and 0 instead.
    const Case cases[] = {
        {8, 55, 0.92 / 0.75, (0.48 - 0.375 * (0.92 / 0.75)) / 1.04},
        {16, 31, 1.35, 0.2 / 1.04},
        {0, 63, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const auto extent = PetScreen::extent(picture(c.first, c.last));
        ASSERT_TRUE(extent);
        EXPECT_DOUBLE_EQ(extent->first, c.first / 64.0);
        // The end of the extent is the edge after the last visible row, so rows 8 to 55 give 0.125
        // and 0.875 and the difference is the real height.
        EXPECT_DOUBLE_EQ(extent->second, (c.last + 1) / 64.0);
        const PetScreen::Fit fit = PetScreen::fit(extent);
        EXPECT_NEAR(fit.scale, c.scale, 1e-9);
        EXPECT_NEAR(fit.drop, c.drop, 1e-9);
    }
    // Faint on every pixel, so no row counts as visible and there is no extent at all. The fit of
    // a missing extent is the default one, which leaves such a picture as it is.
    QImage faint(64, 64, QImage::Format_ARGB32);
    faint.fill(QColor(0, 0, 0, 40));
    EXPECT_FALSE(PetScreen::extent(faint)) << "alpha 40 counts as invisible";
    EXPECT_EQ(PetScreen::fit(std::nullopt), PetScreen::Fit{});
}

// --- The window's drawing ------------------------------------------------------------------------------

const OnboardingView::Hit* findHit(const OnboardingView::Drawing& d, const std::string& id) {
    for (const auto& h : d.hits)
        if (h.id == id) return &h;
    return nullptr;
}

// Two ways a pack's file may not be what it seems: a pipe and a link that leaves the pack's
// folder. Both must give an empty picture, and the last pack shows that an ordinary file is still
// read.
TEST_F(OnboardingViewsTest, APacksPictureIsReadOnlyFromARegularFileInsideIt) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "fifo");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. A loader
    // that opened it before looking at the file's kind would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo/idle.png").c_str(), 0600), 0);
    EXPECT_TRUE(PetScreen::thumbnail({"fifo", "Boru", dir / "fifo"}).isNull()) << "a FIFO is never opened to wait";
    QImage sheet(64, 32, QImage::Format_ARGB32);
    sheet.fill(Qt::red);
    std::filesystem::create_directories(dir / "outside");
    ASSERT_TRUE(sheet.save(QString::fromStdString((dir / "outside/idle.png").string())));
    std::filesystem::create_directories(dir / "linked");
    // The link points to a picture that can be read, so the refusal is due to where it leads and
    // not to a broken file. The same file is accepted below, when it is read through the pack it
    // lies in.
    std::filesystem::create_symlink(dir / "outside/idle.png", dir / "linked/idle.png");
    EXPECT_TRUE(PetScreen::thumbnail({"linked", "Bağlı", dir / "linked"}).isNull());
    const QImage own = PetScreen::thumbnail({"outside", "Kendi", dir / "outside"});
    // The sheet is 64 by 32 pixels and the picture 32 by 32: a square as high as the sheet is cut
    // out, not the whole strip.
    EXPECT_EQ(own.size(), QSize(32, 32));
}

// Two separate loaders read the same pack, one for the onboarding and one for the settings. Both
// have to convert the colours, or the same pet would look different in the two windows.
TEST_F(OnboardingViewsTest, APacksPictureComesInSRGBInTheOnboardingAndInTheSettings) {
    test::TempDir dir;
    // A sheet stored in Display P3: its colours are not sRGB's numbers.
    const QColor stored = QColor::fromRgbF(0.2f, 0.6f, 0.3f);
    QImage sheet(64, 32, QImage::Format_ARGB32);
    sheet.fill(stored);
    sheet.setColorSpace(QColorSpace::DisplayP3);
    std::filesystem::create_directories(dir / "deep");
    const QString file = QString::fromStdString((dir / "deep/idle.png").string());
    ASSERT_TRUE(sheet.save(file));
    // Checks the ground the test stands on: if saving had dropped the profile, the file would hold
    // plain numbers and there would be nothing left to convert.
    ASSERT_EQ(QImage(file).colorSpace(), QColorSpace(QColorSpace::DisplayP3)) << "the file keeps its profile";
    // The expected colour comes from Qt's own conversion of the sheet. The check after it makes
    // sure the red value moves by more than 10 steps, so a loader that merely relabels the picture
    // cannot come within the tolerance of 1 used below.
    const QColor expected = sheet.convertedToColorSpace(QColorSpace::SRgb).pixelColor(5, 5);
    ASSERT_GT(std::abs(expected.red() - stored.red()), 10) << "a colour that conversion moves";

    const PackInfo pack{"deep", "Derin", dir / "deep"};
    const std::optional<QImage> settingsPicture = PetThumbnail::image(pack);
    ASSERT_TRUE(settingsPicture);
    const QImage onboardingPicture = PetScreen::thumbnail(pack);
    ASSERT_FALSE(onboardingPicture.isNull());
    for (const QImage& picture : {*settingsPicture, onboardingPicture}) {
        EXPECT_EQ(picture.size(), QSize(32, 32));
        EXPECT_EQ(picture.colorSpace(), QColorSpace(QColorSpace::SRgb));
        const QColor shown = picture.pixelColor(5, 5);
        EXPECT_NEAR(shown.red(), expected.red(), 1);
        EXPECT_NEAR(shown.green(), expected.green(), 1);
        EXPECT_NEAR(shown.blue(), expected.blue(), 1);
    }
}

// The window is 920 by 620 points, and the expected places follow from that: the middle at 460, a
// margin of 42 at the sides and one of 34 at the bottom. Hits are looked up again after each new
// drawing, since the earlier pointers end with the drawing they came from.
TEST_F(OnboardingViewsTest, TheBarShowsBackAfterTheWelcomeAndHoldsItsButtonsWhileBusy) {
    OnboardingModel& m = model(Step::welcome);
    OnboardingView::Drawing d = OnboardingView::build(m, {});
    EXPECT_FALSE(findHit(d, "back"));
    ASSERT_TRUE(findHit(d, "primary"));
    EXPECT_NEAR(findHit(d, "primary")->rect.center().x(), 460, 0.5) << "in the middle";
    EXPECT_NEAR(findHit(d, "primary")->rect.bottom(), 620 - 34, 0.5);

    // The agent appears after the model was built, so that the step is entered with it. Going to
    // the step has to look at the machine, otherwise Claude's card would not be enabled below.
    world.detected = {Agent::claude};
    m.go(Step::agents);
    d = OnboardingView::build(m, {});
    ASSERT_TRUE(findHit(d, "back"));
    EXPECT_NEAR(findHit(d, "back")->rect.left(), 42, 0.5);
    ASSERT_TRUE(findHit(d, "secondary"));
    EXPECT_NEAR(findHit(d, "secondary")->rect.right(), 920 - 42, 0.5);
    EXPECT_TRUE(findHit(d, "agent:claude")->enabled);
    EXPECT_FALSE(findHit(d, "agent:codex")->enabled) << "not here: no toggle";

    // The connect this starts is never answered, so the model stays busy for the rest of the test.
    // Back, the main button and the card stay in place but are disabled; the secondary button is
    // gone.
    m.primary();  // connecting
    d = OnboardingView::build(m, {});
    EXPECT_FALSE(findHit(d, "back")->enabled);
    EXPECT_FALSE(findHit(d, "primary")->enabled);
    EXPECT_FALSE(findHit(d, "secondary"));
    EXPECT_FALSE(findHit(d, "agent:claude")->enabled);
    OnboardingView::Inputs hovered;
    // The pointer lies on a button that cannot be pressed. The highlight would be a third
    // operation between the fill and the label, so exactly two show that a busy button does not
    // react, and the fill is faded to 0.6.
    hovered.pointer.hovered = "primary";
    const OnboardingView::Drawing busy = OnboardingView::build(m, hovered);
    const Layer* primary = busy.list.layer("primary");
    ASSERT_TRUE(primary);
    ASSERT_EQ(primary->ops.size(), 2u) << "the fill and the label, no hover highlight";
    EXPECT_EQ(std::get<QColor>(primary->ops[0].brush), PaintOps::withAlpha(OnboardingPalette::accent(), 0.6));
}

// One sideways place for each of the five steps, symmetrical around the third: 40, 18, 0, -18,
// -40. The shift down by 24 after the welcome is not part of the drift, so reduced motion takes
// away the first number and keeps the second.
TEST_F(OnboardingViewsTest, TheBackdropDriftsSidewaysUnlessMotionIsReduced) {
    const double sideways[] = {40, 18, 0, -18, -40};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Step step = static_cast<Step>(i);
        const double down = step == Step::welcome ? 0 : 24;
        EXPECT_EQ(OnboardingView::wallOffset(step, false), QPointF(sideways[i], down));
        EXPECT_EQ(OnboardingView::wallOffset(step, true), QPointF(0, down));
    }
}

TEST_F(OnboardingViewsTest, AnOpenPopoverTakesThePointerBeforeWhatLiesUnderIt) {
    world.detected = {Agent::claude};
    OnboardingModel& m = model(Step::agents);
    OnboardingView::Inputs inputs;
    inputs.popover = OnboardingView::Popover::needs;
    // Gives the popover its data: present, but without a tool, which makes the rows long and gives
    // each a button to the setup page. That button is looked for at the end.
    inputs.needStatus = [](Provider) { return AgentNeedStatus{true, false, std::nullopt, false}; };
    const OnboardingView::Drawing d = OnboardingView::build(m, inputs);
    const OnboardingView::Hit* popover = findHit(d, "popover");
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->rect.width(), 580);
    EXPECT_LE(popover->rect.height(), 500);
    EXPECT_TRUE(QRectF(0, 0, 920, 620).contains(popover->rect));
    EXPECT_EQ(d.list.layers.back().name.rfind("need", 0) == 0 || d.list.layers.back().name == "agent-needs", true)
        << "drawn last, over the bar";
    // The middle of the popover lies over the agents' cards. The topmost hit there has to be one
    // of the popover's own, or a press on the list would toggle an agent behind it.
    const QPointF inside = popover->rect.center();
    ASSERT_TRUE(OnboardingView::hitAt(d, inside));
    EXPECT_TRUE(OnboardingView::hitAt(d, inside)->id.starts_with("popover") ||
                OnboardingView::hitAt(d, inside)->id.starts_with("need-"));
    EXPECT_TRUE(findHit(d, "need-page:claude")) << "no tool: the setup page";
}

// Every line of text a layer draws, joined.
QString textOf(const Layer& layer) {
    QString all;
    for (const PaintOp& op : layer.ops)
        for (const TextRun& run : op.runs) all += run.text + QLatin1Char(' ');
    return all.simplified();
}

// The text is checked by position: each title has to stand after the one before it, so a missing,
// swapped or repeated part shows up as an index that does not grow.
TEST_F(OnboardingViewsTest, TheConnectionPopoverExplainsTheHooksThenWhatCodexAsks) {
    world.detected = {Agent::claude, Agent::codex};
    OnboardingModel& m = model(Step::agents);
    OnboardingView::Inputs inputs;
    inputs.popover = OnboardingView::Popover::facts;
    const OnboardingView::Drawing d = OnboardingView::build(m, inputs);
    const Layer* popover = d.list.layer("popover");
    ASSERT_TRUE(popover);
    ASSERT_TRUE(d.list.layer("popover-facts"));
    // The frame's own texts come first and those of the facts after them, in the order the checks
    // below rely on.
    const QString text = textOf(*popover) + QLatin1Char(' ') + textOf(*d.list.layer("popover-facts"));
    // Looks for the first 40 characters, with white space evened out in the same way as in the
    // joined text. A missing text gives -1, which fails both kinds of comparison used below.
    const auto at = [&](const QString& words) { return text.indexOf(words.simplified().left(40)); };
    ASSERT_GE(at(HookFacts::introduction), 0);
    int last = at(HookFacts::introduction);
    for (const HookFacts::Fact& fact : HookFacts::all()) {
        SCOPED_TRACE(fact.title.toStdString());
        EXPECT_GT(at(fact.title), last) << "in the table's order";
        last = at(fact.title);
        EXPECT_GE(at(fact.text), 0);
    }
    EXPECT_GT(at(AgentsScreen::codexTrust), last) << "the Codex note comes last, under the facts";
    const OnboardingView::Hit* area = findHit(d, "popover");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->rect.width(), 440);
    EXPECT_TRUE(QRectF(0, 0, 920, 620).contains(area->rect));
}

// During a change the old screen is picture only: it is drawn while it fades but leaves no hits,
// so a press in those moments goes to the new screen.
TEST_F(OnboardingViewsTest, AChangeOfStepDrawsBothScreensUntilTheOldHasFaded) {
    world.detected = {Agent::claude};
    OnboardingModel& m = model(Step::test);
    // The motion starts on the old step and is told of the change at time 10, whereas the model is
    // already on the new one. Times are seconds on a clock the test sets itself, so nothing here
    // waits.
    OnboardingMotion motion(Step::agents, {}, 0);
    motion.goTo(Step::test, 10);
    OnboardingView::Inputs inputs;
    inputs.motion = &motion;

    inputs.time = 10.1;
    const OnboardingView::Drawing during = OnboardingView::build(m, inputs);
    const Layer* oldCard = during.list.layer("agent:claude");
    ASSERT_TRUE(oldCard) << "the agents screen still shows";
    EXPECT_GT(oldCard->opacity, 0);
    EXPECT_LT(oldCard->opacity, 1);
    EXPECT_LT(oldCard->transform.dy(), 0) << "moving up as it goes";
    EXPECT_FALSE(findHit(during, "agent:claude")) << "but takes no clicks";
    ASSERT_TRUE(findHit(during, "retest"));
    const auto headlines = during.list.named("headline");
    // The old headline comes first and the new one second, so index 1 is the one that is coming
    // in.
    ASSERT_EQ(headlines.size(), 2u);
    EXPECT_LT(headlines[1]->opacity, 0.5) << "the new headline fades in and waits its turn";
    EXPECT_GT(headlines[1]->transform.dy(), 0) << "below its place";

    // The motion names the moment at which it is done. From there the drawing must equal one made
    // without any motion, layer by layer; a leftover opacity or shift of any size would make the
    // still window differ.
    inputs.time = motion.restsAt();
    const OnboardingView::Drawing rest = OnboardingView::build(m, inputs);
    EXPECT_FALSE(rest.list.layer("agent:claude"));
    OnboardingView::Inputs plain;
    EXPECT_EQ(rest.list.layers, OnboardingView::build(m, plain).list.layers) << "at rest, exactly the still drawing";
}

TEST_F(OnboardingViewsTest, TheBarCrossFadesWithANewPrimaryTitle) {
    world.detected = {Agent::claude};
    OnboardingModel& m = model(Step::agents);
    ASSERT_TRUE(m.secondaryTitle());
    OnboardingMotion motion(Step::agents, {}, 0);
    // A bar without "Geri" and the secondary button, whose title was wider.
    const QString wide = QStringLiteral("Bağlantıları kur ve sonraki adıma geç");
    // Tells the motion what the bar looked like before: its title, no secondary button, no back
    // button. The model's present bar has both buttons, so these two are the ones that fade in.
    motion.barChanged({wide, std::nullopt, false}, 10);
    OnboardingView::Inputs inputs;
    inputs.motion = &motion;

    inputs.time = 10.06;
    const OnboardingView::Drawing during = OnboardingView::build(m, inputs);
    for (const char* coming : {"back", "secondary"}) {
        SCOPED_TRACE(coming);
        ASSERT_TRUE(during.list.layer(coming));
        EXPECT_GT(during.list.layer(coming)->opacity, 0);
        EXPECT_LT(during.list.layer(coming)->opacity, 1);
        EXPECT_TRUE(findHit(during, coming)) << "usable at once";
    }
    const Layer* previous = during.list.layer("primary-previous");
    ASSERT_TRUE(previous);
    // The two titles share one mix: what the new title has gained at this moment, the old one has
    // lost. The expected opacity is taken from the motion so that the test does not repeat its
    // curve.
    EXPECT_NEAR(previous->opacity, 1 - motion.title(10.06).mix, 1e-9);
    const double from = OnboardingLook::primarySize(wide).width();
    const double to = OnboardingLook::primarySize(m.primaryTitle()).width();
    // The check of the width below needs two different ends; with equal widths nothing could lie
    // between them.
    ASSERT_NE(from, to);
    const double width = findHit(during, "primary")->rect.width();
    EXPECT_GT(width, std::min(from, to));
    EXPECT_LT(width, std::max(from, to));

    // By 0.18 seconds after the change everything in the bar has settled: the old title is gone,
    // the back button is fully shown and the main button has exactly the width of its new title.
    inputs.time = 10.18;
    const OnboardingView::Drawing after = OnboardingView::build(m, inputs);
    EXPECT_FALSE(after.list.layer("primary-previous"));
    EXPECT_EQ(after.list.layer("back")->opacity, 1);
    EXPECT_EQ(findHit(after, "primary")->rect.width(), to);
}

TEST_F(OnboardingViewsTest, ThePrimaryButtonsHighlightEasesInWithTheMotion) {
    OnboardingModel& m = model(Step::welcome);
    OnboardingMotion motion(Step::welcome, {}, 0);
    // Tells the motion that the pointer came from nowhere onto the button at time 10. The inputs
    // below name the button as hovered too: the inputs say that there is a highlight, the motion
    // how far it has come.
    motion.hoverChanged(std::nullopt, std::string("primary"), 10);
    OnboardingView::Inputs inputs;
    inputs.motion = &motion;
    inputs.pointer.hovered = "primary";
    // The highlight is the capsule's second fill, white at up to 0.18.
    const auto highlight = [&](double t) {
        inputs.time = t;
        const OnboardingView::Drawing d = OnboardingView::build(m, inputs);
        const Layer* primary = d.list.layer("primary");
        // A button with a highlight has three operations: fill, highlight, label. With fewer there
        // is no highlight yet, which counts as zero instead of reading the label as a fill.
        if (!primary || primary->ops.size() < 3 || primary->ops[1].kind != PaintOp::Kind::fill) return 0.0;
        // The product turns the value into a double where alphaF gives a float, so that both
        // returns of the lambda have one type.
        return std::get<QColor>(primary->ops[1].brush).alphaF() * 1.0;
    };
    // Half of 0.15 s is 0.075 s. A quadratic ease-out has then covered 1 - 0.5 * 0.5 = 0.75 of the
    // way, which gives an opacity of 0.135; even progress would give 0.09 and fail.
    EXPECT_NEAR(highlight(10.075), 0.18 * 0.75, 0.005) << "half way through a 0.15 s ease-out";
    EXPECT_NEAR(highlight(11), 0.18, 0.005);
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

// The rectangle a layer's texts take.
QRectF textBounds(const Layer& layer) {
    QRectF bounds;
    for (const PaintOp& op : layer.ops)
        if (op.kind == PaintOp::Kind::text)
            for (const TextRun& run : op.runs) {
                const TextStyle::Metrics m = TextStyle::metrics(run.size, run.weight);
                const QRectF line(op.origin.x() + run.x, op.origin.y() - m.ascent, TextStyle::width(run.text, run.size, run.weight),
                                  m.lineHeight);
                bounds = bounds.isNull() ? line : bounds.united(line);
            }
    return bounds;
}

// A cut text must still be readable somewhere, so three ways to the full one are checked: the
// tooltip, the hit under the pointer and the spoken label. They have to work for a disabled card
// as well.
TEST_F(OnboardingViewsTest, ACardHoldsALongFailureAndTellsItWholeInItsTipAndLabel) {
    // Longer than a card holds even once it has grown.
    const std::string failure =
        HookSetup::copyFailure(
            std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::permission_denied))) +
        " Klasör: /home/ayse/.local/share/Pindle/bin, sahibi root, izinleri 0755.";
    struct Case {
        const char* what;
        Agent agent;
        bool connecting;  // a second connect is running
        bool toggles;
    };
    // A card that cannot be toggled still tells its whole text.
    for (const Case& c : {Case{"a card that toggles", Agent::claude, false, true},
                          Case{"Grok riding on Claude", Agent::grok, false, false},
                          Case{"while a connect runs", Agent::claude, true, false}}) {
        SCOPED_TRACE(c.what);
        world.detected = {Agent::claude, Agent::grok};
        OnboardingModel& m = model(Step::agents);
        // Both agents fail with the same long text, so Grok's card, which cannot be toggled, has a
        // failure of its own to tell.
        connectAll({failed(Agent::claude, failure), failed(Agent::grok, failure)});
        // Started after the failures were recorded and left unanswered, so the earlier failure is
        // still on the card while the card is locked.
        if (c.connecting) m.connect();
        const QString text = AgentsScreen::state(m, c.agent).text;
        ASSERT_TRUE(text.contains(QStringLiteral("kopyalanamadı"))) << text.toStdString();
        const std::string id = "agent:" + std::string(rawValue(c.agent));
        const OnboardingView::Drawing d = OnboardingView::build(m, {});
        const OnboardingView::Hit* card = findHit(d, id);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->enabled, c.toggles);
        const Layer* layer = d.list.layer(id);
        ASSERT_TRUE(layer);
        EXPECT_TRUE(card->rect.adjusted(0, 0, 0, -8).contains(textBounds(*layer)))
            << "inside the card's border, clear of the note below";
        EXPECT_EQ(card->tip, text) << "the tooltip has the whole text";
        // Two lookups with different rules: shownAt finds a card to show its tooltip even while it
        // is disabled, hitAt finds only what takes a press. Using hitAt for tooltips would hide
        // the text on locked cards.
        const auto shown = OnboardingView::shownAt(d, card->rect.center());
        ASSERT_TRUE(shown) << "the pointer finds the card";
        EXPECT_EQ(shown->tip, text);
        EXPECT_EQ(OnboardingView::hitAt(d, card->rect.center()).has_value(), c.toggles) << "a press only where it toggles";
        bool told = false;
        for (const PlacedElement& e : d.list.elements())
            if (e.accessible.role == Accessible::Role::button && e.accessible.name.contains(text)) told = true;
        EXPECT_TRUE(told) << "the spoken label too";
        // Closes the request opened above with no outcomes, so it does not stay open past this
        // case.
        if (c.connecting) answerConnect({});
    }
}

// Cards grow with a failure as long as it fits the grown height. Past that limit growing would not
// help, so the card goes back to its usual height, shows the start with an ellipsis and leaves the
// whole text to other places.
TEST_F(OnboardingViewsTest, ACardGrowsALineOrTwoForALongFailureBeforeCuttingIt) {
    const std::string copy = HookSetup::copyFailure(
        std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::permission_denied)));
    std::string endless = copy;
    for (int i = 0; i < 40; ++i) endless += " Dosya kilitli.";
    // The line count is that of the failure alone, and cut tells whether its last line ends in an
    // ellipsis. Without the tool the card also has to hold the limit line, so the same failure has
    // less room to start with.
    struct Case {
        const char* what;
        Agent agent;
        bool tool;  // without it, the limit line takes room under the status
        std::string failure;
        std::size_t lines;
        bool cut;
    };
    const Case cases[] = {
        {"one line: the card keeps its height", Agent::claude, true, "Dosya kilitli.", 1, false},
        {"a line more than the card holds", Agent::claude, true, copy, 4, false},
        {"two more, beside the limit line", Agent::codex, false, copy, 4, false},
        // Told whole under the row instead; the card keeps its height and says the start.
        {"longer than the card holds grown", Agent::claude, true, endless, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world = {};
        world.detected = {Agent::claude, Agent::codex};
        // The fresh world has the tools installed, so one is taken away for the case that needs
        // the limit line. The reset above matters here, as it brings back a tool that an earlier
        // case removed.
        if (!c.tool) world.tools.erase(c.agent);
        OnboardingModel& m = model(Step::agents);
        std::vector<HookSetup::Outcome> outcomes;
        // Only the agent under test fails; the others succeed. One long text in the row is then
        // what makes the cards grow.
        for (Agent a : world.detected) outcomes.push_back(a == c.agent ? failed(a, c.failure) : changed(a));
        connectAll(outcomes);
        const OnboardingView::Drawing d = OnboardingView::build(m, {});
        const std::string id = "agent:" + std::string(rawValue(c.agent));
        const OnboardingView::Hit* card = findHit(d, id);
        ASSERT_TRUE(card);
        const Layer* layer = d.list.layer(id);
        ASSERT_TRUE(layer);
        // The failure is recognised by its warning colour, which keeps the agent's name and the
        // limit line out of the count.
        std::vector<QString> lines;
        for (const PaintOp& op : layer->ops)
            if (op.kind == PaintOp::Kind::text && op.runs.front().colour == OnboardingPalette::warn())
                lines.push_back(op.runs.front().text);
        std::vector<std::string> shown;
        for (const QString& line : lines) shown.push_back(line.toStdString());
        EXPECT_EQ(lines.size(), c.lines) << testing::PrintToString(shown);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().endsWith(QStringLiteral("…")), c.cut) << lines.back().toStdString();
        EXPECT_EQ(card->tip.isEmpty(), !c.cut) << "the tooltip tells only a text that was cut";
        EXPECT_TRUE(card->rect.adjusted(0, 0, 0, -8).contains(textBounds(*layer)));
        // Goes through the agents of the hook setup, those that are not detected included, since a
        // single card left at its old height would make the row uneven.
        for (Agent other : HookSetup::agents()) {
            const OnboardingView::Hit* next = findHit(d, "agent:" + std::string(rawValue(other)));
            ASSERT_TRUE(next);
            EXPECT_EQ(next->rect.height(), card->rect.height()) << "the row grows as one";
        }
        if (c.lines == 1) {
            // 196 is the height of a card that has not grown.
            EXPECT_EQ(card->rect.height(), 196);
        }
        const OnboardingView::Hit* pill = findHit(d, "needs");
        const OnboardingView::Hit* primary = findHit(d, "primary");
        ASSERT_TRUE(pill && primary);
        EXPECT_LE(pill->rect.bottom() + 12, primary->rect.top()) << "the buttons under the row stay clear of the bar";
    }
}

// A folder fault names every folder and the command that closes them: more than a card holds,
// even grown. It is told once, whole, under the row, where the command has the row's width.
TEST_F(OnboardingViewsTest, AFailureTheCardsCannotHoldIsToldWholeUnderTheRowOnce) {
    // Uses the real home folder where there is one, because the message shortens paths under it to
    // a tilde and the expected command below is written that way. The fallback keeps the test
    // going where no home is set.
    const std::filesystem::path home = Places::home().value_or("/home/ayse");
    const std::string failure = HookSetup::copyFailure(
        std::filesystem::filesystem_error("refuse", home / ".local", make_error_code(InstallerError::exposedFolder)),
        {home / ".local", home / ".local/share", home / ".local/share/Pindle"});
    world.detected = {Agent::claude, Agent::codex};
    OnboardingModel& m = model(Step::agents);
    // Both cards get the same text. The note must merge them: a second copy would make the joined
    // lines differ from the failure below.
    connectAll({failed(Agent::claude, failure), failed(Agent::codex, failure)});
    const OnboardingView::Drawing d = OnboardingView::build(m, {});
    const Layer* note = d.list.layer("note");
    ASSERT_TRUE(note);
    QStringList lines;
    for (const PaintOp& op : note->ops)
        if (op.kind == PaintOp::Kind::text) lines.push_back(op.runs.front().text);
    EXPECT_GE(lines.size(), 2) << "it wraps";
    // Joining the lines with single spaces has to give back the exact failure. That shows in one
    // step that no word was lost at a break, nothing was cut and the text was not repeated.
    EXPECT_EQ(lines.join(QStringLiteral(" ")).toStdString(), failure) << "whole, and once for both cards";
    // The command has to end up unbroken on the last line, as a user copies it in one piece.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("chmod go-w ~/.local ~/.local/share ~/.local/share/Pindle")))
        << lines.last().toStdString();
    bool told = false;
    for (const PlacedElement& e : d.list.elements())
        told = told || (e.accessible.role == Accessible::Role::text &&
                        e.accessible.name == QString::fromStdString(failure));
    EXPECT_TRUE(told) << "to assistive tools too";
    const OnboardingView::Hit* card = findHit(d, "agent:claude");
    const OnboardingView::Hit* pill = findHit(d, "needs");
    const OnboardingView::Hit* primary = findHit(d, "primary");
    ASSERT_TRUE(card && pill && primary);
    EXPECT_EQ(card->rect.height(), 196) << "the cards keep their height";
    // The checks go down the window: cards, note, buttons under the row, bar. Each has to end
    // before the next begins, with 12 points kept clear above the bar.
    EXPECT_LE(card->rect.bottom(), textBounds(*note).top());
    EXPECT_LE(textBounds(*note).bottom(), pill->rect.top());
    EXPECT_LE(pill->rect.bottom() + 12, primary->rect.top()) << "the buttons under the row stay clear of the bar";
}

// A popover opens upwards from its button, so the room above limits its height, and a list longer
// than that has to scroll. The place is checked against a drawing made with the popover closed.
TEST_F(OnboardingViewsTest, PopoversStayBesideTheirButtonsAndShowThatTheyScroll) {
    world.detected = {Agent::claude, Agent::codex};
    for (const auto& [step, which, button] :
         {std::tuple{Step::agents, OnboardingView::Popover::needs, "needs"}, std::tuple{Step::agents, OnboardingView::Popover::facts, "facts"},
          std::tuple{Step::test, OnboardingView::Popover::needs, "needs"}}) {
        SCOPED_TRACE(std::string(button) + " on step " + std::to_string(static_cast<int>(step)));
        OnboardingModel& m = model(step);
        OnboardingView::Inputs inputs;
        inputs.needStatus = [](Provider) { return AgentNeedStatus{true, false, std::nullopt, false}; };
        // The button and the headline are read from the closed drawing, the popover from a second
        // one. Both drawings stay alive for the whole pass, since the pointers found lead into
        // them.
        const OnboardingView::Drawing closed = OnboardingView::build(m, inputs);
        const OnboardingView::Hit* anchor = findHit(closed, button);
        ASSERT_TRUE(anchor);
        const Layer* headline = closed.list.layer("headline");
        ASSERT_TRUE(headline);
        inputs.popover = which;
        const OnboardingView::Drawing d = OnboardingView::build(m, inputs);
        const OnboardingView::Hit* popover = findHit(d, "popover");
        ASSERT_TRUE(popover);
        EXPECT_TRUE(QRectF(0, 0, 920, 620).contains(popover->rect));
        EXPECT_FALSE(popover->rect.intersects(anchor->rect)) << "its button shows";
        EXPECT_NEAR(popover->rect.bottom(), anchor->rect.top() - OnboardingView::popoverGap, 0.5) << "just above it";
        if (which == OnboardingView::Popover::needs) {
            EXPECT_GE(popover->rect.top(), textBounds(*headline).bottom()) << "the headline shows";
        }
        // The popover's payload carries, as text, how far its content can be scrolled; zero means
        // that everything fits.
        const double reach = std::stod(popover->payload);
        const Layer* frame = d.list.layer("popover");
        ASSERT_TRUE(frame);
        // The scroll bar: two capsules in the frame's right margin, there only while it scrolls.
        int bar = 0;
        // Counts fills that begin within the last 12 points of the frame, where nothing but the
        // scroll bar is drawn. The frame's own background starts at the left and is not counted.
        for (const PaintOp& op : frame->ops)
            if (op.kind == PaintOp::Kind::fill && op.path.boundingRect().left() > popover->rect.right() - 12) ++bar;
        EXPECT_EQ(bar, reach > 0 ? 2 : 0) << reach;
        if (which == OnboardingView::Popover::needs) {
            EXPECT_GT(reach, 0) << "the list is longer than the room";
        }
        // Tab stays among the popover's own buttons.
        for (const OnboardingView::Hit& hit : d.order) EXPECT_EQ(hit.area, "popover") << hit.id;
    }
}

// The card says sounds play on where Do Not Disturb cannot be read only while a sound output is
// there to play them; its fixed line promises neither.
TEST_F(OnboardingViewsTest, TheFocusCardSaysSoundsPlayOnlyWhereTheyCan) {
    EXPECT_FALSE(PermissionsScreen::fixed(P::focus).explanation.contains(QStringLiteral("çalmaya devam eder")));
    struct Case {
        bool readable, output;
        bool playsOn, silent;
    };
    // In order: the focus state can be read, there is a sound output, the note says that sounds
    // play on, the note speaks of the missing output. Without an output the card says so whether
    // or not the state can be read; the promise that sounds play on needs an unreadable state and
    // an output together.
    const Case cases[] = {{false, true, true, false}, {false, false, false, true}, {true, false, false, true},
                          {true, true, false, false}};
    for (const Case& c : cases) {
        PermissionSources sources;
        sources.focusReadable = [&] { return c.readable; };
        sources.soundOutput = [&] { return c.output; };
        // The status goes through the same reading function as in the app, so the test covers the
        // choice of the reason and not just its display.
        const QString note = PermissionsScreen::note(P::focus, Permissions::read(P::focus, sources), {}, std::nullopt);
        SCOPED_TRACE(note.toStdString());
        EXPECT_FALSE(note.contains(QStringLiteral("sessiz kalır"))) << "the desktop layer reports it off: sounds play";
        EXPECT_EQ(note.contains(QStringLiteral("sesleri çalmaya devam eder")), c.playsOn);
        EXPECT_EQ(note.contains(QStringLiteral("Ses çıkışına")), c.silent);
    }
}

// The reply card says what its switch does: a reply is typed into Claude's desktop app (a reply
// to Claude in a terminal, which no longer waits for it, goes to the clipboard). Where that app
// is not installed the card offers no switch that would change nothing: it says the app is not
// here and the reply goes through the hook, whatever the desktop's accessibility.
TEST_F(OnboardingViewsTest, TheReplyCardSaysWhatItsSwitchDoesHere) {
    EXPECT_EQ(PermissionsScreen::fixed(P::reply).explanation,
              "Cevabın Claude’daki sohbete kendi mesajın olarak gider. Terminaldeki Claude’a cevap panoya kopyalanır.");
    // The two flags stand for the installed desktop app and the desktop's accessibility switch.
    // The asked set is there to show that an earlier request does not bring the button back when
    // the app is missing.
    struct Case {
        const char* what;
        bool app, enabled;
        std::set<P> asked;
        PermissionsScreen::Control::Kind control;
        QString note;
    };
    using K = PermissionsScreen::Control::Kind;
    const QString noApp = "Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider.";
    // The first three cases vary everything but the app and must end the same way: no control and
    // the sentence about the hook. With the app there is a button and no note, whether the switch
    // is on or off.
    const Case cases[] = {
        {"no app, accessibility off", false, false, {}, K::none, noApp},
        {"no app, asked before", false, false, {P::reply}, K::none, noApp},
        {"no app, accessibility on", false, true, {}, K::none, noApp},
        {"the app, accessibility off", true, false, {}, K::button, ""},
        {"the app, accessibility on", true, true, {}, K::button, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PermissionSources sources;
        // The one source that the earlier test of the desktops' texts does not set. The bus and
        // the keys are available here too, so a missing button can only come from the missing app.
        sources.claudeApp = [&] { return c.app; };
        sources.accessibilityBus = [] { return true; };
        sources.syntheticKeys = [] { return true; };
        sources.accessibilityEnabled = [&] { return c.enabled; };
        sources.realMessage = [] { return false; };
        const PermissionStatus status = Permissions::read(P::reply, sources);
        EXPECT_EQ(PermissionsScreen::control(P::reply, status, c.asked).kind, c.control);
        EXPECT_EQ(PermissionsScreen::note(P::reply, status, c.asked, std::nullopt), c.note);
    }
}

// The permissions step on the desktops the app meets, its statuses read the way the app reads
// them: each card says what this desktop does, and a button is offered only where pressing it
// can change something (the screen and Do Not Disturb are only read on Linux).
TEST_F(OnboardingViewsTest, ThePermissionsStepSaysWhatThisDesktopDoesWithNoButtonThatCannotAct) {
    // The defaults describe X11 with a compositor and a readable focus state, so a scene names
    // only what is different about its desktop.
    struct Desktop {
        bool wayland = false, composite = true, compositing = true, focusReadable = true;
    };
    // The two notes are optional in a special sense: an empty one does not mean that the note is
    // unchecked but that the card must read as on. The checks below use this in both directions.
    struct Scene {
        const char* what;
        Desktop desktop;
        std::optional<std::string> keyboardOn;  // the card the keyboard's ring is on
        std::optional<QString> screenNote;      // none: the card reads "Açık"
        std::optional<QString> focusNote;
    };
    const QString noCompositor = QStringLiteral("Pencere birleştirici (compositor) çalışmadığı için mesaj gelince efekt oynamıyor.");
    const QString focusUnread = QStringLiteral("Bu masaüstünde Odak durumu okunamıyor; Pindle sesleri çalmaya devam eder.");
    // Three different reasons keep the screen from being captured, and each has its own sentence.
    // Without a compositor no effect plays at all; without the Composite extension or under
    // Wayland a lighter one takes its place. The scenes with the keyboard repeat a desktop to show
    // that the focus ring changes no text.
    const Scene scenes[] = {
        {"nothing on, X11 without a compositor, Do Not Disturb unreadable",
         {.compositing = false, .focusReadable = false}, std::nullopt, noCompositor, focusUnread},
        {"the same, reached with the keyboard", {.compositing = false, .focusReadable = false}, "permission:login",
         noCompositor, focusUnread},
        {"X11 with a compositor, Do Not Disturb readable", {}, std::nullopt, std::nullopt, std::nullopt},
        {"X11 with a compositor, with the keyboard", {}, "permission:reply", std::nullopt, std::nullopt},
        {"a compositor but no Composite extension", {.composite = false}, std::nullopt,
         QStringLiteral("Bu masaüstünde ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar."), std::nullopt},
        {"Wayland, Do Not Disturb unreadable", {.wayland = true, .focusReadable = false}, std::nullopt,
         QStringLiteral("Wayland oturumunda ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar."), focusUnread},
    };
    // Texts of macOS, or of another word for the same switch, that must not be said here.
    const QString untrue[] = {QStringLiteral("Ekran Kaydı"), QStringLiteral("Rahatsız Etme"), QStringLiteral("macOS"),
                              QStringLiteral("sistem bu izinleri"), QStringLiteral("Sistem Ayarları")};
    for (const Scene& c : scenes) {
        SCOPED_TRACE(c.what);
        PermissionSources sources;
        sources.accessibilityBus = [] { return true; };
        sources.accessibilityEnabled = [] { return false; };
        sources.syntheticKeys = [] { return true; };
        sources.realMessage = [] { return false; };
        sources.wayland = [&] { return c.desktop.wayland; };
        // Capturing needs all three conditions: no Wayland session, a running compositor and the
        // extension. The other sources stay separate, because the reason given depends on which
        // condition fails.
        sources.canCapture = [&] { return !c.desktop.wayland && c.desktop.compositing && c.desktop.composite; };
        sources.compositing = [&] { return c.desktop.compositing; };
        sources.focusReadable = [&] { return c.desktop.focusReadable; };
        sources.loginItem = [] { return false; };
        world = {};
        // The statuses are read before the model is built and kept in world, so the whole way from
        // the sources to the card is covered and no status is made up by hand.
        for (P p : allPermissions) world.permissions[p] = Permissions::read(p, sources);
        OnboardingModel& m = model(Step::permissions);
        OnboardingView::Inputs inputs;
        if (c.keyboardOn) inputs.pointer.focused = *c.keyboardOn;
        const OnboardingView::Drawing d = OnboardingView::build(m, inputs);

        std::vector<QString> texts, buttons;
        for (const PlacedElement& e : d.list.elements()) {
            (e.accessible.role == Accessible::Role::button ? buttons : texts).push_back(e.accessible.name);
            for (const QString& word : untrue) EXPECT_FALSE(e.accessible.name.contains(word)) << e.accessible.name.toStdString();
        }
        // Compares whole names, so a sentence that was cut or joined with another does not count
        // as said.
        const auto said = [&](const QString& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
        EXPECT_TRUE(said(QStringLiteral("Hepsi isteğe bağlı. Açmadığın izin yalnız kendi özelliğini kapalı tutar. "
                                        "Yeni sürümü aynı yere kurarsan hepsi olduğu gibi kalır.")));
        EXPECT_TRUE(said(QStringLiteral("Mesaj gelince ekran bükülür. Ekran yakalanamadığında daha hafif bir efekt oynar.")));
        // Works both ways: with a note expected the card must not claim to be on, and without one
        // it must.
        EXPECT_EQ(said(QStringLiteral("Ekran efekti açık")), !c.screenNote);
        if (c.screenNote) {
            EXPECT_TRUE(said(*c.screenNote)) << c.screenNote->toStdString();
        }
        EXPECT_EQ(said(QStringLiteral("Odak açık")), !c.focusNote);
        if (c.focusNote) {
            EXPECT_TRUE(said(*c.focusNote)) << c.focusNote->toStdString();
        }

        // Only the reply card's button and the login switch take a press, by pointer or by Tab.
        for (const auto* hits : {&d.hits, &d.order}) {
            std::set<std::string> cards;
            for (const OnboardingView::Hit& h : *hits)
                if (h.id.starts_with("permission:")) cards.insert(h.id);
            EXPECT_EQ(cards, (std::set<std::string>{"permission:reply", "permission:login"}));
        }
        // Counted instead of merely found: the button may not be announced a second time, for
        // instance by its card.
        EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(),
                                [](const QString& b) { return b == QStringLiteral("Masaüstüne cevap özelliğini aç"); }),
                  1);
        for (const QString& b : buttons)
            EXPECT_FALSE(b.startsWith(QStringLiteral("Ekran efekti")) || b.startsWith(QStringLiteral("Odak")))
                << b.toStdString();
        // Looking at the step must not ask the desktop for anything; a request belongs to a press.
        EXPECT_TRUE(world.requests.empty());
    }
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

// A card grows with its texts: whatever note a desktop gives, every text of a card lies inside
// its border, the cards of a row stay one height, and the grid stays above the button bar.
TEST_F(OnboardingViewsTest, PermissionCardsHoldTheirWholeTexts) {
    using K = PermissionStatus::Kind;
    // A scene lists only the permissions that differ from plain off, so the first one, with an
    // empty list, is the grid without any notes.
    struct Scene {
        const char* what;
        std::map<P, PermissionStatus> statuses;
    };
    const Scene scenes[] = {
        {"nothing granted, no notes", {}},
        {"no accessibility service",
         {{P::reply, PermissionStatus::unavailable("Masaüstünün erişilebilirlik hizmeti çalışmıyor.")}}},
        {"a note on every card",
         {{P::reply, PermissionStatus::unavailable("Masaüstünün erişilebilirlik hizmeti çalışmıyor.")},
          {P::screen, PermissionStatus::unavailable(
                          "Pencere birleştirici (compositor) çalışmadığı için mesaj gelince efekt oynamıyor.")},
          {P::focus,
           PermissionStatus::unavailable("Bu masaüstünde Odak durumu okunamıyor; Pindle sesleri çalmaya devam eder.")},
          {P::login, PermissionStatus::waiting("Girişte açılma için masaüstünün onayı bekleniyor.")}}},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        world = {};
        // Gives each permission a status without a reason first; the loop below then replaces
        // those the scene names. Without this the cards not named would depend on what an empty
        // world holds.
        for (P p : allPermissions) world.permissions[p] = PermissionStatus{K::off, {}};
        for (const auto& [p, status] : scene.statuses) world.permissions[p] = status;
        const OnboardingView::Drawing d = OnboardingView::build(model(Step::permissions), {});

        std::map<P, QRectF> cards;
        for (P p : allPermissions) {
            const Layer* card = d.list.layer("card:" + std::string(rawValue(p)));
            ASSERT_TRUE(card && !card->ops.empty()) << rawValue(p);
            // The first operation of a card's layer is its background, whose outline is the border
            // that the texts are measured against.
            cards[p] = card->ops.front().path.boundingRect();
        }
        for (const PlacedElement& e : d.list.elements()) {
            for (const auto& [p, rect] : cards)
                if (rect.intersects(e.rect)) {
                    EXPECT_TRUE(rect.contains(e.rect))
                        << rawValue(p) << ": \"" << e.accessible.name.toStdString() << "\" reaches "
                        << e.rect.bottom() << ", the card ends at " << rect.bottom();
                }
        }
        // The grid has two rows of two: reply and screen above, focus and login below. A row takes
        // the height of its fuller card, so one long note makes its neighbour grow as well.
        EXPECT_EQ(cards[P::reply].height(), cards[P::screen].height());
        EXPECT_EQ(cards[P::focus].height(), cards[P::login].height());
        // Cards may grow past 132 points but not shrink below it, even without a note.
        EXPECT_GE(cards[P::reply].height(), 132);
        EXPECT_GT(cards[P::focus].top(), cards[P::reply].bottom());
        const auto primary = std::find_if(d.hits.begin(), d.hits.end(),
                                          [](const OnboardingView::Hit& h) { return h.id == "primary"; });
        ASSERT_NE(primary, d.hits.end());
        // The last row is the one that growing cards push towards the bar. With a note on all
        // four, the lower edge still has to stay above the main button.
        EXPECT_LT(cards[P::login].bottom(), primary->rect.top());
    }
}

}  // namespace
}  // namespace pindle
