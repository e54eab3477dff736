// The open content's pieces coming and going: rows of both lists, the sparkle, an unfolding
// interim message and a hovered row's "Yanıtla", each followed at a time the test sets; the
// other cards kept near the window; and every card and row in reach however many sessions work.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "RivirOzid/DecisionOutput.h"
#include "decisions/DecisionCard.h"
#include "panel/ContentHold.h"
#include "panel/NotchFrame.h"
#include "panel/OpenContent.h"
#include "panel/PanelPicture.h"
#include "panel/ReplyCard.h"
#include "panel/SessionRow.h"

namespace pindle {
namespace {

struct App {
    App() { test::ensureWidgetApp(); }
};

constexpr Date now{700000000};
constexpr double t0 = 1000;

Session session(std::string id, SessionState state, double minutesAgo = 0) {
    Session s;
    s.agent = Agent::codex;
    s.sessionID = std::move(id);
    s.cwd = "/home/dev/dukkan";
    s.state = state;
    s.title = "Ödeme formu";
    s.message = "Testler koşuyor; bitince özet yazacağım.";
    s.updated = now - minutesAgo * 60;
    return s;
}

ContentReading reading(std::vector<Session> sessions) {
    ContentReading r;
    r.sessions = std::move(sessions);
    r.now = now;
    for (const Session& s : r.sessions) r.clearable.insert(s.id());
    return r;
}

const Layer* find(const ContentPiece& piece, const std::string& name) {
    for (const Layer& l : piece.layers)
        if (l.name == name) return &l;
    return nullptr;
}

std::optional<QRectF> swipeOf(const ContentPiece& piece, const std::string& id) {
    for (const SwipeTarget& target : piece.swipes)
        if (target.id == id) return target.rect;
    return std::nullopt;
}

// The panel's own card drawing, as the view hands it to the content.
ContentPiece replyCard(const Session& card, double width, double) {
    ReplyCard::Input in;
    in.card = &card;
    in.width = width;
    in.now = now;
    return ReplyCard::draw(in);
}

ContentPiece drawn(const ContentReading& r, const ContentState& state, double t) {
    OpenContent::Frame f;
    f.t = t;
    return OpenContent::build(r, state, f).piece;
}

// Each piece followed from one reading to the next at t0: part way in (or out) a moment
// later, and fully in (or gone) once the state rests, when nothing moves any more.
TEST(OpenContentTransitionTest, PiecesComeAndGoOverTime) {
    App app;
    const Session finished = session("f1", SessionState::finished, 3);
    const Session working = session("w1", SessionState::working);
    Session busy = session("b1", SessionState::working);
    busy.interim = Session::Interim{now, {}, false, false};
    const struct Case {
        std::string what;
        ContentReading before, after;
        std::string layer;
        bool comes;
        std::function<void(ContentState&)> touch = {};  // what the pointer does at t0
        std::function<void(const Layer&)> midway = {};  // what else shows part way
    } cases[] = {
        {"a working row comes", reading({}), reading({working}), "row:codex:w1", true},
        {"a working row goes in place", reading({working}), reading({}), "row:codex:w1", false, {},
         [](const Layer& l) { EXPECT_EQ(l.transform.dx(), 0); }},
        {"another row comes", reading({}), reading({finished}), "row:codex:f1", true},
        {"another row goes towards the leading edge", reading({finished}), reading({}), "row:codex:f1", false, {},
         [](const Layer& l) { EXPECT_LT(l.transform.dx(), -10); }},
        {"the sparkle after a clear", reading({finished}),
         [&] {
             ContentReading r = reading({finished});
             r.sparkle = true;
             return r;
         }(),
         "sparkle", true},
        {"the sparkle fades", [&] {
             ContentReading r = reading({finished});
             r.sparkle = true;
             return r;
         }(),
         reading({finished}), "sparkle", false},
        {"an interim message unfolds", reading({busy}),
         [&] {
             ContentReading r = reading({busy});
             r.peek = busy.id();
             return r;
         }(),
         "row:codex:b1:interim", true},
        {"an interim message folds", [&] {
             ContentReading r = reading({busy});
             r.peek = busy.id();
             return r;
         }(),
         reading({busy}), "row:codex:b1:interim", false},
        {"the hovered row's reply button", reading({finished}), reading({finished}), "row:codex:f1:reply", true,
         [](ContentState& s) { s.hovered = "codex:f1"; },
         [](const Layer& l) {
             // It grows from 0.8 about its trailing edge.
             EXPECT_GT(l.transform.m11(), SessionRow::replyButtonFrom);
             EXPECT_LT(l.transform.m11(), 1);
         }},
        {"the reply button after the pointer left", reading({finished}), reading({finished}),
         "row:codex:f1:reply", false, [](ContentState& s) { s.hovered.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentState state;
        // Leaving cases start from what was there, at rest.
        if (c.layer.ends_with(":reply") && !c.comes) state.hovered = "codex:f1";
        state.follow(c.before, t0 - 5, false);
        if (c.touch) c.touch(state);
        state.follow(c.after, t0, true);
        EXPECT_GT(state.restsAt(), t0 + 0.05) << "something moves";

        const double mid = t0 + 0.1;
        state.follow(c.after, mid, true);
        const ContentPiece half = drawn(c.after, state, mid);
        const Layer* l = find(half, c.layer);
        ASSERT_TRUE(l) << "part way, the piece is drawn";
        EXPECT_GT(l->opacity, 0.05);
        EXPECT_LT(l->opacity, 0.95);
        if (c.midway) c.midway(*l);

        const double end = state.restsAt();
        EXPECT_LT(end, t0 + 3);
        state.follow(c.after, end, true);
        EXPECT_LE(state.restsAt(), end) << "at rest nothing moves";
        const ContentPiece done = drawn(c.after, state, end);
        const Layer* last = find(done, c.layer);
        if (c.comes) {
            ASSERT_TRUE(last);
            EXPECT_EQ(last->opacity, 1);
            EXPECT_NEAR(last->transform.dx(), 0, 1e-9) << "in its place";
            EXPECT_NEAR(last->transform.m11(), 1, 1e-9) << "at its full size";
        } else {
            EXPECT_FALSE(last) << "the piece is gone";
        }
    }
}

// The measured content takes every piece at its end, so the panel's height aims at once for
// where the content comes to rest.
TEST(OpenContentTransitionTest, MeasuringTakesThePiecesAtTheirEnd) {
    App app;
    ContentState state;
    const ContentReading before = reading({session("f1", SessionState::finished)});
    const ContentReading after = reading({session("f1", SessionState::finished), session("f2", SessionState::finished, 1)});
    state.follow(before, t0 - 5, false);
    state.follow(after, t0, true);
    OpenContent::Frame f;
    f.t = t0 + 0.05;
    const double moving = OpenContent::build(after, state, f).piece.height;
    f.settled = true;
    const double settled = OpenContent::build(after, state, f).piece.height;
    EXPECT_LT(moving, settled);
    f.settled = false;
    f.t = t0 + 3;
    EXPECT_EQ(OpenContent::build(after, state, f).piece.height, settled);

    // A card whose reply row is leaving is measured without it.
    Session sent = session("c1", SessionState::sending);
    sent.sentText = "devam et";
    ContentReading card = reading({sent});
    card.others = {sent};
    ReplyCard::State rows;
    rows.followReplyRows({{sent.id(), true}}, t0 - 5, true);
    rows.followReplyRows({{sent.id(), false}}, t0, true);
    const CardDrawer drawer = [&rows](const Session& c, double width, double t) {
        ReplyCard::Input in;
        in.card = &c;
        in.width = width;
        in.now = now;
        in.replyRowShown = rows.replyRows.at(c.id()).value(t);
        return ReplyCard::draw(in);
    };
    f.t = t0 + 0.1;
    const double leaving = OpenContent::build(card, state, f, drawer).piece.height;
    f.settled = true;
    const double measured = OpenContent::build(card, state, f, drawer).piece.height;
    EXPECT_LT(measured, leaving);
    f.settled = false;
    f.t = t0 + 3;
    EXPECT_EQ(OpenContent::build(card, state, f, drawer).piece.height, measured);
}

// "Hepsini temizle" lets the rows go one after another: each waits for its turn, then fades
// over the length the store gave.
TEST(OpenContentTransitionTest, RowsClearedTogetherLeaveInTurn) {
    App app;
    const ContentReading before = reading({session("f1", SessionState::finished, 1), session("f2", SessionState::finished, 2)});
    ContentState state;
    state.follow(before, t0 - 5, false);
    state.announceLeave("codex:f1", 0, 0.35);
    state.announceLeave("codex:f2", 0.08, 0.35);
    const ContentReading after = reading({});
    state.follow(after, t0, true);
    const auto opacity = [&](const std::string& id, double t) {
        const ContentPiece piece = drawn(after, state, t);
        const Layer* l = find(piece, "row:codex:" + id);
        return l ? l->opacity : 0.0;
    };
    EXPECT_LT(opacity("f1", t0 + 0.05), 1);
    EXPECT_EQ(opacity("f2", t0 + 0.05), 1) << "still waiting for its turn";
    EXPECT_GT(opacity("f2", t0 + 0.2), 0.05);
    EXPECT_GT(opacity("f2", t0 + 0.2), opacity("f1", t0 + 0.2)) << "the later one is less far gone";
    const double end = state.restsAt();
    EXPECT_DOUBLE_EQ(end, t0 + 0.08 + 0.35);
    state.follow(after, end, true);
    EXPECT_EQ(opacity("f1", end), 0);
    EXPECT_EQ(opacity("f2", end), 0);
    EXPECT_TRUE(state.rows.empty());
}

// What was scrolled and seen of a card's or a row's areas goes with it: an answered long request
// leaves no entry behind, while the areas of what stays, and the lists' own, keep theirs.
TEST(OpenContentTransitionTest, ScrollsAndWhatWasSeenGoWithTheirCardOrRow) {
    App app;
    Session asked = session("p1", SessionState::waiting);
    asked.kind = Session::Kind::decision;
    asked.decisionEvent = "PermissionRequest";
    asked.request = "R1";
    const Session busy = session("w1", SessionState::working);
    ContentReading before = reading({asked, busy});
    before.others = {asked};
    const std::string code = DecisionCard::codeScrollKey(asked.id()),
                      questions = DecisionCard::questionsScrollKey(asked.id()), interim = "interim:" + busy.id();
    ContentState state;
    state.follow(before, t0 - 5, false);
    state.scrolls = {{code, 300}, {questions, 20}, {interim, 10}, {"cards", 40}, {"rows", 5}};
    state.read.drawn(t0 - 5, {{code, {0, 110}, 900}});
    const auto kept = [&] {
        std::vector<std::string> keys;
        for (const auto& [key, offset] : state.scrolls) keys.push_back(key);
        for (const std::string& key : state.read.keys()) keys.push_back("seen " + key);
        return keys;
    };
    state.follow(before, t0, true);
    EXPECT_EQ(kept(), (std::vector<std::string>{"cards", code, interim, questions, "rows", "seen " + code}));

    // Answered: the session works on, its card gone.
    Session answered = busy;
    answered.sessionID = "p1";
    state.follow(reading({answered, busy}), t0 + 1, true);
    EXPECT_EQ(kept(), (std::vector<std::string>{"cards", interim, "rows"}));
    // The row that scrolled its message goes too, once it has faded out.
    state.follow(reading({answered}), t0 + 2, true);
    EXPECT_EQ(kept(), (std::vector<std::string>{"cards", interim, "rows"})) << "while it fades";
    state.follow(reading({answered}), t0 + 10, true);
    EXPECT_EQ(kept(), (std::vector<std::string>{"cards", "rows"}));
}

// While the panel opens, each other card fades in a step after the one above it, coming
// down 6 units into place; once open, or while closing, they are all there.
TEST(OpenContentTransitionTest, OtherCardsCascadeInWhileThePanelOpens) {
    App app;
    Session first = session("c1", SessionState::finished), second = session("c2", SessionState::finished, 1);
    ContentReading r = reading({first, second});
    r.others = {first, second};
    const CardDrawer drawer = replyCard;
    PanelMotion motion(100);
    motion.setOpen(true, false, 24, t0);
    ContentState state;
    state.follow(r, t0, true);
    const auto at = [&](double t) {
        OpenContent::Frame f;
        f.t = t;
        f.motion = &motion;
        return OpenContent::build(r, state, f, drawer).piece;
    };
    const ContentPiece rested = at(t0 + 3);
    const ContentPiece opening = at(t0 + 0.2);
    const std::string back1 = "card:codex:c1:back", back2 = "card:codex:c2:back";
    const double alpha = motion.contentAlpha(t0 + 0.2, 0);
    const double l = motion.contentAlpha(t0 + 0.2, 0.06) / alpha;
    ASSERT_GT(l, 0.05);
    ASSERT_LT(l, 0.95);
    EXPECT_DOUBLE_EQ(find(opening, back1)->opacity, 1);
    EXPECT_DOUBLE_EQ(find(opening, back2)->opacity, l);
    EXPECT_DOUBLE_EQ(find(opening, back1)->transform.dy(), find(rested, back1)->transform.dy());
    EXPECT_NEAR(find(opening, back2)->transform.dy(), find(rested, back2)->transform.dy() - (1 - l) * 6, 1e-9);
    EXPECT_EQ(find(rested, back2)->opacity, 1);

    // Closing: no cascade, the content fades as a whole.
    motion.setOpen(false, false, 24, t0 + 3);
    EXPECT_EQ(find(at(t0 + 3.05), back2)->opacity, 1);
}

// Of hundreds of other cards only those in or near the window are kept, wherever it is
// scrolled, and the scroll still reaches the last of them.
TEST(OpenContentTest, OnlyTheCardsNearTheWindowAreKept) {
    App app;
    const auto built = [](int count, double scroll) {
        std::vector<Session> list;
        for (int i = 0; i < count; ++i) list.push_back(session("c" + std::to_string(i), SessionState::finished, i));
        ContentReading r = reading(list);
        r.others = list;
        ContentState state;
        state.follow(r, t0, false);
        state.scrolls["cards"] = scroll;
        OpenContent::Frame f;
        f.t = t0;
        return OpenContent::build(r, state, f, replyCard).piece;
    };
    const auto backs = [](const ContentPiece& piece) {
        return std::count_if(piece.layers.begin(), piece.layers.end(),
                             [](const Layer& l) { return l.name.ends_with(":back"); });
    };
    const auto reach = [](const ContentPiece& piece) {
        for (const ScrollArea& area : piece.scrolls)
            if (area.key == "cards") return area.maxOffset;
        return 0.0;
    };
    const ContentPiece few = built(40, 0), many = built(200, 0);
    EXPECT_GT(backs(few), 2);
    EXPECT_EQ(backs(many), backs(few));
    EXPECT_LT(backs(many), 40);
    EXPECT_TRUE(find(many, "card:codex:c0:back"));
    EXPECT_GT(reach(many), 4.5 * reach(few));

    const ContentPiece end = built(200, 1e9);
    EXPECT_TRUE(find(end, "card:codex:c199:back"));
    EXPECT_FALSE(find(end, "card:codex:c0:back"));
    EXPECT_EQ(backs(end), backs(many));
}


// A drawer that keeps the cards' heights draws only the cards near the window once it has
// drawn each, and learns the others a few a build: no build draws hundreds of cards, and once
// every card is learned the content is the same as with every card drawn, wherever the list is
// scrolled. While a card has come under a resting pointer, the cards as far as the panel's room
// are drawn at once: the room it needs to show whole is never a guess.
TEST(OpenContentTest, CardsOfKnownHeightAreDrawnOnlyNearTheWindow) {
    App app;
    std::vector<Session> list;
    for (int i = 0; i < 200; ++i) {
        list.push_back(session("c" + std::to_string(i), SessionState::finished, i));
        // Cards of two heights: a guess can't come out right.
        if (i % 5 == 0)
            for (int line = 0; line < 4; ++line) list.back().message += "\nBir satır daha: derleme, testler, özet.";
    }
    ContentReading r = reading(list);
    r.others = list;
    ContentState state;
    state.follow(r, t0, false);
    ReplyCard::State kept;
    int draws = 0;
    const CardDrawer knowing(
        [&](const Session& card, double width, double) {
            ++draws;
            ReplyCard::Input in;
            in.card = &card;
            in.width = width;
            in.now = now;
            return ReplyCard::drawKept(in, kept, 1);
        },
        [&](const Session& card, double width, double) {
            return ReplyCard::keptHeight(
                card, ReplyCard::measure(card.id(), width, ReplyCard::minReplyHeight, std::nullopt, {}), kept, 1);
        });
    OpenContent::Frame f;
    f.t = t0;
    f.room = 8000;

    int builds = 0, most = 0;
    for (bool guessed = true; guessed && builds < 200; ++builds) {
        draws = 0;
        guessed = OpenContent::build(r, state, f, knowing).cardsGuessed;
        most = std::max(most, draws);
    }
    // Each build learns a few; none draws more than the window's cards and those few.
    EXPECT_GT(builds, 1);
    EXPECT_LE(builds, 200 / static_cast<int>(OpenContent::cardsLearnedPerBuild) + 1);
    EXPECT_LT(most, 60);
    EXPECT_EQ(kept.heights.size(), 200u);
    for (const double scroll : {0.0, 3000.0, 1e9}) {
        SCOPED_TRACE(scroll);
        state.scrolls["cards"] = scroll;
        draws = 0;
        const OpenContent::Drawing d = OpenContent::build(r, state, f, knowing);
        EXPECT_FALSE(d.cardsGuessed);
        EXPECT_GT(draws, 0);
        EXPECT_LT(draws, 40);
        EXPECT_TRUE(test::samePiece(d.piece, OpenContent::build(r, state, f, replyCard).piece));
    }

    // A card that came far below the window, with no height known yet.
    state.scrolls.clear();
    r.arrived = {list[60].id()};
    kept.heights.keepOnly({});
    const double whole = OpenContent::build(r, state, f, replyCard).cardsWhole;
    ASSERT_GT(whole, OpenContent::cardsMaxHeight * 4);
    ASSERT_LT(whole, f.room);
    const OpenContent::Drawing first = OpenContent::build(r, state, f, knowing);
    EXPECT_TRUE(first.cardsGuessed);
    EXPECT_EQ(first.cardsWhole, whole);
}

// However many sessions work, the content fits what the open panel shows below its header: a
// waiting card shows with its buttons, and each list's scroll (the working rows, the cards, the
// other rows) brings its last row or card whole into its area. The working rows give up room
// first; only the rows in or near a window are drawn.
TEST(OpenContentTest, EveryCardAndRowIsInReachOfTheOpenPanel) {
    App app;
    NotchFrame frame;
    frame.mode = PetBox::PanelMode::full;
    frame.time = t0;
    frame.header = 88;
    const PanelMotion motion;
    const OpenContent::Frame f = PanelPicture::contentFrame(frame, motion, false);
    const double room = PetBox::openMaxHeight - 88 - 12;  // the panel at its tallest, its header and padding

    const struct Case {
        int working, cards, other;
    } cases[] = {{40, 1, 0}, {200, 1, 0}, {40, 5, 10}, {200, 5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.working) + " working, " + std::to_string(c.cards) + " cards, " +
                     std::to_string(c.other) + " other rows");
        std::vector<Session> sessions;
        for (int i = 0; i < c.working; ++i) sessions.push_back(session("w" + std::to_string(i), SessionState::working, i));
        std::vector<Session> cards;
        for (int i = 0; i < c.cards; ++i) {
            Session card = session("p" + std::to_string(i), SessionState::waiting, i);
            card.kind = Session::Kind::decision;
            card.decisionEvent = "PermissionRequest";
            card.request = "R" + std::to_string(i);
            card.toolName = "Bash";
            card.toolInput = R"({"command":"npm test -- --watch=false"})";
            cards.push_back(card);
        }
        for (int i = 0; i < c.other; ++i) {
            Session done = session("f" + std::to_string(i), SessionState::finished, 30 + i);
            done.dismissed = true;
            sessions.push_back(done);
        }
        sessions.insert(sessions.end(), cards.begin(), cards.end());
        ContentReading r = reading(sessions);
        r.others = cards;
        ContentState state;
        state.follow(r, t0, false);
        const auto scrolledTo = [&](const std::string& key) {
            state.scrolls.clear();
            if (!key.empty()) state.scrolls[key] = 1e9;
            return OpenContent::build(r, state, f, replyCard).piece;
        };
        const auto rowsDrawn = [](const ContentPiece& piece) {
            return std::count_if(piece.layers.begin(), piece.layers.end(), [](const Layer& l) {
                return l.name.starts_with("row:") && l.name.find(':', 4) == l.name.rfind(':');
            });
        };
        const auto allow = [](const ContentPiece& piece, const Session& card) -> std::optional<QRectF> {
            for (const ContentHit& hit : piece.hits)
                if (hit.action == ContentHit::Action{Act::Decide{card.id(), DecisionAction::allow}}) return hit.rect;
            return std::nullopt;
        };

        const ContentPiece top = scrolledTo("");
        EXPECT_LE(top.height, room);
        const std::optional<QRectF> first = allow(top, cards.front());
        ASSERT_TRUE(first);
        EXPECT_LE(first->bottom(), room);
        EXPECT_LT(rowsDrawn(top), 20);

        // Each list scrolled to its end: its last row or card shows whole inside its area.
        const struct {
            std::string key;
            std::function<std::optional<QRectF>(const ContentPiece&)> last;
            double height;
        } lists[] = {
            {"working", [&](const ContentPiece& p) { return swipeOf(p, "codex:w" + std::to_string(c.working - 1)); },
             SessionRow::height},
            {"cards", [&](const ContentPiece& p) { return allow(p, cards.back()); }, first->height()},
            {"rows", [&](const ContentPiece& p) { return swipeOf(p, "codex:f" + std::to_string(c.other - 1)); },
             SessionRow::height},
        };
        for (const auto& list : lists) {
            const bool scrolls = std::any_of(top.scrolls.begin(), top.scrolls.end(),
                                             [&](const ScrollArea& a) { return a.key == list.key; });
            const bool overflows = list.key == "working" || (list.key == "cards" && c.cards > 1) ||
                                   (list.key == "rows" && c.other > 0);
            EXPECT_EQ(scrolls, overflows) << list.key;
            if (!scrolls) continue;
            SCOPED_TRACE(list.key);
            const ContentPiece end = scrolledTo(list.key);
            const auto area = std::find_if(end.scrolls.begin(), end.scrolls.end(),
                                           [&](const ScrollArea& a) { return a.key == list.key; });
            ASSERT_NE(area, end.scrolls.end());
            const std::optional<QRectF> last = list.last(end);
            ASSERT_TRUE(last);
            EXPECT_DOUBLE_EQ(last->height(), list.height);
            EXPECT_TRUE(area->rect.contains(*last));
            EXPECT_LE(area->rect.bottom(), room);
            EXPECT_LT(rowsDrawn(end), 20);
        }
    }
}

// While the pointer rests on the open content, the places hold and the facts follow the store:
// held cards and rows keep their order and show what their sessions are now; a card that went
// keeps its room, marked withdrawn; a new card shows at once, below the card under the pointer or
// first; a new row shows at once where it moves nothing the pointer has reached; notices wait
// until the user acts; the sessions the user acted on follow the store.
TEST(ContentHoldTest, PlacesHoldAndFactsFollowTheStore) {
    const auto whole = [](std::vector<Session> cards, std::vector<Session> working, std::vector<Session> other) {
        ContentReading r = reading(other);
        r.sessions.insert(r.sessions.end(), working.begin(), working.end());
        r.sessions.insert(r.sessions.end(), cards.begin(), cards.end());
        r.others = std::move(cards);
        r.lists = OpenContent::rowLists(std::move(working), std::move(other));
        return r;
    };
    const Session a = session("a", SessionState::finished, 5), b = session("b", SessionState::waiting, 3),
                  fresh = session("n", SessionState::waiting), w1 = session("w1", SessionState::working, 1),
                  w2 = session("w2", SessionState::working, 2), o1 = session("o1", SessionState::idle, 9),
                  n2 = session("n2", SessionState::working), o2 = session("o2", SessionState::idle, 12);
    Session a2 = a;
    a2.message = "Yeni mesaj";
    a2.updated = now;
    Session w1done = w1;
    w1done.state = SessionState::finished;
    const ContentReading held = whole({a, b}, {w1, w2}, {o1});
    const auto ids = [](const std::vector<Session>& list) {
        std::vector<std::string> out;
        for (const Session& s : list) out.push_back(s.sessionID);
        return out;
    };
    struct Case {
        const char* what;
        ContentReading fresh;
        std::set<std::string> released;
        ContentHold::Resting resting;
        std::vector<std::string> cards, working, other;
        std::string message;  // card a's
        std::set<std::string> withdrawn;
        std::string notice;
        std::vector<std::string> below = {};  // the rows under "Hepsini temizle"
        std::set<std::string> belowCards = {};  // the cards there
        bool keepsHeight = false;
    };
    // The pointer on the card `card`, at or below the tops of `reached`; the panel has
    // `roomBelow` under the content's end, the cards' area `cardsRoom` under the card, and every
    // card is 100 high.
    const auto rest = [](std::optional<std::string> card, std::set<std::string> reached = {}, bool pastLists = false,
                         double roomBelow = std::numeric_limits<double>::infinity(), double cardsRoom = 0) {
        return ContentHold::Resting{std::move(card), std::move(reached), pastLists, roomBelow,
                                    [](const Session&) { return 100.0; }, cardsRoom};
    };
    const std::set<std::string> onCardB = {"codex:w1", "codex:w2", "codex:a", "codex:b"};
    const std::set<std::string> everyTop = {"codex:w1", "codex:w2", "codex:a", "codex:b", "codex:o1"};
    ContentReading noticed = held;
    noticed.notice = "Kaydedilemedi";
    const std::vector<Case> cases = {
        {"nothing changed", held, {}, {}, {"a", "b"}, {"w1", "w2"}, {"o1"}, a.message, {}, ""},
        {"a new card shows first", whole({fresh, a, b}, {w1, w2}, {o1}), {}, {}, {"n", "a", "b"}, {"w1", "w2"},
         {"o1"}, a.message, {}, ""},
        {"a new card shows below the card under the pointer", whole({fresh, a, b}, {w1, w2}, {o1}), {}, rest("codex:a"),
         {"a", "n", "b"}, {"w1", "w2"}, {"o1"}, a.message, {}, ""},
        {"without room below, a new card shows right above the card under the pointer, the content keeping its "
         "height",
         whole({fresh, a, b}, {w1, w2}, {o1}), {}, rest("codex:b", onCardB, false, 100 + 7), {"a", "n", "b"},
         {"w1", "w2"}, {"o1"}, a.message, {}, "", {}, {}, true},
        {"a new card shows below the card under the pointer where its area scrolls on down there",
         whole({fresh, a, b}, {w1, w2}, {o1}), {}, rest("codex:b", onCardB, false, 40, 100 + 8 - 40), {"a", "b", "n"},
         {"w1", "w2"}, {"o1"}, a.message, {}, ""},
        {"without room below, a working row shows among the working rows above the card under the pointer",
         whole({a, b}, {n2, w1, w2}, {o1}), {}, rest("codex:b", onCardB, false, 46 + 7), {"a", "b"},
         {"w1", "w2", "n2"}, {"o1"}, a.message, {}, "", {}, {}, true},
        {"a changed card keeps its place, not its look", whole({a2, b}, {w1, w2}, {o1}), {}, {}, {"a", "b"},
         {"w1", "w2"}, {"o1"}, a2.message, {}, ""},
        {"a gone card keeps its room, withdrawn; a row turned card keeps its place",
         whole({w1done, a}, {w2}, {o1}), {}, rest("codex:a"), {"a", "w1", "b"}, {"w1", "w2"}, {"o1"}, a.message,
         {"codex:b"}, ""},
        {"rows keep their order; a session that ended goes", whole({a, b}, {w2, w1}, {}), {}, {}, {"a", "b"},
         {"w1", "w2"}, {}, a.message, {}, ""},
        {"the sessions acted on follow the store", whole({a2}, {w1}, {o1, b}), {"codex:a", "codex:b", "codex:w2"}, {},
         {"a"}, {"w1"}, {"b", "o1"}, a2.message, {}, ""},
        {"a new row shows right after the row under the pointer", whole({a, b}, {n2, w1, w2}, {o1}), {},
         rest({}, {"codex:w1"}), {"a", "b"}, {"w1", "n2", "w2"}, {"o1"}, a.message, {}, ""},
        {"a new row shows first above the pointer", whole({a, b}, {n2, w1, w2}, {o1}), {}, {}, {"a", "b"},
         {"n2", "w1", "w2"}, {"o1"}, a.message, {}, ""},
        {"a working row shows below the card under the pointer, not above it",
         whole({a, b}, {n2, w1, w2}, {o1}), {}, rest("codex:a", {"codex:w1", "codex:w2", "codex:a"}),
         {"a", "b"}, {"w1", "w2"}, {"n2", "o1"}, a.message, {}, ""},
        {"a new row goes after the last row the pointer reached",
         whole({a, b}, {w1, w2}, {o1, o2}), {}, rest({}, {"codex:w1", "codex:w2", "codex:a", "codex:b", "codex:o1"}),
         {"a", "b"}, {"w1", "w2"}, {"o1", "o2"}, a.message, {}, ""},
        {"new rows go under everything while the pointer is below every list",
         whole({a, b}, {n2, w1, w2}, {o1, o2}),
         {},
         rest({}, {"codex:w1", "codex:w2", "codex:a", "codex:b", "codex:o1"}, true),
         {"a", "b"}, {"w1", "w2"}, {"o1"}, a.message, {}, "", {"n2", "o2"}},
        {"new rows go under everything also when a list's end is scrolled out of view",
         whole({a, b}, {n2, w1, w2}, {o1, o2}),
         {},
         rest({}, {"codex:w1", "codex:a", "codex:b"}, true),
         {"a", "b"}, {"w1", "w2"}, {"o1"}, a.message, {}, "", {"n2", "o2"}},
        {"a new card goes under everything while the pointer is below every list",
         whole({fresh, a, b}, {w1, w2}, {o1}), {}, rest({}, everyTop, true), {"a", "b", "n"}, {"w1", "w2"}, {"o1"},
         a.message, {}, "", {}, {"codex:n"}},
        {"a card and a row go under everything where both show whole there",
         whole({fresh, a, b}, {n2, w1, w2}, {o1}), {}, rest({}, everyTop, true, 100 + 8 + 46 + 8),
         {"a", "b", "n"}, {"w1", "w2"}, {"o1"}, a.message, {}, "", {"n2"}, {"codex:n"}},
        {"without room under the lists, what came goes first and the content keeps its height",
         whole({fresh, a, b}, {n2, w1, w2}, {o1, o2}), {}, rest({}, everyTop, true, 100 + 8 + 46 + 7),
         {"n", "a", "b"}, {"n2", "w1", "w2"}, {"o2", "o1"}, a.message, {}, "", {}, {}, true},
        {"a notice waits", noticed, {}, {}, {"a", "b"}, {"w1", "w2"}, {"o1"}, a.message, {}, ""},
        {"a notice shows once the user acted", noticed, {"codex:a"}, {}, {"a", "b"}, {"w1", "w2"}, {"o1"}, a.message,
         {}, "Kaydedilemedi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentReading r = ContentHold::merge(held, c.fresh, c.released, c.resting);
        EXPECT_EQ(ids(r.others), c.cards);
        ASSERT_TRUE(r.lists);
        EXPECT_EQ(ids(r.lists->working), c.working);
        EXPECT_EQ(ids(r.lists->other), c.other);
        EXPECT_EQ(ids(r.lists->below), c.below);
        EXPECT_EQ(r.lists->workingKeys.size(), c.working.size());
        EXPECT_EQ(r.lists->belowKeys.size(), c.below.size());
        EXPECT_EQ(r.belowCards, c.belowCards);
        EXPECT_EQ(r.keepsHeight, c.keepsHeight);
        const auto shownA = std::find_if(r.others.begin(), r.others.end(), [](const Session& s) { return s.sessionID == "a"; });
        ASSERT_NE(shownA, r.others.end());
        EXPECT_EQ(shownA->message, c.message);
        std::set<std::string> withdrawn;
        for (const auto& [id, why] : r.withdrawn) withdrawn.insert(id);
        EXPECT_EQ(withdrawn, c.withdrawn);
        EXPECT_EQ(r.notice, c.notice);
        EXPECT_FALSE(r.sessions.empty());
    }
    // Rows under everything keep their places while the pointer rests; one that comes goes after
    // those the pointer has reached there, or first when it rests above them.
    {
        const ContentHold::Resting past = rest({}, {"codex:w1", "codex:w2", "codex:a", "codex:b", "codex:o1"}, true);
        const ContentReading first = ContentHold::merge(held, whole({a, b}, {n2, w1, w2}, {o1}), {}, past);
        ASSERT_EQ(ids(first.lists->below), std::vector<std::string>{"n2"});
        const ContentReading more = whole({a, b}, {n2, w1, w2}, {o2, o1});
        ContentHold::Resting onIt = past;
        onIt.reached.insert("codex:n2");
        EXPECT_EQ(ids(ContentHold::merge(first, more, {}, onIt).lists->below), (std::vector<std::string>{"n2", "o2"}));
        EXPECT_EQ(ids(ContentHold::merge(first, more, {}, past).lists->below), (std::vector<std::string>{"o2", "n2"}));
    }
    // A row turned card shows what it is now.
    const ContentReading turned = ContentHold::merge(held, whole({w1done, a}, {w2}, {o1}), {}, {});
    EXPECT_EQ(turned.lists->working.front().state, SessionState::finished);
    // The empty state waits too: the store emptied, the held rows' room stays.
    const ContentReading emptied = whole({}, {}, {});
    EXPECT_FALSE(ContentHold::merge(held, emptied, {}, {}).sessions.empty());
}

// What went under "Hepsini temizle" while the pointer rested below both lists stays there while
// it does; once the pointer is back over the lists (or above them), the rows rejoin their lists
// and the cards the cards, where what comes then would go: after what the pointer has reached.
// Cards wait under the button while the pointer is on an other row they would push down.
TEST(ContentHoldTest, WhatWentUnderTheButtonRejoinsOnceThePointerIsBackOverTheLists) {
    const auto whole = [](std::vector<Session> cards, std::vector<Session> working, std::vector<Session> other) {
        ContentReading r = reading(other);
        r.sessions.insert(r.sessions.end(), working.begin(), working.end());
        r.sessions.insert(r.sessions.end(), cards.begin(), cards.end());
        r.others = std::move(cards);
        r.lists = OpenContent::rowLists(std::move(working), std::move(other));
        return r;
    };
    const auto ids = [](const std::vector<Session>& list) {
        std::vector<std::string> out;
        for (const Session& s : list) out.push_back(s.sessionID);
        return out;
    };
    const auto rest = [](std::optional<std::string> card, std::set<std::string> reached, bool pastLists = false) {
        return ContentHold::Resting{std::move(card), std::move(reached), pastLists,
                                    std::numeric_limits<double>::infinity(), [](const Session&) { return 100.0; }};
    };
    const Session a = session("a", SessionState::finished, 5), b = session("b", SessionState::waiting, 3),
                  n = session("n", SessionState::finished), w1 = session("w1", SessionState::working, 1),
                  w2 = session("w2", SessionState::working, 2), n2 = session("n2", SessionState::working),
                  o1 = session("o1", SessionState::idle, 9), o2 = session("o2", SessionState::idle, 12);
    const std::set<std::string> everyTop = {"codex:w1", "codex:w2", "codex:a", "codex:b", "codex:o1"};
    const ContentReading store = whole({n, a, b}, {n2, w1, w2}, {o1, o2});
    // The pointer rested on "Hepsini temizle" when n2, o2 and the card n came.
    const ContentReading under =
        ContentHold::merge(whole({a, b}, {w1, w2}, {o1}), store, {}, rest({}, everyTop, true));
    ASSERT_EQ(ids(under.lists->below), (std::vector<std::string>{"n2", "o2"}));
    ASSERT_EQ(under.belowCards, std::set<std::string>{"codex:n"});
    ContentReading gone = store;
    gone.others = {a, b};

    struct Case {
        const char* what;
        ContentHold::Resting resting;
        ContentReading fresh;
        std::vector<std::string> cards, working, other, below;
        std::set<std::string> belowCards;
    };
    const std::vector<Case> cases = {
        {"still below both lists, on a row under the button", rest({}, {"codex:w1", "codex:n2", "codex:o1"}, true),
         store, {"a", "b", "n"}, {"w1", "w2"}, {"o1"}, {"n2", "o2"}, {"codex:n"}},
        {"on a working row", rest({}, {"codex:w1"}), store, {"n", "a", "b"}, {"w1", "n2", "w2"}, {"o2", "o1"}, {}, {}},
        {"above the content", rest({}, {}), store, {"n", "a", "b"}, {"n2", "w1", "w2"}, {"o2", "o1"}, {}, {}},
        {"on a card", rest("codex:a", {"codex:w1", "codex:w2", "codex:a"}), store, {"a", "n", "b"}, {"w1", "w2"},
         {"n2", "o2", "o1"}, {}, {}},
        {"on the last other row: the card waits under the button", rest({}, everyTop), store, {"a", "b", "n"},
         {"w1", "w2"}, {"o1", "n2", "o2"}, {}, {"codex:n"}},
        {"a card gone meanwhile comes back withdrawn", rest({}, {"codex:w1"}), gone, {"n", "a", "b"},
         {"w1", "n2", "w2"}, {"o2", "o1"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentReading r = ContentHold::merge(under, c.fresh, {}, c.resting);
        EXPECT_EQ(ids(r.others), c.cards);
        EXPECT_EQ(ids(r.lists->working), c.working);
        EXPECT_EQ(ids(r.lists->other), c.other);
        EXPECT_EQ(ids(r.lists->below), c.below);
        EXPECT_EQ(r.belowCards, c.belowCards);
        EXPECT_EQ(r.withdrawn.contains("codex:n"), c.fresh.others.size() == 2);
        // The view reads again for this pointer exactly when something comes back.
        EXPECT_EQ(ContentHold::bringsBack(under, c.resting), c.below.empty());
        EXPECT_FALSE(ContentHold::bringsBack(r, c.resting));
    }
}

// The rows that came while the pointer rested below both lists show under "Hepsini temizle":
// the button and the rows above it stay where they were, and the panel grows down. Under a
// pointer resting past the content's end they start below it.
TEST(ContentHoldTest, RowsUnderEverythingMoveNothingAbove) {
    App app;
    const Session w1 = session("w1", SessionState::working, 1), n2 = session("n2", SessionState::working);
    ContentReading one = reading({w1});
    one.lists = OpenContent::rowLists({w1}, {});
    ContentReading two = reading({w1, n2});
    two.lists = OpenContent::rowLists({w1}, {}, {n2});
    const auto clearAll = [](const ContentPiece& piece) {
        for (const ContentHit& hit : piece.hits)
            if (hit.is<Act::ClearAll>()) return hit.rect;
        return QRectF();
    };
    const ContentPiece was = drawn(one, {}, t0), is = drawn(two, {}, t0);
    ASSERT_FALSE(clearAll(was).isEmpty());
    EXPECT_EQ(clearAll(is), clearAll(was));
    EXPECT_EQ(swipeOf(is, w1.id()), swipeOf(was, w1.id()));
    const std::optional<QRectF> row = swipeOf(is, n2.id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->top(), was.height + OpenContent::spacing);
    EXPECT_EQ(row->height(), SessionRow::height);
    EXPECT_EQ(is.height, row->bottom());

    ContentState under;
    under.belowFrom = was.height + 11;
    EXPECT_EQ(swipeOf(drawn(two, under, t0), n2.id())->top(), was.height + 11);
    under.belowFrom = was.height;
    EXPECT_EQ(swipeOf(drawn(two, under, t0), n2.id())->top(), row->top());
}

// What came while the pointer rested below both lists: a card shows whole under "Hepsini
// temizle", and nothing above it moves. In a panel without room under its lists, what came goes
// first into them and the content keeps its height: "Hepsini temizle" stays where it was and the
// new row shows whole at the top of the working rows, the lists giving up the room.
TEST(ContentHoldTest, WhatComesUnderARestingPointerMovesNothingNearIt) {
    App app;
    const CardDrawer drawer = [](const Session& s, double width, double) {
        ContentPiece piece;
        piece.height = 100;
        piece.layers.push_back(Layer("card:" + s.id(), 1, {}, {}));
        piece.swipes.push_back({s.id(), QRectF(0, 0, width, 100)});
        return piece;
    };
    const auto clearAll = [](const ContentPiece& piece) {
        for (const ContentHit& hit : piece.hits)
            if (hit.is<Act::ClearAll>()) return hit.rect;
        return QRectF();
    };
    const auto built = [&](const ContentReading& r, const ContentState& state, double room) {
        OpenContent::Frame f;
        f.room = room;
        return OpenContent::build(r, state, f, drawer).piece;
    };
    const double roomy = std::numeric_limits<double>::infinity();

    const Session w1 = session("w1", SessionState::working, 1), card = session("f", SessionState::finished);
    ContentReading one = reading({w1});
    one.lists = OpenContent::rowLists({w1}, {});
    ContentReading two = reading({w1, card});
    two.others = {card};
    two.lists = one.lists;
    two.belowCards = {card.id()};
    const ContentPiece was = built(one, {}, roomy), is = built(two, {}, roomy);
    ASSERT_FALSE(clearAll(was).isEmpty());
    EXPECT_EQ(clearAll(is), clearAll(was));
    EXPECT_EQ(swipeOf(is, w1.id()), swipeOf(was, w1.id()));
    const std::optional<QRectF> under = swipeOf(is, card.id());
    ASSERT_TRUE(under);
    EXPECT_EQ(*under, QRectF(0, was.height + OpenContent::spacing, OpenContent::Frame{}.width, 100));
    EXPECT_EQ(is.height, under->bottom());

    // Twelve working rows and a card, with 30 units of room under them: too little for a row.
    std::vector<Session> working;
    for (int i = 0; i < 12; ++i) working.push_back(session("w" + std::to_string(i), SessionState::working, i + 1));
    const Session a = session("a", SessionState::waiting, 20), n = session("n", SessionState::working);
    std::vector<Session> all = working;
    all.push_back(a);
    ContentReading full = reading(all);
    full.others = {a};
    full.lists = OpenContent::rowLists(working, {});
    const ContentPiece before = built(full, {}, roomy);
    const double room = before.height + 30;
    ASSERT_EQ(built(full, {}, room).height, before.height);
    std::vector<Session> more = working;
    more.insert(more.begin(), n);
    all.push_back(n);
    ContentReading grown = reading(all);
    grown.others = {a};
    grown.lists = OpenContent::rowLists(more, {});
    grown.keepsHeight = true;
    ContentState held;
    held.heldHeight = before.height;
    const ContentPiece after = built(grown, held, room);
    EXPECT_EQ(clearAll(after), clearAll(before));
    EXPECT_EQ(after.height, before.height);
    const std::optional<QRectF> row = swipeOf(after, n.id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->height(), SessionRow::height);
    EXPECT_EQ(row->top(), swipeOf(before, working[0].id())->top());
    // Not kept, the content would grow into the room under it and move the button.
    grown.keepsHeight = false;
    EXPECT_NE(clearAll(built(grown, held, room)), clearAll(before));
}

// The pointer came to rest on an empty panel: "Buradayım." shows, and a card that comes takes its
// place instead of standing beside it. While nothing shows, the empty state holds.
TEST(ContentHoldTest, ACardThatComesReplacesTheEmptyState) {
    App app;
    const ContentReading empty = reading({});
    Session card = session("n", SessionState::waiting);
    card.deadline = now + 60;
    ContentReading arrived = reading({card});
    arrived.others = {card};
    arrived.lists = OpenContent::rowLists(arrived);
    const CardDrawer drawer = [](const Session& s, double, double) {
        ContentPiece piece;
        piece.height = 100;
        piece.layers.push_back(Layer("card:" + s.id(), 1, {}, {}));
        return piece;
    };
    const auto built = [&](const ContentReading& r) {
        return OpenContent::build(r, ContentState{}, OpenContent::Frame{}, drawer).piece;
    };
    ASSERT_TRUE(find(built(empty), "empty"));

    const ContentReading shown = ContentHold::merge(empty, arrived, {}, {});
    const ContentPiece piece = built(shown);
    EXPECT_TRUE(find(piece, "card:" + card.id()));
    EXPECT_FALSE(find(piece, "empty"));

    // A card that goes under the pointer is kept faded; nothing counts down on it.
    const ContentReading gone = ContentHold::merge(shown, empty, {}, {});
    ASSERT_EQ(gone.others.size(), 1u);
    EXPECT_TRUE(gone.withdrawn.contains(card.id()));
    EXPECT_EQ(ReplyCard::ring(gone.others[0].deadline, now, 60), std::nullopt);
    EXPECT_FALSE(find(built(gone), "empty"));
}

// A withdrawn card is drawn faded under the line that says why, and nothing on it acts.
TEST(ContentHoldTest, AWithdrawnCardSaysWhyAndTakesNoClick) {
    App app;
    ContentReading r = reading({});
    const Session card = session("a", SessionState::waiting, 3);
    r.others = {card};
    r.withdrawn[card.id()] = "süresi doldu";
    const CardDrawer drawer = [](const Session& s, double width, double) {
        ContentPiece piece;
        piece.height = 120;
        piece.layers.push_back(Layer("card", 1, {}, {}));
        piece.hits.push_back({QRectF(10, 80, width / 2 - 20, 30), Act::Decide{s.id(), DecisionAction::allow}, {}, true});
        return piece;
    };
    const OpenContent::Drawing d = OpenContent::build(r, ContentState{}, OpenContent::Frame{}, drawer);
    bool said = false, acts = false;
    for (const ContentHit& hit : d.piece.hits) {
        if (hit.help == QStringLiteral("Artık beklemiyor: süresi doldu")) said = true;
        if (hit.is<Act::Decide>() && hit.enabled) acts = true;
    }
    EXPECT_TRUE(said);
    EXPECT_FALSE(acts);
    const auto faded = std::find_if(d.piece.layers.begin(), d.piece.layers.end(),
                                    [](const Layer& l) { return l.name == "card"; });
    ASSERT_NE(faded, d.piece.layers.end());
    EXPECT_LT(faded->opacity, 0.5);
}

}  // namespace
}  // namespace pindle
