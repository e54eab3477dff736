// The small pieces the rows and the closed strip are made of: agent counters and spinners,
// agent badges, session subtitles, the reply button, the symbols and the text cut to fit.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "PanelTestSupport.h"
#include "RivirOzid/BackgroundWork.h"
#include "panel/AgentBadge.h"
#include "panel/AgentCounter.h"
#include "panel/ReplyButton.h"
#include "panel/SessionSubtitle.h"
#include "ui/Symbols.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "store/AgentTraits.h"
#include "store/Session.h"

namespace pindle {
namespace {

// Checks the badge pieces by the values they return: layers of paint operations, colours,
// transforms, sizes and strings, so nothing is compared as pixels. The moment to draw is passed in
// as a number, which lets a test look at the middle of an animation without waiting for it. Tables
// of cases feed one set of expectations each, and two helpers boil a list of operations down to
// its kinds or its text. The fixture sets up the widget application before each test body, because
// measuring text in Qt needs one.
struct App {
    App() { test::ensureWidgetApp(); }
};

// Keeps the drawing order, so one comparison covers which operations a layer holds and what is
// painted over what. No operations give an empty list, which is what a counter with nothing to
// count must match.
std::vector<PaintOp::Kind> kinds(const std::vector<PaintOp>& ops) {
    std::vector<PaintOp::Kind> out;
    for (const PaintOp& op : ops) out.push_back(op.kind);
    return out;
}

// Joins the runs of all operations in drawing order; operations without text add nothing.
QString textOf(const std::vector<PaintOp>& ops) {
    QString all;
    for (const PaintOp& op : ops)
        for (const TextRun& run : op.runs) all += run.text;
    return all;
}

// GoogleTest builds a new fixture for each test, so the member's constructor runs again before
// every body.
class BadgeTest : public ::testing::Test {
    App app;
};

// Walks through nobody, working only, waiting only and both. Waiting adds a fill under the ring,
// turns the number black and makes the badge pulse; working adds a last stroke on top, the arc.
TEST_F(BadgeTest, CounterLayersFollowWorkingAndWaiting) {
    using Kind = PaintOp::Kind;
    const QColor orange = SystemColours::orange();
    const struct {
        int working, waiting;
        std::vector<Kind> layers;  // its element, ring fill (waiting), ring, number, arc (working)
        QColor number;
        bool pulses;
    } cases[] = {
        {0, 0, {}, {}, false},
        {2, 0, {Kind::element, Kind::stroke, Kind::text, Kind::stroke}, orange, false},
        {0, 1, {Kind::element, Kind::fill, Kind::stroke, Kind::text}, Qt::black, true},
        {1, 1, {Kind::element, Kind::fill, Kind::stroke, Kind::text, Kind::stroke}, Qt::black, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(AgentCounter::signature(Provider::claude, c.working, c.waiting));
        // At 0.4 s a pulse is half way up; without one the badge keeps its size.
        const Layer l = AgentCounter::layer(Provider::claude, c.working, c.waiting, 0.4, {100, 2});
        EXPECT_EQ(kinds(l.ops), c.layers);
        // The case of zero agents ends here: it has no operations, and the lines below read the
        // first, the last and the text one.
        if (c.layers.empty()) continue;
        const PaintOp& number = *std::find_if(l.ops.begin(), l.ops.end(),
                                              [](const PaintOp& op) { return op.kind == Kind::text; });
        // One number stands for both groups: one working and one waiting show as 2.
        EXPECT_EQ(number.runs[0].text, QString::number(c.working + c.waiting));
        EXPECT_EQ(number.runs[0].colour, c.number);
        EXPECT_EQ(number.runs[0].size, 11);
        EXPECT_EQ(number.runs[0].weight, TextStyle::semibold);
        // Assistive tools read the counter as its tooltip reads.
        EXPECT_EQ(l.ops.front().accessible.name, AgentCounter::helpText(Provider::claude, c.working, c.waiting));
        EXPECT_EQ(l.ops.front().rect, QRectF(0, 0, 20, 20));
        // The layer's transform carries both the place and the pulse, so mapping the 20 × 20 box
        // through it gives the badge as it lands in the strip.
        const QRectF box = l.transform.mapRect(QRectF(0, 0, 20, 20));
        // The pulse climbs from 1 to 1.08 in 0.8 s, so at 0.4 s it is 1.04 and the box is 20.8
        // wide.
        EXPECT_NEAR(box.width(), c.pulses ? 20 * 1.04 : 20, 1e-9);
        // Placed at x = 100, the centre is 110. Growth from the left edge would move it to 110.4.
        EXPECT_NEAR(box.center().x(), 110, 1e-9) << "the pulse grows about the centre";
        if (c.working >= 1) {
            EXPECT_EQ(std::get<QColor>(l.ops.back().brush), QColor(Qt::white));
            EXPECT_EQ(l.ops.back().lineWidth, 2);
        }
    }
}

TEST_F(BadgeTest, CounterHelpTextAndColours) {
    // Both counts are spoken even when one is zero, working first and waiting second.
    EXPECT_EQ(AgentCounter::helpText(Provider::codex, 2, 0), "Codex: 2 çalışıyor, 0 seni bekliyor");
    EXPECT_EQ(AgentCounter::helpText(Provider::grok, 0, 3), "Grok Build: 0 çalışıyor, 3 seni bekliyor");
    // The counter's white is slightly see-through while the spinner's is solid, so the two colour
    // functions can't stand in for each other.
    EXPECT_EQ(AgentCounter::colour(Provider::codex), QColor::fromRgbF(1, 1, 1, 0.95f));
    EXPECT_EQ(AgentSpinner::colour(Provider::codex), QColor(Qt::white));
    EXPECT_EQ(AgentSpinner::colour(Provider::antigravity), QColor::fromRgbF(0.36f, 0.6f, 1.0f));
    EXPECT_EQ(AgentSpinner::colour(Provider::claude), SystemColours::orange());
}

TEST_F(BadgeTest, ArcTurnsOncePerPeriodAndPulseRisesAndFalls) {
    EXPECT_DOUBLE_EQ(AgentCounter::spin(0), 0);
    // A turn takes 1.2 s, so 0.3 s is a quarter of it; the angle runs negative.
    EXPECT_DOUBLE_EQ(AgentCounter::spin(0.3), -90);
    // A full period comes back to 0 rather than going on to -360.
    EXPECT_NEAR(AgentCounter::spin(1.2), 0, 1e-9);
    EXPECT_DOUBLE_EQ(AgentCounter::pulse(0), 1);
    EXPECT_DOUBLE_EQ(AgentCounter::pulse(0.8), 1.08);
    // The way down mirrors the way up: 1.2 s is half way from the peak at 0.8 s to the rest size
    // at 1.6 s.
    EXPECT_NEAR(AgentCounter::pulse(1.2), 1.04, 1e-12);
    EXPECT_NEAR(AgentCounter::pulse(1.6), 1, 1e-12);
}

TEST_F(BadgeTest, SameCountsKeepTheAnimationsAndAChangeRestartsThem) {
    BadgeClock clock;
    EXPECT_EQ(clock.since("codex", AgentCounter::signature(Provider::codex, 1, 0), 10), 10);
    // The signature is unchanged, so the start stays 10 although the time is now 12. The next call
    // has one agent more waiting, and the start moves to 13.
    EXPECT_EQ(clock.since("codex", AgentCounter::signature(Provider::codex, 1, 0), 12), 10);
    EXPECT_EQ(clock.since("codex", AgentCounter::signature(Provider::codex, 1, 1), 13), 13);
    EXPECT_EQ(clock.started("codex"), 13);
    // The predicate names the keys to keep. Answering false for all of them drops the entry, and
    // its start is gone with it.
    clock.retain([](const std::string&) { return false; });
    EXPECT_EQ(clock.started("codex"), std::nullopt);
}

// A missing state is not the same as an idle one: idle gets the done mark, a missing state gets
// none. The closing comparison counts operations, and the waiting mark accounts for exactly two.
TEST_F(BadgeTest, BadgeCornerMarkPerState) {
    using Corner = AgentBadge::Corner;
    const struct {
        std::optional<SessionState> state;
        Corner corner;
    } cases[] = {{SessionState::working, Corner::spinner},   {SessionState::waiting, Corner::waiting},
                 {SessionState::finished, Corner::done},           {SessionState::idle, Corner::done},
                 {SessionState::sending, Corner::done},     {SessionState::delivered, Corner::done},
                 {std::nullopt, Corner::none}};
    for (const auto& c : cases) EXPECT_EQ(AgentBadge::corner(c.state), c.corner) << (c.state ? label(*c.state) : "none");

    // The corner mark sits on the badge's bottom-right corner, in the agent's tint.
    const auto waiting = AgentBadge::ops(Agent::grok, SessionState::waiting, std::nullopt, 0, {10, 10});
    EXPECT_EQ(std::get<QColor>(waiting.back().brush), tint(Agent::grok));
    const QRectF mark = waiting.back().path.boundingRect();
    // The badge starts at 10 and is 26 wide, so its right and bottom edges are at 36.
    EXPECT_NEAR(mark.right(), 36, 0.5);
    EXPECT_NEAR(mark.bottom(), 36, 0.5);
    // Nothing in the corner for an empty state.
    EXPECT_EQ(AgentBadge::ops(Agent::grok, std::nullopt, std::nullopt, 0, {10, 10}).size(),
              AgentBadge::ops(Agent::grok, SessionState::waiting, std::nullopt, 0, {10, 10}).size() - 2);
}

TEST_F(BadgeTest, LauncherHangsOverTheTopLeftCornerAndIsSpoken) {
    const auto own = AgentBadge::ops(Agent::grok, SessionState::finished, std::nullopt, 0, {10, 10});
    const auto launched = AgentBadge::ops(Agent::grok, SessionState::finished, Agent::claude, 0, {10, 10});
    // Stops the test unless the launcher added operations, which also means the list has a last
    // one to read below.
    ASSERT_GT(launched.size(), own.size());
    // The launcher's tile: 11 × 11, 4 left of and above the badge, outlined in black.
    const PaintOp& outline = launched.back();
    EXPECT_EQ(outline.kind, PaintOp::Kind::stroke);
    EXPECT_EQ(outline.lineWidth, 1.2);
    EXPECT_EQ(std::get<QColor>(outline.brush), QColor(Qt::black));
    // These are the bounds of the path alone; the 1.2 line width doesn't widen them.
    EXPECT_EQ(outline.path.boundingRect(), QRectF(6, 6, 11, 11));
    EXPECT_EQ(AgentBadge::spokenLabel(Agent::grok, Agent::claude), "Grok, Claude Code başlattı");
    // The badge, launcher's mark and all, is one picture under that label.
    EXPECT_EQ(launched.front().kind, PaintOp::Kind::element);
    EXPECT_EQ(launched.front().accessible, (Accessible{Accessible::Role::image, "Grok, Claude Code başlattı", {}, true, std::nullopt}));
    EXPECT_EQ(launched.front().rect, QRectF(10, 10, 26, 26));
    EXPECT_EQ(std::count_if(launched.begin(), launched.end(),
                            [](const PaintOp& op) { return op.kind == PaintOp::Kind::element; }),
              1);
    EXPECT_EQ(AgentBadge::spokenLabel(Agent::antigravity, std::nullopt), "Antigravity");
}

// The base of every subtitle case. The last part of the folder path, harita, is the head expected
// wherever no launcher is set.
Session subtitleSession(SessionState state) {
    Session s;
    s.agent = Agent::grok;
    s.sessionID = "g";
    s.cwd = "/home/dev/harita";
    s.state = state;
    return s;
}

TEST_F(BadgeTest, SubtitleHeadAndTail) {
    const Date now{1000000};
    // One running job shared by four cases. Each session gets its own copy, so a case can change
    // its flags without touching the others.
    Session::Interim quietWork{now, {{"j1", "shell", "running", "npm test"}}, true, true};
    struct Case {
        std::string what;
        Session session;
        std::optional<int> minutes;
        QString head, tail;
    };
    std::vector<Case> cases;
    cases.push_back({"plain working", subtitleSession(SessionState::working), std::nullopt, "harita", " · Çalışıyor"});
    cases.push_back({"with age", subtitleSession(SessionState::idle), 7, "harita", " · Dinleniyor · 7 dk"});
    {
        // With a launcher the head names who started the run, and the project moves to the front
        // of the tail.
        Session s = subtitleSession(SessionState::finished);
        s.launcher = AgentLauncher{Agent::claude, "c1"};
        s.launcherProject = "kus-gozlem";
        s.run = true;
        cases.push_back({"run started by Claude", s, std::nullopt, "Claude Code başlattı",
                         " · kus-gozlem · bitti"});
    }
    {
        Session s = subtitleSession(SessionState::finished);
        s.late = true;
        s.interim = quietWork;
        cases.push_back({"late wins over work", s, std::nullopt, "harita", " · geç bildirim"});
    }
    {
        Session s = subtitleSession(SessionState::finished);
        // The expected tail is built with the same label function, so this case checks that the
        // work is chosen over the state word, not how it is worded.
        s.interim = quietWork;
        cases.push_back({"finished with asked work running", s, std::nullopt, "harita",
                         " · " + TextStyle::qt(BackgroundWork::label(quietWork.tasks))});
    }
    {
        Session s = subtitleSession(SessionState::working);
        s.interim = quietWork;
        cases.push_back({"quiet work replaces Çalışıyor", s, std::nullopt, "harita",
                         " · " + TextStyle::qt(BackgroundWork::label(quietWork.tasks))});
    }
    {
        Session s = subtitleSession(SessionState::working);
        s.interim = quietWork;
        // Only this flag differs from the case before, and it alone brings the state word back.
        s.interim->quiet = false;
        cases.push_back({"loud work keeps Çalışıyor", s, std::nullopt, "harita", " · Çalışıyor"});
    }
    for (const Case& c : cases) {
        const SessionSubtitle::Text t = SessionSubtitle::text(c.session, c.minutes, now);
        EXPECT_EQ(t.head, c.head) << c.what;
        EXPECT_EQ(t.tail, c.tail) << c.what;
    }
    // Two styles on one line: the head medium and brighter, the tail regular.
    const auto runs = SessionSubtitle::runs({"harita", " · Bitti"}, 400);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].weight, TextStyle::medium);
    EXPECT_EQ(runs[0].colour, QColor::fromRgbF(1, 1, 1, 0.85f));
    EXPECT_EQ(runs[1].weight, TextStyle::regular);
    EXPECT_EQ(runs[1].colour, QColor::fromRgbF(1, 1, 1, 0.68f));
    // The tail starts where the head ends, so the head must be measured in its own medium weight
    // at size 11.
    EXPECT_DOUBLE_EQ(runs[1].x, TextStyle::width("harita", 11, TextStyle::medium));
}

TEST_F(BadgeTest, ReplyButtonSizes) {
    EXPECT_EQ(ReplyButton::size(true).height(), 26);
    EXPECT_EQ(ReplyButton::size(false).height(), 30);
    // Width is the symbol, a gap of 7 and the label, plus padding on both sides: 11 each when
    // compact, 14 each otherwise.
    const double label = Symbols::side(11) + 7 + TextStyle::width("Yanıtla", 12, TextStyle::semibold);
    EXPECT_DOUBLE_EQ(ReplyButton::size(true).width(), label + 2 * 11);
    const double regular = Symbols::side(12) + 7 + TextStyle::width("Yanıtla", 13, TextStyle::semibold);
    EXPECT_DOUBLE_EQ(ReplyButton::size(false).width(), regular + 2 * 14);

    // Pressed, the label shrinks about the button's centre; the glow stays.
    const QRectF frame(10, 10, ReplyButton::size(true).width(), 26);
    const auto layers = ReplyButton::layers("b", tint(Agent::codex), true, frame, 0.94, {});
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].blur, 12);
    EXPECT_EQ(layers[1].transform.mapRect(frame).width(), frame.width() * 0.94);
    EXPECT_EQ(layers[1].transform.map(frame.center()), frame.center());
    EXPECT_EQ(textOf(layers[1].ops), "Yanıtla");
}

TEST_F(BadgeTest, TextIsCutWithoutBreakingACharacter) {
    const double size = 13;
    // Each family is one visible character made of 11 QChars: four emoji of two each and three
    // joiners. Each accented e is two, a letter and a combining mark.
    const QString family = QStringLiteral("Aile: 👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦 e\u0301e\u0301e\u0301");
    const double full = TextStyle::width(family, size, TextStyle::regular);
    // Text that fits comes back whole, with no ellipsis.
    EXPECT_EQ(TextStyle::elide(family, size, TextStyle::regular, full + 1), family);
    // Any room that holds at least the ellipsis.
    for (double room = TextStyle::width("…", size, TextStyle::regular); room < full; room += 3) {
        const QString cut = TextStyle::elide(family, size, TextStyle::regular, room);
        ASSERT_TRUE(cut.endsWith(QStringLiteral("…")));
        // The ellipsis is a single QChar, so removing one leaves just the kept text.
        const QString head = cut.chopped(1);
        EXPECT_TRUE(family.startsWith(head));
        EXPECT_LE(TextStyle::width(cut, size, TextStyle::regular), room + 0.001);
        // The kept part ends where a character ends: never inside the family of four, never
        // between a letter and its accent.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, family);
        // Positions count QChars from the start, and the kept text is a prefix of the original, so
        // its length is the place of the cut. If nothing is kept, that is 0, itself a boundary.
        finder.setPosition(head.size());
        EXPECT_TRUE(finder.isAtBoundary()) << head.toStdString();
    }
}

}  // namespace
}  // namespace pindle
