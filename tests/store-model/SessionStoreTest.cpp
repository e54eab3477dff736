#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "mascot/MascotDirector.h"
#include "settings/Settings.h"
#include "store/AgentTraits.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"
#include "support/IdleCodexApproval.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;
using Update = test::FakeTovDirector::Update;

// Base fixture for the store tests; the notice and automatic opening fixtures build on it.
class SessionStoreTest : public ::testing::Test {
protected:
    // Fetched anew each time, since rebuild() puts another store in its place.
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    // Keeps the order of cards(), so one comparison checks both which records are visible and how
    // they are sorted.
    std::vector<std::string> cardIDs() {
        std::vector<std::string> ids;
        for (const Session& card : store().cards()) ids.push_back(card.id());
        return ids;
    }
    // Opens the panel the way an automatic opening leaves it: compact on `id`.
    void openCompactOn(const std::string& id) {
        // Aimed first, then opened. An open panel that was not aimed counts as the user's own and
        // ignores setAutoFocus, so the other order would leave it without a focus.
        store().setAutoFocus(id);
        store().setExpanded(true);
    }

    test::StoreHarness h;
};

// --- Construction and lookups --------------------------------------------------------------

TEST_F(SessionStoreTest, StartsIdleAtTheMomentOfConstruction) {
    // Moves the clock off its starting time, so the store's stamps can only match if they are
    // taken at construction.
    h.clock.advance(42);
    h.rebuild();
    const SessionStore& s = store();
    EXPECT_TRUE(s.sessions().empty());
    EXPECT_FALSE(s.expanded());
    EXPECT_EQ(s.autoFocus(), std::nullopt);
    EXPECT_EQ(s.collapseCount(), 0);
    EXPECT_EQ(s.now(), now());
    EXPECT_EQ(s.lastInteraction(), now());
    // These two start at distantPast and not at the construction time, so neither claims a check
    // that was never made.
    EXPECT_EQ(s.titles().metadataRefresh(), distantPast);
    EXPECT_EQ(s.upkeep().lastLivenessCheck(), distantPast);
    EXPECT_EQ(s.gate(), AutoOpenGate{});
    EXPECT_TRUE(s.notice().empty());
    EXPECT_EQ(s.archiveURL(), std::nullopt);
    EXPECT_FALSE(s.bridgeUp());
    // Nothing was started or written: no socket, no log, no settings file.
    EXPECT_EQ(h.usage->starts, 0);
    EXPECT_TRUE(std::filesystem::is_empty(h.dir.path()));
    EXPECT_TRUE(h.tov->updates.empty());
}

TEST_F(SessionStoreTest, ContinuationCountsComeFromSettingsWhenAllAreIntegers) {
    h.settings.set("claudeContinuations", QVariantMap{{"abc", qint64(3)}, {"def", qint64(8)}});
    h.rebuild();
    EXPECT_EQ(store().continuation().counts, (std::map<std::string, int>{{"abc", 3}, {"def", 8}}));
    // A count of 8 is already too many: the limit is reached at 8, not after it.
    EXPECT_FALSE(store().continuation().allows("def"));

    // One value of the wrong type drops the whole map. The 2.0 is a double, so even the good entry
    // for "abc" is not taken over.
    h.settings.set("claudeContinuations", QVariantMap{{"abc", qint64(3)}, {"def", 2.0}});
    h.rebuild();
    EXPECT_TRUE(store().continuation().counts.empty());

    // Something that is no map at all gives empty counts as well, without an error.
    h.settings.set("claudeContinuations", QString("abc=3"));
    h.rebuild();
    EXPECT_TRUE(store().continuation().counts.empty());
}

TEST_F(SessionStoreTest, RefusesMissingServices) {
    // No service is filled in. The constructor has to throw here, before a missing one could be
    // used.
    StoreServices services;
    EXPECT_THROW(SessionStore(std::move(services), h.settings, h.clock, h.log),
                 std::invalid_argument);
}

TEST_F(SessionStoreTest, LookupsFindTheFirstRecordWithTheId) {
    // Metadata answers are held back until answerMetadata() below; set before the rebuild so that
    // the new store works with it.
    h.holdMetadata = true;
    h.rebuild();
    Session first = makeSession(Agent::claude, "abc", SessionState::finished, now());
    first.message = "first";
    Session second = first;
    second.message = "second";
    Session card = makeDecision(Agent::claude, "abc", "R-1", now());
    card.focused = true;
    // Positions: the Codex session 0, "first" 1, the decision card 2, "second" 3. Two records
    // share the id "claude:abc", and look-ups must settle on 1.
    store().setSessions({makeSession(Agent::codex, "abc", SessionState::working, now()), first,
                         card, second});

    EXPECT_EQ(store().index("claude:abc"), 1u);
    EXPECT_EQ(store().record("claude:abc")->message, "first");
    EXPECT_EQ(store().index("claude:abc:R-1"), 2u);
    EXPECT_TRUE(store().contains("codex:abc"));
    EXPECT_FALSE(store().contains("grok:abc"));
    // With the colon at the end this is the id of a decision card without a request, and there is
    // none in the list.
    EXPECT_EQ(store().record("claude:abc:"), std::nullopt);
    EXPECT_TRUE(store().anyFocused());

    h.answerMetadata({{"claude:abc", SessionMetadata{"Başlık", std::nullopt, false, std::nullopt, false}}});
    EXPECT_EQ(store().metadataEntry("claude:abc")->title, "Başlık");
    EXPECT_EQ(store().metadataEntry("codex:abc"), std::nullopt);
    // A restored row is found through hiddenRow() only; the live Codex session "abc" is not one of
    // them.
    store().archive().restore({ArchivedSession(Agent::codex, "zzz", "/w", "", "Bitti", "", now(), "", std::nullopt, true)});
    EXPECT_EQ(store().hiddenRow("codex:zzz")->sessionID, "zzz");
    EXPECT_EQ(store().hiddenRow("codex:abc"), std::nullopt);

    // Job ids keep the order they came in; they are not sorted.
    EXPECT_EQ(EventIntake::jobIDs({{"b", "shell", "running", ""}, {"a", "subagent", "pending", ""}}),
              (std::vector<std::string>{"b", "a"}));
}

// The look-ups and counts keep what they worked out between changes: after every kind of edit
// they must agree with a plain scan of the records and with a store handed the same list afresh.
TEST_F(SessionStoreTest, LookupsAndCountsFollowEveryKindOfEdit) {
    const Date t = now();
    using Edit = std::function<void(SessionStore&)>;
    // Turns a change of the list into a step on the store. The change is captured by value because
    // the step runs later, from the table.
    const auto edit = [](std::function<void(std::vector<Session>&)> change) {
        return Edit([change](SessionStore& s) { s.editSessions(change); });
    };
    struct Case {
        const char* what;
        Edit change;
    };
    // The cases run one after another on the same list, so each index refers to what the earlier
    // cases left. After the swap and the erasure, for instance, the list is d, b, the card d:R-9,
    // a. Inserting or moving a case shifts the indices of those after it.
    const std::vector<Case> cases{
        {"a working record finishes in place",
         edit([](auto& list) { list[0].state = SessionState::finished; })},
        {"a finished record is dismissed", edit([](auto& list) { list[1].dismissed = true; })},
        {"a record takes the focus", edit([](auto& list) { list[4].focused = true; })},
        {"a record takes another session id in place", edit([](auto& list) { list[2].sessionID = "renamed"; })},
        {"a decision card takes another request", edit([](auto& list) { list[3].request = "R-9"; })},
        {"two records swap", edit([](auto& list) { std::swap(list[0], list[4]); })},
        {"the middle record goes", edit([](auto& list) { list.erase(list.begin() + 2); })},
        {"one goes and another comes in its place",
         edit([t](auto& list) {
             // One out and one in leaves the length at four, so anything kept from before can't be
             // recognised as outdated by the size of the list.
             list.erase(list.begin() + 1);
             list.push_back(makeSession(Agent::codex, "late", SessionState::working, t));
         })},
        {"a duplicate goes in front", edit([](auto& list) { list.insert(list.begin(), list[3]); })},
        {"the list is sorted by id",
         edit([](auto& list) {
             // Descending order, which moves records without adding or removing one.
             std::sort(list.begin(), list.end(), [](const Session& a, const Session& b) { return a.id() > b.id(); });
         })},
        {"a decision card is appended",
         [t](SessionStore& s) { s.appendSession(makeDecision(Agent::claude, "b", "R-5", t)); }},
        {"a tool use withdraws the session's decision cards",
         [](SessionStore& s) {
             s.handle(test::hookEvent(Agent::claude, "PostToolUse", "d"), false);
             // Checked inside the step, because the comparison after it only asks whether the
             // readings agree and would also pass if no card had been withdrawn.
             EXPECT_TRUE(std::none_of(s.sessions().begin(), s.sessions().end(), [](const Session& r) {
                 return r.sessionID == "d" && r.isDecision();
             }));
         }},
        {"a new session starts working",
         [](SessionStore& s) { s.handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "new"), false); }},
        {"a session ends", [](SessionStore& s) { s.handle(test::hookEvent(Agent::claude, "SessionEnd", "a"), false); }},
        {"the whole list is replaced",
         [t](SessionStore& s) { s.setSessions({makeDecision(Agent::codex, "x", "R-7", t)}); }},
        {"the list empties", [](SessionStore& s) { s.setSessions({}); }},
    };
    // Ids from before, during and after the edits, so each reading also asks for ids that are gone
    // or not there yet and must give no position.
    const std::vector<std::string> probes{"claude:a", "claude:b", "claude:c", "claude:d",
                                          "claude:d:R-1", "claude:d:R-9", "claude:renamed",
                                          "codex:late", "claude:b:R-5", "claude:new", "codex:x:R-7"};
    // Everything compared between two readings; the defaulted comparison takes in all four fields.
    struct Reading {
        std::vector<std::optional<std::size_t>> positions;
        int working = 0;
        std::string mood;
        bool focused = false;
        bool operator==(const Reading&) const = default;
    };
    const auto read = [&] {
        Reading r;
        for (const std::string& id : probes) r.positions.push_back(store().index(id));
        r.working = store().workingCount();
        r.mood = store().mood();
        r.focused = store().anyFocused();
        return r;
    };
    // The slow but plain answer: the first record with the id, found by walking the list. It
    // covers positions only; the count, the mood and the focus are checked against the same list
    // handed over afresh.
    const auto scanned = [&] {
        std::vector<std::optional<std::size_t>> positions;
        for (const std::string& id : probes) {
            const auto& list = store().sessions();
            const auto found = std::find_if(list.begin(), list.end(), [&id](const Session& s) { return s.id() == id; });
            positions.push_back(found == list.end() ? std::nullopt : std::optional(std::size_t(found - list.begin())));
        }
        return positions;
    };

    // The session "d" has two rows, its decision card and the session itself, which the withdrawal
    // case needs later.
    store().setSessions({makeSession(Agent::claude, "a", SessionState::working, t),
                         makeSession(Agent::claude, "b", SessionState::finished, t - 5),
                         makeSession(Agent::claude, "c", SessionState::working, t - 10),
                         makeDecision(Agent::claude, "d", "R-1", t - 20),
                         makeSession(Agent::claude, "d", SessionState::working, t - 30)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        read();  // whatever is kept from the list before the edit
        c.change(store());
        const Reading after = read();
        EXPECT_EQ(after.positions, scanned());
        // A copy, so that the list handed to setSessions() is not the store's own.
        const std::vector<Session> list = store().sessions();
        store().setSessions(list);
        // Replacing the list by an equal one must change no answer. A difference means that a
        // value from before the edit was still in use.
        EXPECT_EQ(after, read());
    }
}

// The bridge holds the requests of the sessions the user is shown first: it learns them from the
// store's rows as they come and go, whatever edit brought them, with nothing else to ask.
TEST_F(SessionStoreTest, TheBridgeKnowsTheSessionsWithRowsAsTheyComeAndGo) {
    const Date t = now();
    // A reference to the bridge's own record of shown sessions, so it follows the store's edits
    // without being fetched again.
    const ShownSessions& shown = h.parts->bridge->shown();
    // Reads the bridge's knowledge in two parts: the sessions with a row that it knows, and how
    // many it knows altogether.
    const auto shownNow = [&] {
        std::set<std::string> keys;
        for (const Session& record : store().sessions())
            if (shown.contains(record.agent, record.sessionID)) keys.insert(record.key());
        // The size is needed because the loop only asks about sessions that still have a row; one
        // wrongly remembered after its last row went would show up only here.
        return std::make_pair(keys, shown.size());
    };
    const auto expectShown = [&](std::set<std::string> keys) {
        EXPECT_EQ(shownNow(), std::make_pair(keys, keys.size()));
    };
    // Three rows but two sessions: the Claude session has both its own row and a decision card and
    // must count once.
    store().setSessions({makeSession(Agent::claude, "a", SessionState::working, t),
                         makeDecision(Agent::claude, "a", "R-1", t),
                         makeSession(Agent::codex, "a", SessionState::finished, t)});
    expectShown({"claude:a", "codex:a"});

    store().appendSession(makeDecision(Agent::claude, "b", "R-2", t));
    expectShown({"claude:a", "claude:b", "codex:a"});
    // One of a session's two rows goes: it is still shown.
    store().editSessions([](std::vector<Session>& list) { list.erase(list.begin()); });
    expectShown({"claude:a", "claude:b", "codex:a"});
    // Its last goes: no longer.
    store().editSessions([](std::vector<Session>& list) { list.erase(list.begin()); });
    // Only one row was removed, and with it the last of "claude:a"; the Codex session of the same
    // name stays, since the agent is part of the key.
    expectShown({"claude:b", "codex:a"});
    EXPECT_FALSE(shown.contains(Agent::claude, "a"));
    // A row takes another session in place.
    store().editSessions([](auto& list) { list[1].sessionID = "c"; });
    // After the two erasures the list was the Codex session and then the card of "b", so the edit
    // at index 1 renamed "b" to "c". The old name has to go as the new one comes.
    expectShown({"claude:c", "codex:a"});
    EXPECT_FALSE(shown.contains(Agent::claude, "b"));
    store().setSessions({});
    EXPECT_EQ(shown.size(), 0u);
}

TEST_F(SessionStoreTest, LookupsMatchTheWholeId) {
    // Session ids may contain a colon. The session "ab:c" and the card "c" of session "ab" both
    // spell "claude:ab:c", so an id can't simply be split at its colons.
    Session plain = makeSession(Agent::claude, "ab:c", SessionState::working, now());
    Session card = makeDecision(Agent::claude, "ab", "c", now());
    Session bare = makeDecision(Agent::codex, "x", std::nullopt, now());
    store().setSessions({plain, card, bare});
    // Near misses must find nothing: a shorter or longer id, a missing letter in the agent, a
    // colon at the end with no such card, and the empty id.
    const struct {
        std::string id;
        std::optional<std::size_t> index;
    } cases[] = {
        {"claude:ab:c", 0},  // the session "ab:c" and the card "c" of "ab" alike: the first
        {"claude:ab", std::nullopt},
        {"claude:ab:", std::nullopt},
        {"claude:ab:cd", std::nullopt},
        {"claude:a", std::nullopt},
        {"claud:ab:c", std::nullopt},
        {"codex:x:", 2},  // a card without a request id ends in ":"
        {"codex:x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store().index(c.id), c.index) << c.id;
    // With the session of that spelling gone, the same id now has to reach the card, so the
    // look-up has to try both readings.
    store().setSessions({card});
    EXPECT_EQ(store().index("claude:ab:c"), 0u);
}

TEST_F(SessionStoreTest, PublishedFieldsAnnounceEveryAssignment) {
    int sessions = 0, notices = 0, expanded = 0;
    QObject::connect(&store(), &SessionStore::sessionsChanged, [&] { ++sessions; });
    QObject::connect(&store(), &SessionStore::noticeChanged, [&] { ++notices; });
    QObject::connect(&store(), &SessionStore::expandedValueChanged, [&](bool) { ++expanded; });
    // The expected counts: the append and the edit give two session changes, and opening and
    // collapsing give two panel changes. The collapse adds no session change here, as no record
    // had the focus.
    store().appendSession(makeSession(Agent::claude, "a", SessionState::working, now()));
    store().editSessions([](std::vector<Session>& list) { list[0].state = SessionState::finished; });
    store().setNotice("Bir not");
    store().setExpanded(true);
    store().collapse();
    EXPECT_EQ(sessions, 2);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(expanded, 2);
}

// --- Cards and the panel -------------------------------------------------------------------

TEST_F(SessionStoreTest, CardsAreTheVisibleRecordsNewestFirst) {
    const Date t = now();
    Session dismissed = makeSession(Agent::claude, "dismissed", SessionState::finished, t);
    dismissed.dismissed = true;
    // A request and an open reply box do not make a working record visible; its state decides.
    Session workingWithRequest = makeSession(Agent::claude, "working", SessionState::working, t);
    workingWithRequest.request = "R";
    workingWithRequest.replyOpen = true;
    // Five of the eight are shown; the dismissed, the working and the idle one are not. The two
    // dated ten seconds back tie and keep the order of the list, "tieA" before "tieB".
    store().setSessions({
        makeSession(Agent::claude, "old", SessionState::finished, t - 50),
        dismissed,
        workingWithRequest,
        makeSession(Agent::codex, "idle", SessionState::idle, t),
        makeSession(Agent::codex, "tieA", SessionState::waiting, t - 10),
        makeDecision(Agent::grok, "tieB", "R-1", t - 10),
        makeSession(Agent::codex, "sending", SessionState::sending, t - 5),
        makeSession(Agent::grok, "delivered", SessionState::delivered, t),
    });
    EXPECT_EQ(cardIDs(), (std::vector<std::string>{"grok:delivered", "codex:sending", "codex:tieA",
                                                   "grok:tieB:R-1", "claude:old"}));
}

// The focused card comes from the panel's aim, not from the record's own focused flag, and the aim
// only counts while the card is visible. Dismissing the record is enough to lose it.
TEST_F(SessionStoreTest, FocusedCardIsTheAimedVisibleCard) {
    Session finished = makeSession(Agent::claude, "abc", SessionState::finished, now());
    store().setSessions({finished});
    EXPECT_EQ(store().focusedCard(), std::nullopt);
    store().setAutoFocus("claude:abc");
    EXPECT_EQ(store().focusedCard()->id(), "claude:abc");
    store().editSessions([](std::vector<Session>& list) { list[0].dismissed = true; });
    EXPECT_EQ(store().focusedCard(), std::nullopt);
}

TEST_F(SessionStoreTest, ClosingResetsTheAutomaticOpeningAndCountsOnlyRealClosings) {
    Session card = makeDecision(Agent::claude, "abc", "R-1", now());
    store().setSessions({card});
    openCompactOn(card.id());
    // Answering a card in the compact panel leaves its id behind as the anchor, which must outlive
    // the answer until the panel closes.
    store().actions().decide(card.id(), DecisionAction::allow);  // answered in the compact panel
    EXPECT_EQ(store().decidedAnchor(), card.id());
    store().setAutoGrown(true);
    store().setPointerVisited(true);
    store().setExpanded(true);  // still open: nothing resets
    EXPECT_EQ(store().autoFocus(), card.id());
    EXPECT_EQ(store().decidedAnchor(), card.id());
    EXPECT_TRUE(store().pointerVisited());

    store().setExpanded(false);
    EXPECT_EQ(store().collapseCount(), 1);
    EXPECT_EQ(store().autoFocus(), std::nullopt);
    EXPECT_FALSE(store().autoGrown());
    EXPECT_EQ(store().decidedAnchor(), std::nullopt);
    EXPECT_FALSE(store().pointerVisited());

    // Closed to closed: the fields are cleared again, the count stays.
    store().assignAutoFocus("claude:x");
    store().setAutoGrown(true);
    store().setPointerVisited(true);
    // Calls the change handler directly with "was closed" while the panel is closed, a case that
    // opening and closing alone would not bring about.
    store().expandedChanged(false);
    EXPECT_EQ(store().collapseCount(), 1);
    EXPECT_EQ(store().autoFocus(), std::nullopt);
    EXPECT_FALSE(store().autoGrown());
    EXPECT_EQ(store().decidedAnchor(), std::nullopt);
    EXPECT_FALSE(store().pointerVisited());
}

// The panel state on its own: the anchor of an answered card lives until the next closing,
// which counts only when the panel was open.
TEST_F(SessionStoreTest, PanelStateClosingClearsTheAnchorAndCountsOnlyRealClosings) {
    // No store is involved here, so these rules hold for the panel state alone and not through
    // something the store does around it.
    PanelState panel(h.log);
    panel.aim("claude:abc");
    panel.assignExpanded(true);
    panel.setAutoGrown(true);
    panel.anchor("claude:abc");
    // The argument tells whether the panel was open before; whether it is open now is read from
    // the panel itself. It still is, so nothing is cleared.
    panel.closed(false);  // still open: nothing resets
    EXPECT_EQ(panel.autoFocus(), "claude:abc");
    EXPECT_EQ(panel.decidedAnchor(), "claude:abc");

    // The flag has to change before closed() is called, since closed() does nothing while the
    // panel counts as expanded.
    panel.assignExpanded(false);
    panel.closed(true);
    EXPECT_EQ(panel.collapseCount(), 1);
    EXPECT_EQ(panel.autoFocus(), std::nullopt);
    EXPECT_FALSE(panel.autoGrown());
    EXPECT_EQ(panel.decidedAnchor(), std::nullopt);

    panel.assignAutoFocus("claude:x");
    panel.setAutoGrown(true);
    panel.anchor("claude:x");
    // The panel was closed already, so the count stays at 1, but what was set meanwhile is still
    // cleared.
    panel.closed(false);
    EXPECT_EQ(panel.collapseCount(), 1);
    EXPECT_EQ(panel.autoFocus(), std::nullopt);
    EXPECT_FALSE(panel.autoGrown());
    EXPECT_EQ(panel.decidedAnchor(), std::nullopt);
}

// Whether a new aim is taken depends on the panel: closed takes it, open and compact on a card
// takes it, grown refuses it, and opened without an aim refuses it.
TEST_F(SessionStoreTest, AutoFocusReaimsOnlyACompactAutomaticPanel) {
    store().setAutoFocus("claude:a");  // closed: aimed for the next opening
    EXPECT_EQ(store().autoFocus(), "claude:a");

    store().setExpanded(true);  // now open compactly on it
    store().setAutoFocus("claude:b");
    EXPECT_EQ(store().autoFocus(), "claude:b");

    store().setAutoGrown(true);  // grown: stays
    store().setAutoFocus("claude:c");
    EXPECT_EQ(store().autoFocus(), "claude:b");

    // The collapse wipes the aim and the grown flag, so the next opening is a plain one made by
    // the user.
    store().collapse();
    store().setExpanded(true);  // opened by the user: not aimed
    store().setAutoFocus("claude:d");
    EXPECT_EQ(store().autoFocus(), std::nullopt);
    EXPECT_FALSE(store().autoGrown());
}

// A compact finished card whose reply is being typed keeps its place: what comes grows the
// panel beside it instead of taking the compact panel over.
TEST_F(SessionStoreTest, ACompactCardWithAReplyBeingTypedGrowsForWhatComes) {
    // Either sign of a reply is enough: the focus in the box without any text, or text left behind
    // without the focus.
    struct Case {
        const char* name;
        bool focused;
        std::string draft;
        bool grows;
    };
    for (const Case& c : {Case{"reply box focused", true, "", true}, Case{"a draft left", false, "yarım", true},
                          Case{"no reply begun", false, "", false}}) {
        SCOPED_TRACE(c.name);
        // A new store per case, so a panel grown in one case doesn't make the next one pass.
        h.rebuild();
        Session finished = makeSession(Agent::claude, "abc", SessionState::finished, now());
        finished.focused = c.focused;
        finished.draft = c.draft;
        store().setSessions({finished});
        openCompactOn(finished.id());
        store().setAutoFocus("claude:other:R-1");
        EXPECT_EQ(store().autoGrown(), c.grows);
        // When the panel grows it stays aimed at the card being answered; only without a reply
        // does the aim move to the newcomer.
        EXPECT_EQ(store().autoFocus(), c.grows ? finished.id() : "claude:other:R-1");
    }
}

TEST_F(SessionStoreTest, MenuGrowsACompactDecisionHoverDoesNot) {
    Session card = makeDecision(Agent::claude, "abc", "R-1", now());
    store().setSessions({card});
    openCompactOn(card.id());

    // A decision card needs more than a passing pointer: hover leaves the panel compact, and only
    // the menu grows it.
    store().noteOpen("hover");
    EXPECT_FALSE(store().autoGrown());
    store().noteOpen("menu");
    EXPECT_TRUE(store().autoGrown());
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{"grow reason=menu anchor=claude:abc:R-1"}));
    store().noteOpen("menu");  // already grown: no second line
    EXPECT_EQ(h.logLines().size(), 1u);
}

TEST_F(SessionStoreTest, HoverGrowsAFinishedCardButNotTheOneJustAnswered) {
    PanelState panel(h.log);
    panel.setSessions({makeSession(Agent::codex, "abc", SessionState::finished, now())});
    panel.noteOpen("hover");  // closed: nothing
    panel.aim("codex:abc");
    panel.assignExpanded(true);
    // The card in view is also the one just answered. The pointer is probably still there from the
    // answer, so hover must not grow the panel.
    panel.anchor("codex:abc");
    panel.noteOpen("hover");
    EXPECT_FALSE(panel.autoGrown());
    // An anchor on some other card does not hold the hover back.
    panel.anchor("codex:other");
    panel.noteOpen("hover");
    EXPECT_TRUE(panel.autoGrown());
    // The anchor named in the log is the card the panel was aimed at, not the anchor set by the
    // answer, which was "codex:other".
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{"grow reason=hover anchor=codex:abc"}));

    panel.assignExpanded(false);
    panel.closed(true);
    panel.assignExpanded(true);  // the user's panel never grows
    panel.noteOpen("menu");
    EXPECT_FALSE(panel.autoGrown());
}

TEST_F(SessionStoreTest, CollapseClosesClearsFocusAndTellsEveryone) {
    Session focused = makeSession(Agent::claude, "a", SessionState::finished, now());
    focused.focused = true;
    store().setSessions({focused, makeSession(Agent::claude, "b", SessionState::working, now())});
    // The focus is kept in two places, on the record and on the mascot's side. A collapse has to
    // clear both.
    h.tov->focusedFlag = true;
    openCompactOn("claude:a");

    store().collapse();
    EXPECT_FALSE(store().expanded());
    EXPECT_FALSE(store().anyFocused());
    EXPECT_FALSE(h.tov->focusedFlag);
    EXPECT_EQ(store().collapseCount(), 1);
    EXPECT_EQ(store().autoFocus(), std::nullopt);
    EXPECT_EQ(h.resizes, 1);
    // The fields are mood, panel open, reading and focus. The mood is "done" because a finished
    // record outranks the working one beside it.
    EXPECT_EQ(h.tov->updates.back(), (Update{"done", false, false, false}));
}

TEST_F(SessionStoreTest, AgentCountsCountSessionsOnceAndWaitingFirst) {
    const Date t = now();
    Session dismissedWaiting = makeSession(Agent::claude, "d", SessionState::waiting, t);
    // A dismissed waiting record does not count as waiting. Its session "d" still counts as
    // working, through its second row, which is sending.
    dismissedWaiting.dismissed = true;
    Session quietAsked = makeSession(Agent::claude, "q", SessionState::finished, t);
    // A finished turn with background work still running; it counts as working although its state
    // says finished.
    quietAsked.interim = Session::Interim{t - 60, {{"j", "shell", "running", ""}}, true, true};
    store().setSessions({
        makeSession(Agent::claude, "w", SessionState::working, t),
        makeDecision(Agent::claude, "w", "R-1", t),  // working and waiting: waiting
        makeDecision(Agent::claude, "two", "R-2", t),
        makeDecision(Agent::claude, "two", "R-3", t),  // two cards, one session
        makeSession(Agent::claude, "two", SessionState::waiting, t),
        dismissedWaiting,
        makeSession(Agent::claude, "d", SessionState::sending, t),
        quietAsked,
        makeSession(Agent::codex, "c", SessionState::working, t),
    });
    // The first number is working, the second waiting. For Claude "d" and "q" work, "w" and "two"
    // wait: nine of its rows and states come down to four sessions, each counted once.
    EXPECT_EQ(store().agentCounts(Agent::claude), (SessionStore::AgentCounts{2, 2}));
    EXPECT_EQ(store().agentCounts(Agent::codex), (SessionStore::AgentCounts{1, 0}));
    EXPECT_EQ(store().agentCounts(Agent::grok), (SessionStore::AgentCounts{0, 0}));
}

// --- Mood and notices ---------------------------------------------------------------------

TEST_F(SessionStoreTest, MoodSumsUpTheSessions) {
    const Date t = now();
    Session interim = makeSession(Agent::codex, "i", SessionState::finished, t);
    // Dismissed, so the finished state itself adds nothing to the mood; what is left is the
    // background work, hence "working" and not "done".
    interim.dismissed = true;
    interim.interim = Session::Interim{t - 10800, {{"j", "subagent", "running", ""}}, true, true};
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        std::string mood;
    };
    // The order the cases show is waiting, then done, then working, then idle. The waiting card is
    // 100 seconds older than the finished one and still wins, so the newest record does not
    // decide.
    const std::vector<Case> cases{
        {"nothing", {}, "idle"},
        {"only idle", {makeSession(Agent::claude, "a", SessionState::idle, t)}, "idle"},
        {"one working", {makeSession(Agent::claude, "a", SessionState::working, t)}, "working"},
        {"finished while another works",
         {makeSession(Agent::claude, "a", SessionState::working, t),
          makeSession(Agent::claude, "b", SessionState::finished, t)},
         "done"},
        {"a waiting card outranks",
         {makeSession(Agent::claude, "b", SessionState::finished, t),
          makeDecision(Agent::claude, "c", "R", t - 100)},
         "waiting"},
        {"quiet background work of three hours", {interim}, "working"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().setSessions(c.sessions);
        EXPECT_EQ(store().mood(), c.mood);
    }
    // One second past three hours the background work no longer counts.
    store().setSessions({interim});
    // The work began 10,800 seconds before t, exactly three hours, which still counts. Moving the
    // store's time on by one second makes it 10,801 and ends it, without any edit of the list.
    store().setNow(t + 1);
    EXPECT_EQ(store().workingCount(), 0);
    EXPECT_EQ(store().mood(), "idle");
}

TEST_F(SessionStoreTest, UpdateMascotPushesMoodPanelReadingAndFocus) {
    Session focused = makeSession(Agent::claude, "a", SessionState::waiting, now());
    focused.focused = true;
    store().setSessions({focused});
    store().setReading(true);
    store().assignExpanded(true);
    store().updateMascot();
    // A waiting record with the focus, in an open panel with reading switched on, so every flag is
    // true and a dropped one would be noticed.
    EXPECT_EQ(h.tov->updates.back(), (Update{"waiting", true, true, true}));
}

class NoticeReading : public SessionStoreTest {
protected:
    // Reading time counts only while a notice is in an open panel with the pointer inside. All
    // three hold at the start, and a test takes one away.
    void SetUp() override {
        store().setNotice("Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");
        store().assignExpanded(true);
        store().setPointerInside(true);
    }
    // One tick `seconds` after the previous one.
    void tick(double seconds) {
        // The clock moves before the accounting, which measures the time since the last stamp. The
        // first call after a stamp was dropped has nothing to measure from and only sets a new
        // one.
        h.clock.advance(seconds);
        store().accountNoticeReading(now());
    }
};

TEST_F(NoticeReading, ClearsAfterTenSecondsInViewAcrossVisits) {
    // A step of no length that sets the first stamp, so the six seconds that follow count in full.
    tick(0);
    for (int i = 0; i < 6; ++i) tick(1);
    EXPECT_DOUBLE_EQ(store().noticeRead(), 6);
    store().setPointerInside(false);
    tick(1);
    tick(20);  // away: nothing counted
    EXPECT_DOUBLE_EQ(store().noticeRead(), 6);
    // Leaving drops the stamp. If it were kept, the return would count the 21 seconds away as time
    // spent reading.
    EXPECT_EQ(store().noticeTick(), std::nullopt);
    store().setPointerInside(true);
    tick(1);  // first step back only stamps the time
    // Three more seconds after the new stamp: 6 and 3 make 9, one short of the limit, so the
    // notice and the panel's size are still unchanged.
    for (int i = 0; i < 3; ++i) tick(1);
    EXPECT_FALSE(store().notice().empty());
    EXPECT_EQ(h.resizes, 0);
    // The tenth second clears the notice, its reading time and its stamp together, and resizes the
    // panel once.
    tick(1);
    EXPECT_TRUE(store().notice().empty());
    EXPECT_EQ(store().noticeRead(), 0);
    EXPECT_EQ(store().noticeTick(), std::nullopt);
    EXPECT_EQ(h.resizes, 1);
}

TEST_F(NoticeReading, NeverClearsWithThePointerOutside) {
    // A full minute, six times what would clear the notice, must count as nothing while the
    // pointer is outside.
    store().setPointerInside(false);
    for (int i = 0; i < 60; ++i) tick(1);
    EXPECT_FALSE(store().notice().empty());
    EXPECT_EQ(store().noticeRead(), 0);
}

TEST_F(NoticeReading, LongAndBackwardStepsAreCapped) {
    tick(0);
    // A step of 30 seconds counts as 2, so a long pause between ticks can't use up the whole
    // reading time at once.
    tick(30);
    EXPECT_DOUBLE_EQ(store().noticeRead(), 2);
    // A step backwards counts as nothing, and the total stays at 2.
    h.clock.set(now() - 5);  // the clock went back
    store().accountNoticeReading(now());
    EXPECT_DOUBLE_EQ(store().noticeRead(), 2);
    // The stamp has to follow the clock back. From the new stamp this step is 1.5 seconds and
    // gives 3.5; from the old, later one it would still be negative and be lost.
    tick(1.5);
    EXPECT_DOUBLE_EQ(store().noticeRead(), 3.5);
}

TEST_F(NoticeReading, ANewNoticeStartsUnread) {
    tick(0);
    for (int i = 0; i < 9; ++i) tick(1);
    // One second short of clearing. Without the reset, the new notice would vanish after a single
    // second.
    EXPECT_DOUBLE_EQ(store().noticeRead(), 9);
    store().setNotice("Yeni not");
    EXPECT_EQ(store().noticeRead(), 0);
    EXPECT_EQ(store().noticeTick(), std::nullopt);
    tick(1);
    tick(1);
    // Of the two ticks the first only stamps the time again, so one second is counted.
    EXPECT_DOUBLE_EQ(store().noticeRead(), 1);
    EXPECT_EQ(store().notice(), "Yeni not");
}

TEST_F(SessionStoreTest, OpeningOneReplyBoxClosesOtherIdleOnes) {
    auto open = [&](const char* id, const char* draft, bool focused) {
        Session session = makeSession(Agent::claude, id, SessionState::finished, now());
        session.replyOpen = true;
        session.draft = draft;
        session.focused = focused;
        return session;
    };
    // One card for each rule: the named card keeps its box whatever it holds, an empty one without
    // the focus closes, and a draft or the focus alone keeps the others open.
    store().setSessions({open("mine", "", false), open("empty", "", false),
                         open("draft", "yarım", false), open("focused", "", true)});
    store().closeOtherReplies("claude:mine");
    std::vector<bool> openBoxes;
    for (const Session& session : store().sessions()) openBoxes.push_back(session.replyOpen);
    EXPECT_EQ(openBoxes, (std::vector<bool>{true, false, true, true}));
}

// --- Automatic opening -------------------------------------------------------------------

class AutomaticOpening : public SessionStoreTest {
protected:
    void SetUp() override {
        store().setSessions({makeDecision(Agent::grok, "g", "R-1", now())});
        // A fixed screen number that the tests can recognise in the active screen and in the log.
        store().setOpeningScreen([] { return 7u; });
        // The wave does not play; its colour and completion are put aside, so a test decides when,
        // or whether, the wave ends.
        store().setWave([this](QColor colour, std::function<void()> completion) {
            waves.emplace_back(colour, std::move(completion));
        });
    }
    // What the hook-event handling does for an admitted decision card.
    void announce() {
        // The arrival is built now, as the event comes, and run later by the cue. That is how a
        // closing in between can be noticed: the opening knows the state at the event.
        h.tov->attention("grok:g:R-1", true,
                         store().arrival(store().autoOpening(Agent::grok, "g", "PermissionRequest",
                                                             "approval/question", "grok:g:R-1")));
    }

    // Waves started so far, each with the completion that opens the panel. An empty list means
    // that no wave was started.
    std::vector<std::pair<QColor, std::function<void()>>> waves;
};

TEST_F(AutomaticOpening, CueThenWaveThenOpenOnTheCard) {
    announce();
    EXPECT_TRUE(waves.empty());
    ASSERT_TRUE(h.tov->cue());
    // The screen is chosen at the cue, before the wave, while the panel is still closed.
    EXPECT_EQ(store().activeScreen(), 7u);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].first, tint(Agent::grok));
    EXPECT_FALSE(store().expanded());

    // Ending the wave is what opens the panel. It comes up aimed at the card and not grown, which
    // the log line records as "compact".
    waves[0].second();
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().autoFocus(), "grok:g:R-1");
    EXPECT_FALSE(store().autoGrown());
    EXPECT_EQ(store().focusedCard()->id(), "grok:g:R-1");
    EXPECT_EQ(h.resizes, 1);
    EXPECT_EQ(h.tov->updates.back(), (Update{"waiting", true, false, false}));
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{
                                "open reason=approval/question agent=grok session=g "
                                "event=PermissionRequest screen=7 compact"}));
}

TEST_F(AutomaticOpening, ClosedBeforeTheCueIsDropped) {
    announce();
    // Opening and closing once between the event and the cue is enough for the opening to be
    // dropped. The user has seen the panel and put it away; the card itself stays in the list.
    store().setExpanded(true);
    store().collapse();
    ASSERT_TRUE(h.tov->cue());
    EXPECT_TRUE(waves.empty());
    EXPECT_FALSE(store().expanded());
    EXPECT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{
                                "drop reason=panel closed since the event arrived agent=grok "
                                "session=g event=PermissionRequest"}));
}

TEST_F(AutomaticOpening, ClosedDuringTheWaveIsDropped) {
    announce();
    ASSERT_TRUE(h.tov->cue());
    // The same closing one stage later. The wave is already running, so it is its completion that
    // has to check again, and the log gives another reason.
    store().setExpanded(true);  // the user opens and closes it while the wave plays
    store().collapse();
    waves.at(0).second();
    EXPECT_FALSE(store().expanded());
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{
                                "drop reason=panel closed during the wave agent=grok session=g "
                                "event=PermissionRequest"}));
}

TEST_F(AutomaticOpening, AnOpenPanelIsReaimedAtOnceWithoutAWave) {
    store().appendSession(makeSession(Agent::claude, "c", SessionState::finished, now()));
    openCompactOn("claude:c");
    announce();
    ASSERT_TRUE(h.tov->cue());
    // The panel is in view already, so its aim moves at the cue. It is neither closed nor opened,
    // and the log gets no line.
    EXPECT_TRUE(waves.empty());
    EXPECT_EQ(store().autoFocus(), "grok:g:R-1");
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().collapseCount(), 0);
    EXPECT_TRUE(h.logLines().empty());
}

// A panel open by the user is re-aimed only once the pointer has left it: then it is about to
// close behind the pointer, and it opens on the card instead, which that closing leaves alone
// (cards shown, not visited). A panel the user still has stays as the user has it: the pointer on
// it, opened from the menu with the pointer not there yet, grown and not entered, or a reply
// being typed in it.
TEST_F(AutomaticOpening, OnlyAPanelThePointerLeftOpensOnTheCard) {
    struct Case {
        const char* what;
        std::optional<std::string> focus;  // an automatic opening the panel had, grown
        bool visited, inside;
        std::string draft;
        bool reaimed;
    };
    const Case cases[] = {
        {"pointer gone", std::nullopt, true, false, "", true},
        {"grown, pointer gone", "claude:c", true, false, "", true},
        {"pointer on the panel", std::nullopt, true, true, "", false},
        {"from the menu, pointer not there yet", std::nullopt, false, false, "", false},
        {"grown from the menu, not entered", "claude:c", false, false, "", false},
        {"a reply typed, pointer gone", std::nullopt, true, false, "yarım", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session typed = makeSession(Agent::claude, "c", SessionState::finished, now());
        typed.draft = c.draft;
        store().setSessions({makeDecision(Agent::grok, "g", "R-1", now()), typed});
        // Brings every case to a closed panel first, which also wipes the aim, the grown flag and
        // the visit left by the case before.
        store().setExpanded(false);
        // Has to come before the opening, as an open panel without an aim would refuse it.
        if (c.focus) store().setAutoFocus(*c.focus);
        store().setExpanded(true);
        // These flags are set after the opening and describe the panel as it stands when the event
        // comes.
        store().setAutoGrown(c.focus.has_value());
        store().setPointerVisited(c.visited);
        store().setPointerInside(c.inside);
        // Taken after the setup, so an unchanged count shows that the panel moves to the card
        // without closing in between.
        const std::int64_t closings = store().collapseCount();
        announce();
        ASSERT_TRUE(h.tov->cue());
        EXPECT_TRUE(waves.empty());
        EXPECT_TRUE(store().expanded());
        EXPECT_EQ(store().collapseCount(), closings);
        // Either the new card or exactly what the panel had before, which for a panel opened by
        // the user is no aim at all.
        EXPECT_EQ(store().autoFocus(), c.reaimed ? std::optional<std::string>("grok:g:R-1") : c.focus);
        EXPECT_EQ(store().autoGrown(), !c.reaimed && c.focus.has_value());
        // A re-aimed panel starts as not visited, even though the pointer had been on it for the
        // card before.
        EXPECT_EQ(store().pointerVisited(), c.visited && !c.reaimed);
        if (c.reaimed) {
            ASSERT_TRUE(store().focusedCard());
            EXPECT_EQ(store().focusedCard()->id(), "grok:g:R-1");
        }
    }
}

// However late the mascot's cue and the wave bring the card, it stays in view for the whole
// closing delay from its opening: the delay does not count from the event.
TEST_F(AutomaticOpening, TheClosingDelayCountsFromTheOpening) {
    // A delay of 20 seconds. The cue comes 10 seconds after the request and the wave ends 1.5
    // later, so the panel opens at 11.5.
    h.settings.set(SettingKey::autoCollapse, 20.0);
    store().setLastInteraction(now());  // the request came
    announce();
    h.clock.advance(10);
    ASSERT_TRUE(h.tov->cue());
    h.clock.advance(1.5);
    waves.at(0).second();
    ASSERT_TRUE(store().expanded());
    const Date opened = now();
    // 19 seconds after the opening is 30.5 after the request. Counted from the request the panel
    // would have closed long before; counted from the opening it stays until the full 20, and
    // closes on that very second.
    store().upkeep().tick(opened + 19);
    EXPECT_TRUE(store().expanded());
    store().upkeep().tick(opened + 20);
    EXPECT_FALSE(store().expanded());
}

TEST_F(AutomaticOpening, WithoutAWaveCallbackItOpensAtTheCue) {
    // With neither callback set, the cue opens the panel by itself and uses the screen that was
    // already active, 3.
    store().setWave({});
    store().setOpeningScreen({});
    store().setActiveScreen(3);
    announce();
    ASSERT_TRUE(h.tov->cue());
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{
                                "open reason=approval/question agent=grok session=g "
                                "event=PermissionRequest screen=3 compact"}));
}

TEST_F(AutomaticOpening, IgnoredByABusyMascotItNeverOpens) {
    // The busy mascot turns the cue down, so the arrival never runs. Nothing is logged as dropped,
    // and the card waits in the list for the user to open the panel.
    h.tov->runningPriority = 4;  // a gesture is playing
    announce();
    EXPECT_FALSE(h.tov->cue());
    EXPECT_FALSE(store().expanded());
    EXPECT_EQ(store().sessions().size(), 1u);
    EXPECT_TRUE(h.logLines().empty());
}

TEST_F(AutomaticOpening, AGoneStoreIsLeftAlone) {
    // Two openings are left at different stages: the first has reached its wave, the second still
    // waits for its cue. Both callbacks outlive the store.
    announce();
    ASSERT_TRUE(h.tov->cue());
    auto completion = waves.at(0).second;
    announce();
    auto pendingArrival = h.tov->attentions.back().arrival;
    h.store.reset();
    EXPECT_NO_THROW(completion());
    EXPECT_NO_THROW(pendingArrival());
    // Without a store there is nothing to open, and not even a dropped opening is logged.
    EXPECT_TRUE(h.logLines().empty());
}

// --- The default services ----------------------------------------------------------------

TEST(DefaultServices, TheStandInsKeepTheAppRunning) {
    test::ensureQtApp();
    // The clock, the settings and the setup check are declared before the parts that were given
    // them, so they are destroyed after them.
    test::ManualClock clock;
    IdleCodexApproval codexApproval;
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    test::FakeSetupWorld world;
    SetupCheck setupCheck(world.services(), {}, settings, clock);
    AppParts parts(clock, codexApproval, setupCheck);
    useStandardParts(parts, settings);
    const StoreServices services = parts.storeServices(desktopStoreServices());
    // Stops here if a service is missing, since the lines below use several of them directly.
    ASSERT_TRUE(services.complete());
    EXPECT_EQ(services.bridge->path(), test::testHome() / "bridge.sock");
    ASSERT_NE(parts.mascot.director(), nullptr);
    // The app's director plays through the app's sounds once the parts start.
    parts.start();
    EXPECT_EQ(parts.mascot.director()->sounds(), parts.mascot.sounds.get());

    // The director runs the arrival a little after the mascot starts, never inside the request.
    int arrived = 0;
    services.tov->attention("claude:a", false, [&arrived] { ++arrived; });
    EXPECT_EQ(arrived, 0);
    // 0.39 and 0.01 make 0.4 seconds, the delay between the mascot's start and the arrival.
    clock.advance(0.39);
    EXPECT_EQ(arrived, 0);
    clock.advance(0.01);
    EXPECT_EQ(arrived, 1);

    // Without the desktop's accessibility bus no reply can be typed into another app: the
    // sender says the text is on the clipboard, after send() has returned.
    std::optional<SendOutcome> outcome;
    services.realSender->send("merhaba", Session{}, false, [&outcome](SendOutcome o) { outcome = o; });
    // No outcome yet: the callback must not run inside send(), where the caller may not have
    // finished its own changes.
    EXPECT_EQ(outcome, std::nullopt);
    // A step of no length is enough, so the answer was queued with no delay and only waits for the
    // clock to run.
    clock.advance(0);
    EXPECT_EQ(outcome, SendOutcome::failed("Masaüstünün erişilebilirlik desteği kapalı; panoda"));

    // Building and starting the parts must not by itself keep the computer awake: the switch is
    // off and no assertion is held.
    EXPECT_FALSE(parts.caffeine->on());
    EXPECT_EQ(parts.caffeine->assertion(), 0u);
}

TEST(SystemClock, TimersRunFromTheEventLoopAndCanBeCancelled) {
    // The timers run from Qt's event loop, so an application object has to exist first.
    test::ensureQtApp();
    SystemClock clock;
    std::vector<int> ran;
    clock.after(0, [&ran] { ran.push_back(1); });
    const auto cancelled = clock.after(0, [&ran] { ran.push_back(2); });
    // Cancelled after it was queued and before the loop has run, so only the first timer may leave
    // its number.
    clock.cancel(cancelled);
    // Even with a delay of zero nothing runs inside after(); the callback waits for the event
    // loop.
    EXPECT_TRUE(ran.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>{1});
    // A second pass of the loop shows that a timer runs once and does not repeat, and that the
    // cancelled one does not turn up late.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>{1});
}

}  // namespace
}  // namespace pindle
