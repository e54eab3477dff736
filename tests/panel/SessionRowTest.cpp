// The session row as drawn for its state, and the swipe that drags it aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QLineF>

#include "PanelTestSupport.h"
#include "panel/HorizontalSwipe.h"
#include "panel/SessionRow.h"
#include "RivirOzid/ShownText.h"
#include "ui/TextStyle.h"

namespace pindle {
namespace {

using Phase = HorizontalSwipe::Phase;
using Action = ContentHit::Action;

// The agent's name and the session's ID joined by a colon. The fixture's session() builds just
// that pair, and the layer names below spell it out again, so a change to one needs the others
// changed too.
const std::string rowID = "codex:x1";

// As a member of the fixture it runs its constructor before the test body, so the application that
// Qt needs for fonts is there by the time a row is drawn.
struct App {
    App() { test::ensureWidgetApp(); }
};

// Feeds events one by one; records what the swipe reported.
struct SwipeRun {
    HorizontalSwipe swipe;
    std::vector<double> changes;
    std::vector<double> ends;
    // Both callbacks capture this, so a copied or moved SwipeRun would still write into the
    // vectors of the first. Each test builds its runs in place.
    SwipeRun() {
        swipe.changed = [this](double d) { changes.push_back(d); };
        swipe.ended = [this](double d) { ends.push_back(d); };
    }
    // The defaults describe fingers moving inside the row with no inertia. The result is what
    // handle() returned: true when the swipe took the event, false when it leaves it to others.
    bool feed(double dx, double dy, Phase phase = Phase::changed, Phase momentum = Phase::none,
              bool inside = true) {
        return swipe.handle({dx, dy, phase, momentum, inside});
    }
};

TEST(HorizontalSwipeTest, SidewaysIsTakenAndUpDownPassesThrough) {
    SwipeRun vertical;
    // At 1 across against 6 down the gesture is vertical from its first event, and it stays
    // refused through its end, so no callback runs.
    EXPECT_FALSE(vertical.feed(1, -6, Phase::began));
    EXPECT_FALSE(vertical.feed(2, -8));
    EXPECT_FALSE(vertical.feed(0, 0, Phase::ended));
    EXPECT_TRUE(vertical.changes.empty());

    SwipeRun sideways;
    EXPECT_TRUE(sideways.feed(-6, 1, Phase::began));
    EXPECT_TRUE(sideways.feed(-7, 2));
    // Past 10 sideways the gesture stays taken even when the fingers turn.
    EXPECT_TRUE(sideways.feed(-1, -9));
    // An end event may carry movement of its own: the last -2 is added before the end is reported.
    EXPECT_TRUE(sideways.feed(-2, 0, Phase::ended));
    // What is reported is the running total, not the step: -6, then -6 - 7 = -13, then -14 and
    // -16. The 9 down in the third event adds nothing.
    EXPECT_EQ(sideways.changes, (std::vector<double>{-6, -13, -14, -16}));
    EXPECT_EQ(sideways.ends, std::vector<double>{-16});
    // The total is back at zero after the end, so the next gesture does not start from where this
    // one stopped.
    EXPECT_EQ(sideways.swipe.total(), 0);
}

TEST(HorizontalSwipeTest, TakenGestureHearsItsEndEvenWithoutMovement) {
    SwipeRun run;
    // Four sideways is enough to take the gesture, although it is short of the 10 that holds it
    // against a turn.
    EXPECT_TRUE(run.feed(-4, 0, Phase::began));
    EXPECT_TRUE(run.feed(0, 0, Phase::ended));
    // Without this report a row dragged by -4 would be left standing there, as nothing else tells
    // the receiver that the fingers were lifted.
    EXPECT_EQ(run.ends, std::vector<double>{-4});
}

TEST(HorizontalSwipeTest, MomentumFollowsWhetherTheGestureWasTaken) {
    SwipeRun taken;
    taken.feed(-20, 0, Phase::began);
    taken.feed(0, 0, Phase::ended);
    // Inertia arrives after the fingers' end, with no phase of its own but a momentum phase. It is
    // taken because the gesture before it was; passed on, it would scroll whatever lies around the
    // row.
    EXPECT_TRUE(taken.feed(-5, 0, Phase::none, Phase::began));
    EXPECT_TRUE(taken.feed(-3, 0, Phase::none, Phase::changed));
    EXPECT_TRUE(taken.feed(0, 0, Phase::none, Phase::ended));
    // The inertia ended: the next inertia is not swallowed.
    EXPECT_FALSE(taken.feed(-3, 0, Phase::none, Phase::changed));
    // The two are the fingers' own began and ended events. The end reports a change even with no
    // movement, and the inertia events add none.
    EXPECT_EQ(taken.changes.size(), 2u) << "inertia moves nothing";

    SwipeRun passed;
    passed.feed(0, -20, Phase::began);
    passed.feed(0, 0, Phase::ended);
    // The gesture before was vertical, so its inertia belongs to whoever scrolled with it and must
    // pass through as well.
    EXPECT_FALSE(passed.feed(0, -5, Phase::none, Phase::changed));
}

TEST(HorizontalSwipeTest, DisabledOrOutsideIsLeftAlone) {
    SwipeRun disabled;
    disabled.swipe.enabled = false;
    EXPECT_FALSE(disabled.feed(-30, 0, Phase::began));
    SwipeRun outside;
    // The movement is the same as in the disabled case; here it is the last argument, inside, that
    // turns it away.
    EXPECT_FALSE(outside.feed(-30, 0, Phase::began, Phase::none, false));
    EXPECT_TRUE(disabled.changes.empty());
    EXPECT_TRUE(outside.changes.empty());
}

TEST(HorizontalSwipeTest, WheelEventsWithoutPhasesMakeGestures) {
    WheelGesture wheel;
    EXPECT_FALSE(wheel.running());
    // A plain wheel sends no began or ended, so the phase is worked out from the times alone, in
    // seconds given by the caller.
    EXPECT_EQ(wheel.phaseAt(10.0), Phase::began);
    EXPECT_EQ(wheel.phaseAt(10.05), Phase::changed);
    // The quiet spell of 0.12 counts from the latest event, not from the first: 10.16 is 0.16
    // after the start but 0.11 after 10.05, so the gesture goes on.
    EXPECT_EQ(wheel.phaseAt(10.16), Phase::changed);
    EXPECT_DOUBLE_EQ(wheel.endsAt(), 10.16 + 0.12);
    // A pause longer than the quiet spell starts a new one.
    EXPECT_EQ(wheel.phaseAt(10.3), Phase::began);
    // Finishing by hand overrides the clock: 10.31 comes just 0.01 after the last event and would
    // otherwise have continued that gesture.
    wheel.finish();
    EXPECT_FALSE(wheel.running());
    EXPECT_EQ(wheel.phaseAt(10.31), Phase::began);
}

TEST(HorizontalSwipeTest, WhereTheRowGoesAndRests) {
    // Negative is towards the left. Past -35 the row rests open at -75, and up to there it springs
    // back to 0. Past -100 it is cleared at once, while -100 itself still rests open. The drag
    // follows the fingers down to -110, so -160 is drawn at -110, and a pull to the right does not
    // move the row.
    const struct {
        double total;
        double during;
        std::optional<double> after;  // none: cleared at once
    } cases[] = {{-36, -36, -75}, {-30, -30, 0}, {-35, -35, 0}, {-100, -100, -75},
                 {-101, -101, std::nullopt}, {-160, -110, std::nullopt}, {25, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SessionRow::dragWhileSwiping(c.total), c.during) << c.total;
        EXPECT_EQ(SessionRow::dragAfterSwipe(c.total), c.after) << c.total;
    }
}

class SessionRowTest : public ::testing::Test {
protected:
    // A session updated at this very moment, so its age is 0 minutes unless a test moves updated.
    // The last part of cwd is the folder name the row shows.
    static Session session(SessionState state) {
        Session s;
        s.agent = Agent::codex;
        s.sessionID = "x1";
        s.cwd = "/home/dev/dukkan";
        s.state = state;
        s.title = "Ödeme formu";
        s.updated = now;
        return s;
    }
    // Fields not set here keep their defaults: no hover, no drag, and a width of 496, which the
    // swipe test counts on.
    static SessionRow::Input input(Session s) {
        SessionRow::Input in;
        in.session = std::move(s);
        in.now = now;
        return in;
    }
    // Keeps the order of the hits, so comparing with a list also checks which one lies in front.
    // Hits that do not act are left out.
    static std::vector<Action> actions(const ContentPiece& piece) {
        std::vector<Action> out;
        for (const ContentHit& h : piece.hits)
            if (h.acts()) out.push_back(h.action);
        return out;
    }
    // Joins the runs of the layers with exactly this name, without separators: the title and the
    // line under it run together, and the text of ":reveal" or ":interim:text" is not mixed in.
    static QString text(const ContentPiece& piece, const std::string& layer) {
        QString all;
        for (const Layer& l : piece.layers)
            if (l.name == layer)
                for (const PaintOp& op : l.ops)
                    for (const TextRun& r : op.runs) all += r.text;
        return all;
    }

    // A fixed moment rather than the real clock, so the ages in the expected texts cannot drift.
    static constexpr Date now{700000000};
    App app;
};

TEST_F(SessionRowTest, HoverOffersWhatTheSessionAllows) {
    // Clearing follows canClear, while a reply needs a finished session that is not a run: the two
    // finished rows differ in nothing but run.
    const struct {
        std::string what;
        SessionState state;
        bool canClear;
        bool run;
        std::vector<Action> hovered;  // front first; the row itself last
    } cases[] = {
        {"finished", SessionState::finished, true, false,
         {Act::Clear{rowID}, Act::OpenReply{rowID}, Act::OpenAgentApp{rowID}}},
        {"finished run", SessionState::finished, true, true, {Act::Clear{rowID}, Act::OpenAgentApp{rowID}}},
        {"idle", SessionState::idle, true, false, {Act::Clear{rowID}, Act::OpenAgentApp{rowID}}},
        {"working", SessionState::working, false, false, {Act::OpenAgentApp{rowID}}},
        {"waiting", SessionState::waiting, false, false, {Act::OpenAgentApp{rowID}}},
    };
    for (const auto& c : cases) {
        Session s = session(c.state);
        s.run = c.run;
        SessionRow::Input in = input(s);
        in.canClear = c.canClear;
        // Without the pointer the row offers nothing but itself, whatever the session would allow.
        EXPECT_EQ(actions(SessionRow::draw(in)), std::vector<Action>{Act::OpenAgentApp{rowID}}) << c.what;
        in.hover = true;
        const ContentPiece piece = SessionRow::draw(in);
        EXPECT_EQ(actions(piece), c.hovered) << c.what;
        // Stops here when there is no swipe, as the next line reads the first one. A row that
        // cannot be cleared still has its swipe, switched off.
        ASSERT_EQ(piece.swipes.size(), 1u);
        EXPECT_EQ(piece.swipes[0].enabled, c.canClear) << c.what << ": a row that cannot be cleared ignores swipes";
        EXPECT_EQ(piece.height, 46);
    }
}

TEST_F(SessionRowTest, ReplyButtonGrowsFromItsTrailingEdgeAndFadesWhereItWas) {
    SessionRow::Input in = input(session(SessionState::finished));
    in.canClear = true;
    in.hover = true;
    const std::string name = "row:codex:x1:reply";
    // The pointer leads into the piece's own layers, so the piece has to be kept in a variable for
    // as long as the layer is read.
    const auto find = [&name](const ContentPiece& piece) -> const Layer* {
        for (const Layer& l : piece.layers)
            if (l.name == name) return &l;
        return nullptr;
    };
    // Drawn before replyShown is touched; the button's place here is the resting place that the
    // later frames are measured against.
    const ContentPiece full = SessionRow::draw(in);
    const ContentHit* button = nullptr;
    for (const ContentHit& h : full.hits)
        if (h.is<Act::OpenReply>()) button = &h;
    ASSERT_TRUE(button);
    // QRectF's right() is x plus width, the true edge, so the distances below need no correction
    // by one.
    const QPointF trailing(button->rect.right(), button->rect.center().y());
    const QPointF leading(button->rect.left(), button->rect.center().y());

    // Half way in: half seen, at 0.9 of its size, its trailing edge where it will rest.
    in.replyShown = 0.5;
    const ContentPiece coming = SessionRow::draw(in);
    const Layer* half = find(coming);
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->opacity, 0.5);
    EXPECT_NEAR(QLineF(half->transform.map(trailing), trailing).length(), 0, 1e-9);
    // Scaling about the trailing edge moves the leading one: a button 30 wide would begin 27 left
    // of that edge, not 30.
    EXPECT_NEAR(half->transform.map(leading).x(), trailing.x() - 0.9 * button->rect.width(), 1e-9);

    // The pointer gone: it fades out in the same place and can no longer be pressed.
    in.hover = false;
    // replyShown is still 0.5, so the layer is drawn although hover is off.
    const ContentPiece fading = SessionRow::draw(in);
    const Layer* going = find(fading);
    ASSERT_TRUE(going);
    EXPECT_NEAR(QLineF(going->transform.map(trailing), trailing).length(), 0, 1e-9);
    // Neither the reply nor the clear button can be pressed now; a click on the fading button
    // opens the row instead.
    EXPECT_EQ(actions(fading), std::vector<Action>{Act::OpenAgentApp{rowID}});
    in.replyShown = 0;
    const ContentPiece gone = SessionRow::draw(in);
    EXPECT_FALSE(find(gone));
}

TEST_F(SessionRowTest, SwipedAsideShowsTheRedButtonBehind) {
    SessionRow::Input in = input(session(SessionState::finished));
    in.canClear = true;
    // A short drag draws no button behind at all, not even a narrow one.
    in.drag = -20;
    const ContentPiece barely = SessionRow::draw(in);
    EXPECT_EQ(std::count_if(barely.layers.begin(), barely.layers.end(),
                            [](const Layer& l) { return l.name.ends_with(":reveal"); }),
              0);
    // The offset at which dragAfterSwipe() leaves an open row.
    in.drag = -75;
    const ContentPiece piece = SessionRow::draw(in);
    EXPECT_EQ(text(piece, "row:codex:x1:reveal"), "Temizle");
    const Layer* row = nullptr;
    for (const Layer& l : piece.layers)
        if (l.name == "row:codex:x1") row = &l;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->transform.dx(), -75);
    // The red button is 72 × 38 at the trailing edge, and clears.
    const ContentHit& reveal = piece.hits.back();
    EXPECT_EQ(reveal.action, Action{Act::Clear{rowID}});
    // The button starts at 496 - 72 = 424 and the moved row ends at 496 - 75 = 421, so the two
    // stand 3 apart and do not overlap. Vertically 4 + 38 + 4 fills the height of 46.
    EXPECT_EQ(reveal.rect, QRectF(496 - 72, 4, 72, 38));
    // The row's own hit moved with it.
    const auto open = std::find_if(piece.hits.begin(), piece.hits.end(),
                                   [](const ContentHit& h) { return h.is<Act::OpenAgentApp>(); });
    EXPECT_EQ(open->rect, QRectF(-75, 0, 496, 46));
}

TEST_F(SessionRowTest, TitleSubtitleAndHelp) {
    Session untitled = session(SessionState::idle);
    untitled.title.clear();
    untitled.updated = Date{now.seconds + 300};  // a clock step: updated "in the future"
    const ContentPiece piece = SessionRow::draw(input(untitled));
    // The first "dukkan" is the folder standing in for the missing title, the second begins the
    // line below. An age of -5 minutes is held at 0.
    EXPECT_EQ(text(piece, "row:codex:x1"), "dukkandukkan · Dinleniyor · 0 dk");
    EXPECT_EQ(SessionRow::ageMinutes(untitled, now), 0);
    Session old = session(SessionState::finished);
    // 479 seconds are 7 whole minutes; the age is rounded down, so the last second before the
    // eighth still counts as 7.
    old.updated = Date{now.seconds - 7 * 60 - 59};
    EXPECT_EQ(SessionRow::ageMinutes(old, now), 7);

    Session run = session(SessionState::finished);
    run.run = true;
    run.launcher = AgentLauncher{Agent::codex, "c0"};
    EXPECT_EQ(SessionRow::help(run), "Yalnız bilgi. Yanıt, Codex sohbetine gider; tıkla, orası açılsın.");
    // With no launcher known, the help falls back to a general word in place of the agent's name.
    run.launcher.reset();
    EXPECT_EQ(SessionRow::help(run), "Yalnız bilgi. Yanıt, başlatan sohbetine gider; tıkla, orası açılsın.");
    EXPECT_EQ(SessionRow::help(session(SessionState::finished)), "");
    // The session is finished, yet being a run is enough to withhold the reply.
    EXPECT_FALSE(SessionRow::offersReply(run));

    // A long title is cut to the room left of the buttons, and its whole text is its help.
    Session wordy = session(SessionState::finished);
    wordy.title = std::string(40, 'x') + " " + std::string(40, 'y');
    SessionRow::Input in = input(wordy);
    const ContentPiece cut = SessionRow::draw(in);
    EXPECT_TRUE(text(cut, "row:codex:x1").contains(QStringLiteral("…")));
    // The hit carrying the title's help has no action, which is how it is told from the row's own.
    const auto title = std::find_if(cut.hits.begin(), cut.hits.end(),
                                    [](const ContentHit& h) { return h.is<Act::None>(); });
    EXPECT_EQ(title->help, TextStyle::qt(wordy.title));
}

// A title that draws nothing names the row no better than none: the folder's name stands in,
// and a folder whose name draws nothing gives way to the one holding it.
TEST_F(SessionRowTest, ATitleThatDrawsNothingGivesWayToTheFoldersName) {
    // The folder cases end in a name that draws nothing, so the search climbs one level to
    // "dukkan". In the last case U+2801 draws a dot, so the title stays and the blank U+2800
    // beside it is marked instead of dropped.
    const struct {
        std::string title;
        std::string cwd;
        QString shown;
    } cases[] = {
        {"", "/home/dev/dukkan", "dukkan"},
        {"\u200B", "/home/dev/dukkan", "dukkan"},
        {"\u200D\u200C\uFEFF", "/home/dev/dukkan", "dukkan"},
        {"\u2066\u2069 ", "/home/dev/dukkan", "dukkan"},
        {"\u2800", "/home/dev/dukkan", "dukkan"},
        {"\u3164\uFFA0\u2800", "/home/dev/dukkan", "dukkan"},
        {"\u2800", "/home/dev/dukkan/\u2800", "dukkan"},
        {"", "/home/dev/dukkan/\u115F\u1160", "dukkan"},
        // A title that draws something keeps its unseen characters, marked.
        {"Ödeme\u200Bformu", "/home/dev/dukkan", "Ödeme\u27EAU+200B\u27EBformu"},
        {"\u2800\u2801", "/home/dev/dukkan", "\u27EAU+2800\u27EB\u2801"},
    };
    for (const auto& c : cases) {
        Session s = session(SessionState::finished);
        s.title = c.title;
        s.cwd = c.cwd;
        EXPECT_EQ(SessionRow::title(s), c.shown) << c.title << " in " << c.cwd;
    }
}

// A folder or title of the agent's cannot turn the row around: overrides, directional marks and
// escapes are shown as marks where they stand, and right-to-left names isolated from the words
// after them.
TEST_F(SessionRowTest, OutsideNamesCannotReorderTheRow) {
    // The first-strong isolate and the mark that closes it. In the cases below they are expected
    // around the right-to-left folder alone.
    const QString fsi = QStringLiteral("\u2068");
    const QString pdi = QStringLiteral("\u2069");
    struct Row {
        std::string title;
        std::string cwd;
        QString shown;
    };
    // Without a title the folder appears twice, and both places must be marked. Neighbouring
    // characters share one pair of brackets, as U+200F and ESC do, while the printable "]0;x"
    // after them stays and U+0007 gets its own pair.
    for (const Row& r : {Row{"", "/home/dev/proj\u202egpj.exe",
                             QStringLiteral("proj\u27EAU+202E\u27EBgpj.exeproj\u27EAU+202E\u27EBgpj.exe · Dinleniyor · 0 dk")},
                         Row{"Fix\u202etxt.exe\u200f\x1b]0;x\x07", "/home/dev/dukkan",
                             QStringLiteral("Fix\u27EAU+202E\u27EBtxt.exe\u27EAU+200F ESC\u27EB]0;x\u27EAU+0007\u27EB"
                                            "dukkan · Dinleniyor · 0 dk")},
                         Row{"Başlık", "/home/dev/\u05e4\u05e8\u05d5\u05d9\u05e7\u05d8",
                             QStringLiteral("Başlık") + fsi + QStringLiteral("\u05e4\u05e8\u05d5\u05d9\u05e7\u05d8") + pdi +
                                 " · Dinleniyor · 0 dk"}}) {
        Session s = session(SessionState::idle);
        s.title = r.title;
        s.cwd = r.cwd;
        EXPECT_EQ(text(SessionRow::draw(input(s)), "row:codex:x1"), r.shown) << r.cwd;
    }
}

// A row of long fields is drawn at every frame: drawn again as it was, it measures next to
// nothing and shows the same; whatever changed, in the title, the folder or the room, shows.
TEST_F(SessionRowTest, ARowOfLongFieldsDrawnAgainMeasuresLittleAndShowsWhatChanged) {
    // The limit counts bytes, not letters. Both fillers take two bytes in UTF-8, so the title's 9
    // bytes of "Başlık " grow by 1996 letters to 4001.
    const auto longText = [](const std::string& head, const std::string& filler) {
        std::string text = head;
        while (text.size() < 4000) text += filler;
        return text;
    };
    Session s = session(SessionState::idle);
    s.title = longText("Başlık ", "\u015F");
    s.cwd = "/home/dev/" + longText("klasör\u202e", "\u05e4");
    // Returns the help by value, so it stays valid after the piece is gone.
    const auto helpOf = [](const ContentPiece& piece) {
        return std::find_if(piece.hits.begin(), piece.hits.end(), [](const ContentHit& h) { return h.is<Act::None>(); })
            ->help;
    };
    const ContentPiece first = SessionRow::draw(input(s));
    // The counter runs on across draws, so it is read after the first one: the cost of measuring
    // the fields for the first time must not count here.
    const std::uint64_t before = TextStyle::measuredUnits();
    const ContentPiece again = SessionRow::draw(input(s));
    EXPECT_LT(TextStyle::measuredUnits() - before, 200u);
    EXPECT_EQ(text(again, "row:codex:x1"), text(first, "row:codex:x1"));
    EXPECT_EQ(helpOf(again), helpOf(first));

    struct Change {
        const char* what;
        std::function<void(Session&, SessionRow::Input&)> change;
        bool shownChanges;
    };
    // Offsets are in bytes. The filler starts at 9, so 3001 is the start of a letter and two bytes
    // remove it whole. In the folder, 10 bytes of "/home/dev/" and 3 of "kla" give 13. The edit
    // past the cut is the one that must not show in the row.
    const std::vector<Change> changes = {
        {"the title's start", [](Session& c, SessionRow::Input&) { c.title.replace(0, 6, "Konu: "); }, true},
        {"the title past its cut", [](Session& c, SessionRow::Input&) { c.title.replace(3001, 2, "x"); }, false},
        {"the folder's start", [](Session& c, SessionRow::Input&) { c.cwd = "/home/dev/yeni" + c.cwd.substr(13); }, true},
        {"the room", [](Session&, SessionRow::Input& in) { in.width = 300; }, true},
    };
    for (const Change& c : changes) {
        Session changed = s;
        SessionRow::Input in = input(changed);
        // The change is made to the copy inside the input, so the checks below read in.session and
        // not changed.
        c.change(in.session, in);
        const ContentPiece drawn = SessionRow::draw(in);
        EXPECT_EQ(text(drawn, "row:codex:x1") != text(first, "row:codex:x1"), c.shownChanges) << c.what;
        // Drawn from scratch, the row shows the same.
        EXPECT_EQ(SessionRow::title(in.session), TextStyle::qt(ShownText::name(in.session.title))) << c.what;
        // The help holds the whole title, so it must follow the edit past the cut too, where the
        // drawn text stays the same.
        EXPECT_EQ(helpOf(drawn), TextStyle::qt(ShownText::name(in.session.title))) << c.what;
    }
}

TEST_F(SessionRowTest, InterimMessageUnfoldsUnderTheRow) {
    Session busy = session(SessionState::working);
    busy.message = "Testler koşuyor; bitince özet yazacağım.";
    busy.interim = Session::Interim{now, {}, false, false};
    SessionRow::Input in = input(busy);
    ContentPiece folded = SessionRow::draw(in);
    // The button for the message is offered without hover, and the folded row keeps its plain
    // height.
    EXPECT_EQ(actions(folded), (std::vector<Action>{Act::TogglePeek{rowID}, Act::OpenAgentApp{rowID}}));
    EXPECT_EQ(folded.height, 46);
    in.interimShown = true;
    in.interimReveal = 1;
    const ContentPiece open = SessionRow::draw(in);
    EXPECT_EQ(text(open, "row:codex:x1:interim:text"), TextStyle::qt(busy.message));
    const double line = TextStyle::metrics(12.5, TextStyle::regular).lineHeight;
    // The message fits on one line here, so the box adds that line's height plus 16 and 6.
    EXPECT_DOUBLE_EQ(open.height, 46 + line + 16 + 6);
    // Half way through unfolding, half the box's room.
    in.interimReveal = 0.5;
    EXPECT_DOUBLE_EQ(SessionRow::draw(in).height, 46 + (line + 16 + 6) / 2);

    // A long message scrolls within 92.
    in.interimReveal = 1;
    // Two thousand letters without a space still have to wrap; the text's room stops at 92, making
    // the row 46 + 92 + 16 + 6 = 160 high, and the rest is reached by scrolling.
    in.session.message = std::string(2000, 'a');
    const ContentPiece tall = SessionRow::draw(in);
    EXPECT_DOUBLE_EQ(tall.height, 46 + 92 + 16 + 6);
    ASSERT_EQ(tall.scrolls.size(), 1u);
    EXPECT_EQ(tall.scrolls[0].key, "interim:codex:x1");
    EXPECT_GT(tall.scrolls[0].maxOffset, 0);

    // Finished sessions keep no interim button.
    busy.state = SessionState::finished;
    // The message and the interim are both still set; the state alone takes the button away.
    EXPECT_FALSE(SessionRow::hasInterim(busy));
}

TEST_F(SessionRowTest, WorkingBadgeSpinsInPlace) {
    SessionRow::Input in = input(session(SessionState::working));
    const ContentPiece still = SessionRow::draw(in);
    ASSERT_EQ(still.moving.size(), 1u);
    // The badge's square is centred in the row, 10 + 26 + 10 = 46. The moving area may be larger
    // than the square but must cover it.
    EXPECT_TRUE(still.moving[0].contains(QRectF(8, 10, 26, 26)));
    EXPECT_TRUE(SessionRow::draw(input(session(SessionState::finished))).moving.empty());
}

}  // namespace
}  // namespace pindle
