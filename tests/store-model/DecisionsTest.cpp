// Answering decision cards, ticking question options and the decision log.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "AnswerFakes.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/Places.h"
#include "store/DecisionLog.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::FakeHeldHooks;
using test::makeDecision;
using test::makeSession;
using Call = FakeHeldHooks::Call;

// The question text is also the key under which an answer's selections are stored, so the tests
// repeat "Hangi dil?" exactly. The same string is the first argument when the expected answer is
// built.
const std::string questionInput =
    R"({"questions":[{"question":"Hangi dil?","header":"Dil","multiSelect":false,)"
    R"("options":[{"label":"C++"},{"label":"Rust"}]}]})";

// The labels match those inside questionInput. toggleOption is handed the options by its caller,
// so the tests need them as values as well as in the card's JSON.
const std::vector<AgentQuestion::Option> languageOptions = {{"C++", std::nullopt},
                                                            {"Rust", std::nullopt}};

// Each test gets a fresh fixture, but the cases looped over inside one test share it. Those loops
// therefore rebuild the harness, clear the fakes or set the session list again before each case.
class DecisionsTest : public ::testing::Test {
protected:
    // Looked up through the harness at each call, so that code running after h.rebuild() does not
    // keep a reference taken before it.
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }

    // The session's own record followed by one held card of it.
    Session permissionCard(const std::string& request) {
        Session card = makeDecision(Agent::claude, "s1", request, now());
        // Marks the request as one a hook still waits on. Without this an answer finds nobody to
        // take it, and the card ends with a notice instead of a decision.
        h.hooks->held.insert(request);
        return card;
    }
    Session questionCard(const std::string& request) {
        Session card = makeDecision(Agent::claude, "s1", request, now());
        // The event, the tool name and the input together make the card a question. Such a card
        // takes "answers" or "fallback", while "allow" and "deny" do not fit it.
        card.decisionEvent = "PreToolUse";
        card.toolName = "AskUserQuestion";
        card.toolInput = questionInput;
        h.hooks->held.insert(request);
        return card;
    }
    // Shares session s1 with the cards, so a test can tell the removal of one card from the
    // removal of the whole session: "claude:s1" has to remain.
    Session own() { return makeSession(Agent::claude, "s1", SessionState::finished, now() - 5); }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const Session& session : store().sessions())
            out.push_back(session.id());
        return out;
    }
    // A fixed path that does not follow h.decisions. Tests that point the log elsewhere use it to
    // check that nothing was written here.
    std::filesystem::path logFile() const {
        return h.dir / "Library/Application Support/Pindle/decisions.jsonl";
    }
    std::vector<nlohmann::json> logLines() const {
        std::vector<nlohmann::json> lines;
        // A missing file reads as no lines, so a test that cares whether the file was created has
        // to check for the file itself.
        if (!std::filesystem::exists(logFile())) return lines;
        std::ifstream in(logFile());
        std::string line;
        // parse throws on a line that is not complete JSON, so a broken log line fails the test
        // rather than being skipped.
        while (std::getline(in, line))
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    // An expanded panel with an automatic card in focus is the compact one. Expanding without the
    // focus stands for a panel the user opened, which stays open after an answer.
    void openCompactOn(const std::string& id) {
        store().setAutoFocus(id);
        store().setExpanded(true);
    }

    test::AnswerHarness h;
};

// --- decide ------------------------------------------------------------------------------

TEST_F(DecisionsTest, AnAnswerReachesTheHookAndOnlyTheCardLeaves) {
    struct Case {
        const char* name;
        bool question;
        const char* action;
        // No value means the hook is closed without output and the agent asks in its own window.
        // The expected call is then "close" instead of "output".
        std::optional<std::string> output;
        const char* gesture;
        bool cut = false;
    };
    DecisionOutput::Selections chosen = {{"Hangi dil?", {"Rust"}}};
    // The expected outputs come from DecisionOutput itself, so these cases check which answer is
    // sent for which action, not the JSON text of that answer.
    const std::vector<Case> cases = {
        {"allow", false, "allow", DecisionOutput::permission(true), "thumbsUp"},
        {"deny", false, "deny", DecisionOutput::permission(false), "shrug"},
        {"permission handed back", false, "fallback", std::nullopt, "pointAtYou"},
        {"question answered", true, "answers", DecisionOutput::answers(questionInput, chosen),
         "thumbsUp"},
        {"question handed back", true, "fallback", std::nullopt, "pointAtYou"},
        // A request the hook had to cut can still be refused or handed back.
        {"cut permission denied", false, "deny", DecisionOutput::permission(false), "shrug", true},
        {"cut permission handed back", false, "fallback", std::nullopt, "pointAtYou", true},
        {"cut question handed back", true, "fallback", std::nullopt, "pointAtYou", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below compare whole call lists and whole logs, so every case needs a new
        // store and both log files gone. A line left by the case before would make the count two.
        h.rebuild();
        h.install();
        h.startArchive();
        std::filesystem::remove(logFile());
        std::filesystem::remove(*h.log.file());
        Session card = c.question ? questionCard("R1") : permissionCard("R1");
        // Set on permission cards too. Their expected output has no trace of it, so a selection
        // must not leak into a permission answer.
        card.selections = chosen;
        card.inputCut = c.cut;
        store().setSessions({own(), card});
        // Read after the list is set, so a resize caused by setSessions cannot pass for the one
        // the decision owes.
        const int resizes = h.resizes;

        store().actions().decide(card.id(), *decisionActionFromWord(c.action));

        EXPECT_EQ(h.hooks->calls,
                  (std::vector<Call>{{c.output ? "output" : "close", "R1", c.output, ""}}));
        EXPECT_EQ(ids(), std::vector<std::string>{"claude:s1"});
        EXPECT_EQ(h.tov->gestures, std::vector<std::string>{c.gesture});
        EXPECT_FALSE(h.tov->updates.empty());
        EXPECT_GT(h.resizes, resizes);
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        // The action logged is the word the user chose, and the time is the harness clock's, which
        // this test does not advance.
        EXPECT_EQ(lines[0], (nlohmann::json{{"request", "R1"},
                                            {"agent", "claude"},
                                            {"action", c.action},
                                            {"timestamp", "2026-05-04T09:30:12Z"}}));
        EXPECT_EQ(h.logLines(), std::vector<std::string>{std::string("decided reason=") + c.action +
                                                         " id=" + card.id() + " compact=false"});
        EXPECT_TRUE(store().notice().empty());
    }
}

TEST_F(DecisionsTest, AChoiceThatDoesNotFitTheCardChangesNothing) {
    h.startArchive();
    Session permission = permissionCard("P");
    Session question = questionCard("Q");
    question.selections = {{"Hangi dil?", {"C++"}}};
    Session unanswered = questionCard("U");  // no option chosen: no answers can be built
    Session garbled = questionCard("G");
    garbled.toolInput = "not json";
    Session noRequest = makeDecision(Agent::claude, "s1", std::nullopt, now());
    Session ownRecord = own();
    ownRecord.request = "S";
    // The request is held, so what stops the "allow" is that this is the session's own record and
    // not a decision card.
    h.hooks->held.insert("S");
    // Requests the hook had to cut: whatever asks, nothing the user could not see is allowed
    // or answered, even where an answer could be built.
    Session cutPermission = permissionCard("CP");
    cutPermission.inputCut = true;
    Session cutQuestion = questionCard("CQ");
    cutQuestion.selections = {{"Hangi dil?", {"C++"}}};
    cutQuestion.inputCut = true;
    Session unreadable = permissionCard("UR");
    // Valid JSON, but an array where a tool's input would be an object.
    unreadable.toolInput = R"(["rm -rf ~"])";
    unreadable.inputUnreadable = true;
    const std::vector<Session> before = {ownRecord, permission, question,    unanswered, garbled,
                                         noRequest, cutPermission, cutQuestion, unreadable};
    store().setSessions(before);

    // Each pair fails for its own reason. "claude:nobody:P" ends in a request that is held, but
    // the id has to match as a whole. "maybe" yields no action, so decide is not even called for
    // it.
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {permission.id(), "answers"},    {permission.id(), "maybe"},   {question.id(), "allow"},
        {question.id(), "deny"},         {unanswered.id(), "answers"}, {garbled.id(), "answers"},
        {noRequest.id(), "fallback"},    {ownRecord.id(), "allow"},    {"claude:nobody:P", "allow"},
        {cutPermission.id(), "allow"},   {cutQuestion.id(), "answers"}, {unreadable.id(), "allow"},
    };
    // As the panel does: a word that names no action answers nothing.
    for (const auto& [id, word] : attempts)
        if (const std::optional<DecisionAction> action = decisionActionFromWord(word))
            store().actions().decide(id, *action);

    // Compares complete records in order, so a changed selection or a reordered list fails as
    // surely as a lost card.
    EXPECT_EQ(store().sessions(), before);
    // A choice that does not fit is stopped before the hook is tried. A request that has expired
    // is different: there one call is made and fails.
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_TRUE(h.tov->gestures.empty());
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    EXPECT_TRUE(store().notice().empty());
}

TEST_F(DecisionsTest, AnAnswerThatNoLongerReachesTheHookEndsTheCardWithANotice) {
    h.startArchive();
    Session card = permissionCard("R1");
    h.hooks->held.clear();  // the deadline passed, or the request was withdrawn
    store().setSessions({own(), card});
    const int resizes = h.resizes;

    store().actions().decide(card.id(), DecisionAction::allow);

    // The attempt is made once and not repeated. Nothing was decided, so the card leaves without a
    // log line, a gesture or a mascot update.
    EXPECT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(ids(), std::vector<std::string>{"claude:s1"});
    EXPECT_EQ(store().notice(), "İstek sona erdi; uygulamada cevapla.");
    EXPECT_EQ(store().noticeRead(), 0);
    EXPECT_EQ(store().noticeTick(), std::nullopt);
    EXPECT_GT(h.resizes, resizes);
    // The decision log holds only answers that took effect, so a failed delivery must not even
    // create the file.
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    EXPECT_TRUE(h.tov->gestures.empty());
    EXPECT_TRUE(h.tov->updates.empty());
    EXPECT_TRUE(h.logLines().empty());
}

TEST_F(DecisionsTest, APermissionAnswerThatCannotBeBuiltIsLoggedAsWhatTheAgentGot) {
    h.startArchive();
    DecisionBuilders failing;
    failing.permission = [](bool) -> std::string { throw std::runtime_error("no JSON"); };
    // Set before the rebuild, so that the new store is made with the failing builders.
    h.builders = failing;
    h.rebuild();
    for (const char* action : {"allow", "deny"}) {
        SCOPED_TRACE(action);
        // Both actions run against the same store, so the fakes' records are emptied between them.
        // The logs are not, which is why only their last lines are compared below.
        h.hooks->calls.clear();
        h.tov->gestures.clear();
        Session card = permissionCard(std::string("R-") + action);
        store().setSessions({own(), card});

        store().actions().decide(card.id(), *decisionActionFromWord(action));

        // The hook was closed without output, so the agent asks in its own window.
        EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"close", *card.request, std::nullopt, ""}}));
        // The gesture follows what the agent got, not the button pressed: "allow" would otherwise
        // give "thumbsUp" and "deny" "shrug".
        EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"pointAtYou"});
        EXPECT_EQ(logLines().back()["action"], "fallback");
        EXPECT_EQ(h.logLines().back(),
                  "decided reason=fallback id=" + card.id() + " compact=false");
        EXPECT_EQ(ids(), std::vector<std::string>{"claude:s1"});
    }
}

// --- After a compact decision --------------------------------------------------------------

TEST_F(DecisionsTest, ACompactPanelMovesOnToTheNextWaitingDecision) {
    Session first = permissionCard("R1");
    // Not added to the held requests, because this card only has to be waiting; the test does not
    // answer it.
    Session second = makeDecision(Agent::codex, "s2", "R2", now());
    store().setSessions({own(), first, second});
    openCompactOn(first.id());

    store().actions().decide(first.id(), DecisionAction::allow);

    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().autoFocus(), second.id());
    // The anchor stays on the card just decided even though the focus has moved to the next one.
    EXPECT_EQ(store().decidedAnchor(), first.id());
    // Well past the 0.7 seconds after which a compact panel with nothing left closes, so no such
    // close may still be pending.
    h.clock.advance(5);
    EXPECT_TRUE(store().expanded());
}

TEST_F(DecisionsTest, ACompactPanelWithNoDecisionLeftClosesUnlessTheUserMovedOn) {
    struct Case {
        const char* name;
        // Runs after the decision and before the delayed close is due, which is when the user or a
        // new request can change what the close should do.
        std::function<void(SessionStore&)> meanwhile;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"untouched", [](SessionStore&) {}, true},
        {"grown", [](SessionStore& s) { s.setAutoGrown(true); }, false},
        {"aimed elsewhere", [](SessionStore& s) { s.assignAutoFocus("codex:other"); }, false},
        {"closed and reopened by the user",
         [](SessionStore& s) {
             // The panel ends up expanded as before, so its state alone would not show that the
             // user acted. The close still has to notice and leave the reopened panel alone.
             s.collapse();
             s.setExpanded(true);
         },
         false},
        // The mascot, busy with the answer's gesture, may never announce it: the panel moves on to it.
        {"a request came meanwhile", [this](SessionStore& s) { s.appendSession(permissionCard("R2")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild();
        h.install();
        Session card = permissionCard("R1");
        store().setSessions({own(), card});
        openCompactOn(card.id());

        store().actions().decide(card.id(), DecisionAction::allow);
        EXPECT_EQ(store().decidedAnchor(), card.id());
        c.meanwhile(store());
        // Read after meanwhile has run, because the case that closes and reopens the panel adds a
        // collapse of its own.
        const std::int64_t collapses = store().collapseCount();
        // Together with the next step this brackets the delay: at 0.69 seconds the panel must
        // still be open, at 0.71 the close has had its chance.
        h.clock.advance(0.69);
        EXPECT_TRUE(store().expanded());
        h.clock.advance(0.02);

        EXPECT_EQ(store().expanded(), !c.closes);
        const auto lines = h.logLines();
        // The card's id is the same in every case, so only the last line counts: a close logged by
        // an earlier case has this case's decision after it.
        const bool logged =
            !lines.empty() && lines.back() == "close reason=decided anchor=" + card.id();
        EXPECT_EQ(logged, c.closes);
        EXPECT_EQ(store().collapseCount(), collapses + (c.closes ? 1 : 0));
    }
}

TEST_F(DecisionsTest, AnExpiredCompactDecisionAlsoMovesOn) {
    Session card = permissionCard("R1");
    h.hooks->held.clear();
    store().setSessions({own(), card});
    openCompactOn(card.id());
    store().actions().decide(card.id(), DecisionAction::deny);
    // Reaching 0.7 seconds exactly is enough for the close. An answer that failed to reach its
    // hook starts the same delay as one that arrived.
    h.clock.advance(0.7);
    EXPECT_FALSE(store().expanded());
}

TEST_F(DecisionsTest, AnAnswerInThePanelTheUserOpenedLeavesItOpen) {
    Session card = permissionCard("R1");
    store().setSessions({own(), card});
    store().setExpanded(true);  // opened by the user: no automatic card
    store().actions().decide(card.id(), DecisionAction::allow);
    h.clock.advance(2);
    EXPECT_TRUE(store().expanded());
    // The anchor belongs to compact decisions only; without one there is no delayed close to run.
    EXPECT_EQ(store().decidedAnchor(), std::nullopt);
}

// --- toggleOption --------------------------------------------------------------------------

TEST_F(DecisionsTest, TappedOptionsBuildEachQuestionsSelection) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::optional<bool> multiSelect;
        std::vector<std::string> taps;
        List expected;
    };
    // The multi case with three taps goes from C++ to C++, Rust and then to Rust alone. The order
    // is that of the taps, not of the options, and a single choice cannot be tapped away.
    const std::vector<Case> cases = {
        {"single: a second tap keeps it", false, {"C++", "C++"}, {"C++"}},
        {"single: another replaces it", false, {"C++", "Rust"}, {"Rust"}},
        {"absent counts as single", std::nullopt, {"Rust", "C++"}, {"C++"}},
        {"multi: in tap order", true, {"Rust", "C++"}, {"Rust", "C++"}},
        {"multi: a second tap removes it", true, {"C++", "Rust", "C++"}, {"Rust"}},
        {"multi: all removed leaves an empty list", true, {"C++", "C++"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session card = questionCard("Q");
        store().setSessions({card});
        for (const std::string& label : c.taps)
            store().actions().toggleOption(card.id(), "Hangi dil?", c.multiSelect, languageOptions, label);
        const auto& selections = store().sessions()[0].selections;
        // The entry must exist even when its list is empty, as after removing every option; at()
        // would throw if the key had been erased.
        ASSERT_EQ(selections.count("Hangi dil?"), 1u);
        EXPECT_EQ(selections.at("Hangi dil?"), c.expected);
    }
}

TEST_F(DecisionsTest, ALabelThatIsNoOptionOrAnUnknownCardChangesNothing) {
    Session card = questionCard("Q");
    card.selections = {{"Hangi dil?", {"Rust"}}};
    store().setSessions({card});
    // Three separate refusals: a label not among the options, the same under a question with no
    // selection yet, which must not gain an empty entry, and a valid label on a card that does not
    // exist.
    store().actions().toggleOption(card.id(), "Hangi dil?", true, languageOptions, "Go");
    store().actions().toggleOption(card.id(), "Başka?", false, languageOptions, "Go");
    store().actions().toggleOption("claude:s1:nope", "Hangi dil?", false, languageOptions, "C++");
    EXPECT_EQ(store().sessions()[0].selections,
              (DecisionOutput::Selections{{"Hangi dil?", {"Rust"}}}));
}

// --- The decision log ----------------------------------------------------------------------

TEST_F(DecisionsTest, EachDecisionAppendsOneLineToAPrivateFile) {
    // The mask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test early.
    const mode_t previous = ::umask(0);  // so the mode seen is the one the file was created with
    const auto folder = h.startArchive();
    Session a = permissionCard("R1");
    Session b = makeDecision(Agent::codex, "s2", "R2", now());
    // makeDecision does not hold the request by itself, and this one is answered below.
    h.hooks->held.insert("R2");
    store().setSessions({a, b});

    store().actions().decide(a.id(), DecisionAction::allow);
    // The fraction counts: from 09:30:12.345, 61.7 seconds lead to 09:31:14.045, logged as
    // 09:31:14. Adding to an already shortened 09:30:12 would give 09:31:13.
    h.clock.advance(61.7);
    store().actions().decide(b.id(), DecisionAction::deny);
    ::umask(previous);

    const std::string bytes = test::readFile(logFile());
    // Compared byte for byte, which also fixes the order of the keys and the single newline ending
    // each entry.
    EXPECT_EQ(
        bytes,
        R"({"action":"allow","agent":"claude","request":"R1","timestamp":"2026-05-04T09:30:12Z"})"
        "\n"
        R"({"action":"deny","agent":"codex","request":"R2","timestamp":"2026-05-04T09:31:14Z"})"
        "\n");
    struct stat info {};
    ASSERT_EQ(::stat(logFile().c_str(), &info), 0);
    // The mask drops the file type but keeps the special bits, so the file must be readable and
    // writable by its owner and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(folder, logFile().parent_path());
}

TEST_F(DecisionsTest, TheLogIsOnlyEverAppendedTo) {
    h.startArchive();
    test::writeFile(logFile(), "earlier line\n");
    ::chmod(logFile().c_str(), 0640);
    // Called directly, without a card: writing the line needs only the request, the agent and the
    // action.
    store().actions().logDecision("R9", Agent::grok, DecisionAction::fallback);
    EXPECT_EQ(
        test::readFile(logFile()),
        "earlier line\n"
        R"({"action":"fallback","agent":"grok","request":"R9","timestamp":"2026-05-04T09:30:12Z"})"
        "\n");
    // An existing file keeps the mode it has.
    struct stat info {};
    ASSERT_EQ(::stat(logFile().c_str(), &info), 0);
    // 0640 differs from the 0600 of a new file, so setting the mode again on every append would
    // show here.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DecisionsTest, TheLogIsTheSupportFoldersUnlessTheStoreIsToldOtherwise) {
    h.startArchive();
    // With no location given, the rebuilt store has to fall back on the default one.
    h.decisions.reset();
    h.rebuild();
    const std::optional<std::filesystem::path> file = Places::decisionsFile();
    ASSERT_TRUE(file);
    // The folder has to be made here, since the log does not create a missing folder.
    test::makeFolders(file->parent_path());
    store().actions().logDecision("R5", Agent::codex, DecisionAction::deny);
    EXPECT_EQ(test::readFile(*file),
              R"({"action":"deny","agent":"codex","request":"R5","timestamp":"2026-05-04T09:30:12Z"})"
              "\n");
    // Beside the archive is no longer where it goes.
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(DecisionsTest, NoLogWithoutAnArchiveLocationOrItsFolder) {
    // Never started: no location at all.
    store().actions().logDecision("R1", Agent::claude, DecisionAction::allow);
    // A location whose folder is missing: the folder is not made for the log.
    h.archive = h.dir / "missing/sessions.json";
    // The log is pointed into the missing folder as well, so its own location is tested and not
    // only the archive's.
    h.decisions = h.dir / "missing/decisions.jsonl";
    h.rebuild();
    store().actions().logDecision("R1", Agent::claude, DecisionAction::allow);
    // Ids that are not text JSON can hold.
    h.startArchive();
    // The byte 0xff cannot occur in UTF-8, and the JSON library throws when asked to write it. The
    // entry is dropped without an exception reaching the caller and without an empty file left
    // behind.
    store().actions().logDecision(std::string("R\xff"), Agent::claude, DecisionAction::allow);

    EXPECT_FALSE(std::filesystem::exists(h.dir / "missing"));
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST(DecisionLogTest, TimestampsAreWholeSecondsInUTC) {
    // Date counts seconds from the start of 2001 in UTC. Fractions are rounded down, not towards
    // zero: 0.999 stays in second 0, while -0.5 belongs to second -1, the last one of 2000.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "2001-01-01T00:00:00Z"},
        {0.999, "2001-01-01T00:00:00Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {799579812.345, "2026-05-04T09:30:12Z"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DecisionLog::timestamp(Date{seconds}), text);
}

}  // namespace
}  // namespace pindle
