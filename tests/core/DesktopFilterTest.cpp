/*
 * Checks which agent sessions are accepted, judged by the evidence each agent leaves: transcript
 * lines for Claude and Codex, a summary file for Grok, and a conversation database plus transcript
 * for Antigravity. A verdict has two halves, whether the session is accepted and whether that is
 * settled or may still change. The later tests cover FilterMemo, which keeps verdicts per session
 * and runs its check again only after they expire or the evidence changes. They pass the time in
 * as an argument and count the checks, so nothing has to sleep.
 */
#include "RivirOzid/DesktopFilter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/BoundedJson.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using test::TempDir;
using test::writeFile;

// The result is neither headless nor given a launcher here; a test that needs a launched run adds
// both through launch().
HookEvent eventOf(Agent agent, std::string session, std::string transcript) {
    HookEvent event;
    event.agent = agent;
    event.event = "Stop";
    event.sessionID = std::move(session);
    event.transcript = std::move(transcript);
    return event;
}

// Both fields are set together because headless without a launcher is refused outright, as the
// tests on missing launchers show.
void launch(HookEvent& event) {
    event.headless = true;
    event.launcher = AgentLauncher{Agent::claude, "parent-session"};
}

// Every item gets a line feed, the last one too, so what these calls write ends in a complete
// line. An empty list gives an empty string.
std::string lines(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += item + "\n";
    return text;
}

// An array `depth` levels deep.
std::string nested(int depth) {
    // nested(2) gives [[]]. Put into a member of a line's object, it lies one level deeper still,
    // so nested(BoundedJson::inputDepth) takes the line past the depth that is read.
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The line that settles a Claude session as accepted. Tests place it behind other content to see
// whether the reader gets that far.
const std::string cliLine = R"({"type":"user","entrypoint":"cli","sessionId":"s1"})";

struct ClaudeCase {
    const char* name;
    std::string transcript;  // file content; "" writes no file
    bool headlessLaunch;
    FilterVerdict expected;
};

TEST(DesktopFilterClaude, FirstEntrypointLineDecides) {
    const std::string filler = R"({"type":"summary","summary":"x"})";
    // There are 99 lines here, so the line added next is the 100th. That is the last one looked
    // at: a deciding line there still counts, while one more filler makes it the 101st and leaves
    // the session undecided.
    std::vector<std::string> hundredFillers(99, filler);
    std::vector<std::string> withDecidingAt100 = hundredFillers;
    withDecidingAt100.push_back(cliLine);
    std::vector<std::string> withDecidingAt101 = hundredFillers;
    withDecidingAt101.push_back(filler);
    withDecidingAt101.push_back(cliLine);

    // The padding alone fills the prefix, so the line feed that ends this line, and the deciding
    // line after it, lie beyond what is read.
    std::string farLine = filler + std::string(DesktopFilter::transcriptPrefixBytes, ' ');
    // The cut falls inside "ş" (two bytes): the prefix is still examined.
    std::string cutPad(DesktopFilter::transcriptPrefixBytes - cliLine.size() - 2, 'a');
    // The pad leaves room for the deciding line, its line feed and one byte of "ş". With a prefix
    // of P bytes the sum is size + 1 + (P - size - 2) + 2 = P + 1, so only the second byte of the
    // character is cut off.
    std::string cutInside = cliLine + "\n" + cutPad + "ş";
    // Guards the arithmetic above: at any other length the cut would not split the character and
    // the case would test nothing.
    ASSERT_EQ(cutInside.size(), DesktopFilter::transcriptPrefixBytes + 1);

    // An sdk entrypoint is refused unless the run was launched, while a sidechain is refused
    // either way. Rows that end in {false, false} found no line to decide by and may turn out
    // differently later. Invalid bytes within the prefix make the whole head unusable, even with a
    // good line before them; a character cut by the end of the prefix does not.
    const std::vector<ClaudeCase> cases = {
        {"cli entrypoint", lines({cliLine}), false, {true, true}},
        {"desktop entrypoint", lines({R"({"entrypoint":"claude-desktop"})"}), false, {true, true}},
        {"sdk entrypoint", lines({R"({"entrypoint":"sdk-ts"})"}), false, {false, true}},
        {"sidechain", lines({R"({"entrypoint":"cli","isSidechain":true})"}), false, {false, true}},
        {"sidechain false", lines({R"({"entrypoint":"sdk-py","isSidechain":false})"}), false,
         {false, true}},
        {"non-text entrypoint skipped",
         lines({R"({"entrypoint":7})", "not json", "[1,2]", R"({"entrypoint":"sdk"})"}), false,
         {false, true}},
        {"empty lines do not count", std::string(300, '\n') + lines(hundredFillers) + cliLine,
         false, {true, true}},
        {"deciding line is the 100th", lines(withDecidingAt100), false, {true, true}},
        {"deciding line is the 101st", lines(withDecidingAt101), false, {false, false}},
        {"deciding line beyond the prefix", farLine + "\n" + cliLine + "\n", false,
         {false, false}},
        {"cut inside a character", cutInside, false, {true, true}},
        // Any process of the user's can write a transcript: a line nested deeper than inputs are
        // read is no evidence, whatever it holds.
        {"a line nested too deep",
         lines({R"({"entrypoint":"sdk-ts","x":)" + nested(BoundedJson::inputDepth) + "}", cliLine}),
         false, {true, true}},
        {"a first line of nothing but brackets",
         std::string(DesktopFilter::transcriptPrefixBytes, '[') + "\n" + cliLine + "\n", false,
         {false, false}},
        {"invalid UTF-8", cliLine + "\n\xff\xfe\n", false, {false, false}},
        {"no deciding line", lines({filler}), false, {false, false}},
        {"empty file", std::string(), false, {false, false}},
        {"launched headless sdk run", lines({R"({"entrypoint":"sdk-cli"})"}), true, {true, true}},
        {"launched headless sidechain",
         lines({R"({"entrypoint":"sdk-cli","isSidechain":true})"}), true, {false, true}},
    };
    // Each row gets a directory of its own, so no transcript is left over for the next one.
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "t.jsonl", c.transcript);
        HookEvent event = eventOf(Agent::claude, "s1", (dir / "t.jsonl").string());
        if (c.headlessLaunch) launch(event);
        // The second argument is the folder of Grok's sessions. It is not created here, and a
        // Claude verdict has to come out without it.
        EXPECT_EQ(DesktopFilter::verdict(event, dir / "grok"), c.expected) << c.name;
        EXPECT_EQ(DesktopFilter::accepts(event, dir / "grok"), c.expected.accept) << c.name;
    }
}

TEST(DesktopFilter, RefusesWithoutSessionOrLauncherOrFile) {
    TempDir dir;
    writeFile(dir / "t.jsonl", lines({cliLine}));
    const std::string path = (dir / "t.jsonl").string();

    // Without a session id the good transcript does not help.
    HookEvent noSession = eventOf(Agent::claude, "", path);
    EXPECT_EQ(DesktopFilter::verdict(noSession, dir.path()), (FilterVerdict{false, false}));

    HookEvent unlaunched = eventOf(Agent::claude, "s1", path);
    // Set by hand instead of through launch(), which would add the launcher that has to be absent
    // here.
    unlaunched.headless = true;
    EXPECT_EQ(DesktopFilter::verdict(unlaunched, dir.path()), (FilterVerdict{false, false}));

    // Nothing has been written at this path, so the refusal stays unsettled: the file may still
    // appear.
    HookEvent missing = eventOf(Agent::claude, "s1", (dir / "later.jsonl").string());
    EXPECT_EQ(DesktopFilter::verdict(missing, dir.path()), (FilterVerdict{false, false}));

    // A directory where the transcript should be counts as no evidence rather than as a failure.
    HookEvent folder = eventOf(Agent::codex, "s1", dir.path().string());
    EXPECT_EQ(DesktopFilter::verdict(folder, dir.path()), (FilterVerdict{false, false}));
}

struct CodexCase {
    const char* name;
    std::string meta;  // the payload object
    bool headlessLaunch;
    FilterVerdict expected;
};

TEST(DesktopFilterCodex, SessionMetaDecides) {
    // A launch lifts only the refusal of exec runs. Another id or a subagent source is refused
    // with it as well, and both refusals are settled.
    const std::vector<CodexCase> cases = {
        {"matching id", R"({"id":"S","source":"cli","originator":"codex_cli_rs"})", false,
         {true, true}},
        {"other id", R"({"id":"T","source":"cli"})", false, {false, true}},
        {"id not text", R"({"id":5})", false, {false, true}},
        {"id absent", R"({"source":"vscode"})", false, {false, true}},
        {"exec source", R"({"id":"S","source":"exec"})", false, {false, true}},
        {"exec originator", R"({"id":"S","originator":"codex_exec"})", false, {false, true}},
        {"work originator", R"({"id":"S","originator":"codex_work_app"})", false, {false, true}},
        {"exec source, launched", R"({"id":"S","source":"exec"})", true, {true, true}},
        {"exec originator, launched", R"({"id":"S","originator":"codex_exec"})", true,
         {true, true}},
        {"exec, launched, other id", R"({"id":"T","source":"exec"})", true, {false, true}},
        {"subagent source", R"({"id":"S","source":{"subagent":"review"}})", false,
         {false, true}},
        {"subagent source, launched", R"({"id":"S","source":{"subagent":{}}})", true,
         {false, true}},
        {"source object without subagent", R"({"id":"S","source":{"other":1}})", false,
         {true, true}},
        // No evidence: the next line decides.
        {"nested too deep",
         R"({"id":"S","source":"exec","x":)" + nested(BoundedJson::inputDepth) + "}", false,
         {true, true}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The first two lines must be passed over, one for its payload and one for its type. The
        // third carries the case. The fourth would accept any session "S", so a refusal proves
        // that the third line decided, and the row nested too deep is accepted only because
        // reading went on to the fourth.
        writeFile(dir / "rollout.jsonl",
                  lines({R"({"type":"session_meta","payload":"not an object"})",
                         R"({"type":"turn_context","payload":{"id":"S"}})",
                         R"({"type":"session_meta","payload":)" + c.meta + "}",
                         R"({"type":"session_meta","payload":{"id":"S"}})"}));
        HookEvent event = eventOf(Agent::codex, "S", (dir / "rollout.jsonl").string());
        if (c.headlessLaunch) launch(event);
        EXPECT_EQ(DesktopFilter::verdict(event, dir.path()), c.expected) << c.name;
    }
}

TEST(DesktopFilterCodex, NoSessionMetaIsUnsettled) {
    TempDir dir;
    // The id matches, but the line is of another type, so it neither accepts nor refuses for good.
    writeFile(dir / "rollout.jsonl", lines({R"({"type":"event_msg","payload":{"id":"S"}})"}));
    HookEvent event = eventOf(Agent::codex, "S", (dir / "rollout.jsonl").string());
    EXPECT_EQ(DesktopFilter::verdict(event, dir.path()), (FilterVerdict{false, false}));
}

TEST(GrokSessionsKind, ReadsTheFirstReadableSummary) {
    TempDir root;
    // Entries whose summary is missing, not JSON or not an object are passed over.
    writeFile(root / "a" / "s1" / "summary.json", "not json");
    // Three folders hold an entry for s1 and only the one in "c" is a JSON object, so the answer
    // is the same in whatever order the folders are visited.
    writeFile(root / "b" / "s1" / "summary.json", "[1]");
    writeFile(root / "c" / "s1" / "summary.json", R"({"session_kind":"headless"})");
    writeFile(root / "c" / "s2" / "summary.json", R"({"session_kind":"interactive"})");
    // A summary that can be read but has no usable kind gives false, which differs from nullopt,
    // the answer when no summary was found.
    writeFile(root / "c" / "s3" / "summary.json", R"({"session_kind":7})");
    writeFile(root / "c" / "s4" / "summary.json", R"({})");
    // A plain file among the folders must not stop the search.
    writeFile(root / "plain-file", "x");

    EXPECT_EQ(GrokSessions::kind("s1", root.path()), true);
    EXPECT_TRUE(GrokSessions::isHeadless("s1", root.path()));
    EXPECT_EQ(GrokSessions::kind("s2", root.path()), false);
    EXPECT_EQ(GrokSessions::kind("s3", root.path()), false);
    EXPECT_EQ(GrokSessions::kind("s4", root.path()), false);
    EXPECT_EQ(GrokSessions::kind("s5", root.path()), std::nullopt);
    EXPECT_FALSE(GrokSessions::isHeadless("s5", root.path()));
    // An id with a slash finds nothing, although c/s1/summary.json does exist below the root.
    EXPECT_EQ(GrokSessions::kind("c/s1", root.path()), std::nullopt);
    EXPECT_EQ(GrokSessions::kind("s1", root / "missing"), std::nullopt);
}

TEST(DesktopFilterGrok, SummaryKindDecides) {
    TempDir root;
    writeFile(root / "2026" / "headless-1" / "summary.json", R"({"session_kind":"headless"})");
    writeFile(root / "2026" / "typed-1" / "summary.json", R"({"session_kind":"interactive"})");

    // The transcript is left empty because for Grok the summary found by session id decides.
    auto verdictOf = [&](const std::string& session, bool launched) {
        HookEvent event = eventOf(Agent::grok, session, "");
        if (launched) launch(event);
        return DesktopFilter::verdict(event, root.path());
    };
    EXPECT_EQ(verdictOf("headless-1", false), (FilterVerdict{false, true}));
    EXPECT_EQ(verdictOf("typed-1", false), (FilterVerdict{true, true}));
    // A session without a summary yet is accepted for now and left unsettled, unlike a Claude
    // session without a transcript, which is refused until there is one.
    EXPECT_EQ(verdictOf("not-written-yet", false), (FilterVerdict{true, false}));
    EXPECT_EQ(verdictOf("a/b", false), (FilterVerdict{true, false}));
    EXPECT_EQ(verdictOf("headless-1", true), (FilterVerdict{true, true}));
}

// Being void is required, since the ASSERT macros return from the function they stand in. The blob
// goes into the SQL between single quotes, so it must not contain one. The path has to be new, as
// CREATE TABLE fails where the table already exists.
void makeConversationDb(const std::filesystem::path& path, const std::string& blob) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The cast stores the text's bytes as a BLOB value; a plain string literal would be stored as
    // TEXT whatever the column's declared type.
    std::string sql = "CREATE TABLE gen_metadata(data BLOB); INSERT INTO gen_metadata VALUES (CAST('" +
                      blob + "' AS BLOB));";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(DesktopFilterAntigravity, SubagentMarkerThenTypedInput) {
    // The databases lie below the test home and not in the folder handed to verdict(). They are
    // found through the session id, conv-sub leading to conv-sub.db.
    const auto roots = test::testHome() / ".gemini" / "antigravity" / "conversations";
    makeConversationDb(roots / "conv-sub.db", R"({"parent_cascade_id":"p"})");
    makeConversationDb(roots / "conv-main.db", R"({"title":"t"})");

    TempDir dir;
    writeFile(dir / "typed.jsonl", lines({R"({"type":"USER_INPUT","content":"hi"})"}));
    writeFile(dir / "untyped.jsonl", lines({R"({"type":"PLANNER_RESPONSE","content":"x"})"}));
    const std::string typed = (dir / "typed.jsonl").string();
    const std::string untyped = (dir / "untyped.jsonl").string();
    const std::string missing = (dir / "missing.jsonl").string();

    struct Case {
        const char* name;
        std::string session, transcript;
        bool launched;
        FilterVerdict expected;
    };
    // The rows follow the order of precedence. The sub-agent marker beats both a launch and typed
    // input, a launch then accepts without settling, and only after that does the transcript
    // count. There, typed input settles the matter, its absence refuses for now, and an unreadable
    // file accepts for now.
    const std::vector<Case> cases = {
        {"sub-agent before anything", "conv-sub", typed, false, {false, true}},
        {"sub-agent even launched", "conv-sub", typed, true, {false, true}},
        {"launched headless", "conv-main", untyped, true, {true, false}},
        {"typed input", "conv-main", typed, false, {true, true}},
        {"no typed input", "conv-main", untyped, false, {false, false}},
        {"transcript not readable yet", "conv-main", missing, false, {true, false}},
    };
    for (const auto& c : cases) {
        HookEvent event = eventOf(Agent::antigravity, c.session, c.transcript);
        if (c.launched) launch(event);
        EXPECT_EQ(DesktopFilter::verdict(event, dir.path()), c.expected) << c.name;
    }
}

// A memo whose check answers from a settable verdict and counts its calls.
struct CountingCheck {
    // The starting answer is accepted but unsettled, the kind that is kept for the shortest time.
    FilterVerdict answer{true, false};
    int calls = 0;
    FilterMemo::Check check() {
        // The lambda holds a pointer to this object, so the counter must outlive the memo and stay
        // where it is. In return a test can change the answer between two calls.
        return [this](const HookEvent&) {
            ++calls;
            return answer;
        };
    }
};

using std::chrono::seconds;

TEST(FilterMemo, RemembersByVerdictKind) {
    // A made-up instant, 1000 hours after the clock's epoch. Later times are given as offsets from
    // it, so the limits can be met to the second.
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    struct Case {
        const char* name;
        FilterVerdict verdict;
        seconds secondCall;  // after t0
        int checksAfterTwoCalls;
        FilterMemo::Judgement judged;
    };
    using enum FilterMemo::Judgement;
    // An accepted unsettled verdict is kept for 15 s and a settled one for 6 h, which is 21600 s.
    // The limit itself is already too late: at 14 s one check has been enough, at 15 s there is a
    // second.
    const std::vector<Case> cases = {
        {"accepted unsettled, within 15 s", {true, false}, seconds(14), 1, accepted},
        {"accepted unsettled, at 15 s", {true, false}, seconds(15), 2, accepted},
        {"refused settled, within 6 h", {false, true}, seconds(21599), 1, refused},
        {"accepted settled, at 6 h", {true, true}, seconds(21600), 2, accepted},
        // The evidence is still missing: neither shown nor refused for good.
        {"refused unsettled, not remembered", {false, false}, seconds(1), 2, undecided},
    };
    for (const auto& c : cases) {
        CountingCheck counter;
        counter.answer = c.verdict;
        FilterMemo memo(counter.check());
        HookEvent event = eventOf(Agent::claude, "s1", "/t.jsonl");
        EXPECT_EQ(memo.judge(event, t0), c.judged) << c.name;
        // judge() and accepts() draw on the same store, so this second call shows whether the
        // first one's verdict was kept.
        EXPECT_EQ(memo.accepts(event, t0 + c.secondCall), c.verdict.accept) << c.name;
        EXPECT_EQ(counter.calls, c.checksAfterTwoCalls) << c.name;
        // An expired entry is replaced and not added to, so one session leaves at most one entry.
        // A refused unsettled verdict leaves none here, where the memo was given no evidence
        // function.
        EXPECT_EQ(memo.size(), c.verdict.accept || c.verdict.settled ? 1u : 0u) << c.name;
    }
}

TEST(FilterMemo, RefusedUnsettledRemovesAnEarlierEntry) {
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    CountingCheck counter;
    FilterMemo memo(counter.check());
    HookEvent event = eventOf(Agent::grok, "s1", "");
    EXPECT_TRUE(memo.accepts(event, t0));
    counter.answer = {false, false};
    // At 16 s the first entry is past its 15 s, so the check runs again. Its answer cannot be
    // kept, and the old entry must go as well.
    EXPECT_FALSE(memo.accepts(event, t0 + seconds(16)));
    EXPECT_EQ(memo.size(), 0u);
    counter.answer = {true, true};
    EXPECT_TRUE(memo.accepts(event, t0 + seconds(17)));
    // One check for each call: expired the second time, nothing stored the third.
    EXPECT_EQ(counter.calls, 3);
}

TEST(FilterMemo, KeyHoldsAgentSessionAndTranscript) {
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    CountingCheck counter;
    counter.answer = {true, true};
    FilterMemo memo(counter.check());
    EXPECT_EQ(FilterMemo::key(eventOf(Agent::codex, "s1", "/a")), "codex:s1:/a");
    memo.accepts(eventOf(Agent::codex, "s1", "/a"), t0);
    memo.accepts(eventOf(Agent::codex, "s1", "/b"), t0);
    memo.accepts(eventOf(Agent::claude, "s1", "/a"), t0);
    // A repeat of the first event and the only one of the four calls answered from the store. The
    // others differ from it in transcript or in agent.
    memo.accepts(eventOf(Agent::codex, "s1", "/a"), t0);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(memo.size(), 3u);
}

TEST(FilterMemo, RefusesAtOnceWithoutSessionOrLauncher) {
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    CountingCheck counter;
    counter.answer = {true, true};
    FilterMemo memo(counter.check());
    HookEvent unlaunched = eventOf(Agent::claude, "s1", "/t");
    unlaunched.headless = true;
    // Refused for good: no evidence to come would change it.
    EXPECT_EQ(memo.judge(unlaunched, t0), FilterMemo::Judgement::refused);
    EXPECT_EQ(memo.judge(eventOf(Agent::claude, "", "/t"), t0), FilterMemo::Judgement::refused);
    HookEvent launched = unlaunched;
    launch(launched);
    EXPECT_TRUE(memo.accepts(launched, t0));
    // The two refusals above neither ran the check nor left an entry; only the launched copy did
    // both.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(memo.size(), 1u);
}

TEST(FilterMemo, PrunesExpiredEntriesOnlyAboveTheLimit) {
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    // `filled` entries when the last store comes; all but one of them expired by then.
    for (std::size_t filled : {FilterMemo::pruneAbove, FilterMemo::pruneAbove + 1}) {
        CountingCheck counter;
        counter.answer = {true, false};
        FilterMemo memo(counter.check());
        for (std::size_t i = 0; i + 1 < filled; ++i)
            memo.accepts(eventOf(Agent::claude, "s" + std::to_string(i), "/t"), t0);
        // Ten seconds younger than the rest: when the last store comes at 20 s this entry is 10 s
        // old and still valid, while the others are past their 15 s.
        memo.accepts(eventOf(Agent::claude, "fresh", "/t"), t0 + seconds(10));
        ASSERT_EQ(memo.size(), filled);
        memo.accepts(eventOf(Agent::claude, "late", "/t"), t0 + seconds(20));
        // At the limit nothing is removed and the late entry is added, giving filled + 1. Above it
        // the expired ones go, and "fresh" and "late" remain, which makes 2.
        EXPECT_EQ(memo.size(), filled > FilterMemo::pruneAbove ? 2u : filled + 1)
            << "filled " << filled;
    }
}

TEST(FilterMemo, RealCheckOverTranscripts) {
    TempDir dir;
    writeFile(dir / "t.jsonl", lines({cliLine}));
    FilterMemo memo([&](const HookEvent& event) {
        return DesktopFilter::verdict(event, dir / "grok");
    });
    const auto now = FilterMemo::Clock::now();
    HookEvent event = eventOf(Agent::claude, "s1", (dir / "t.jsonl").string());
    EXPECT_TRUE(memo.accepts(event, now));
    // Settled: the answer stands even when the file goes away.
    std::filesystem::remove(dir / "t.jsonl");
    // After 60 s an unsettled verdict would have expired and the missing file would be refused. A
    // settled one is good for 6 h.
    EXPECT_TRUE(memo.accepts(event, now + seconds(60)));
}

// A transcript that says nothing yet is read again only once it has changed, however often its
// session is judged: a waiting session costs a look at the file's stamp.
TEST(FilterMemo, AnUndecidedVerdictStandsUntilItsTranscriptChanges) {
    const std::string filler = R"({"type":"summary","summary":"x"})";
    // The three ways to say nothing yet: no file, a file without a deciding line, and a head
    // filled by one unfinished line. In each a later write brings the line that decides.
    const struct {
        const char* name;
        std::optional<std::string> before;  // nothing: not written yet
        bool append;                        // the deciding line is added, else the file rewritten
    } cases[] = {
        {"not written yet", std::nullopt, false},
        {"no deciding line yet", lines({filler}), true},
        {"a first line of nothing but brackets",
         std::string(DesktopFilter::transcriptPrefixBytes, '['), false},
    };
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path transcript = dir / "t.jsonl";
        if (c.before) writeFile(transcript, *c.before);
        int reads = 0;
        // The second argument is what lets the memo keep an undecided verdict: it is asked about
        // the transcript's state, so the costly check can be left out while that state is the
        // same.
        FilterMemo memo(
            [&](const HookEvent& event) {
                ++reads;
                return DesktopFilter::verdict(event, dir / "grok");
            },
            DesktopFilter::evidence);
        const HookEvent event = eventOf(Agent::claude, "s1", transcript.string());
        using enum FilterMemo::Judgement;
        EXPECT_EQ(memo.judge(event, t0), undecided) << c.name;
        // Past the time an unsettled verdict is kept: still nothing new to read.
        for (seconds later : {seconds(1), seconds(16), seconds(600)})
            EXPECT_EQ(memo.judge(event, t0 + later), undecided) << c.name;
        // Four looks over ten minutes and a single read.
        EXPECT_EQ(reads, 1) << c.name;

        // Appending is done by writing the old content again with the new line behind it. In the
        // other cases the new line is the whole file.
        writeFile(transcript, (c.append ? c.before.value_or("") : "") + lines({cliLine}));
        EXPECT_EQ(memo.judge(event, t0 + seconds(601)), accepted) << c.name;
        EXPECT_EQ(reads, 2) << c.name;
    }
}

// A transcript that keeps growing without deciding is read only when the bytes that decide can
// have changed: never for growth past a whole head, less and less often while the head fills.
TEST(FilterMemo, AGrowingTranscriptIsReadOnlyWhenItsHeadCanHaveChanged) {
    // The line feed is a literal of its own, since inside the raw string \n would stay a backslash
    // and a letter.
    const std::string filler = R"({"type":"summary","summary":"x"})" "\n";
    using std::chrono::milliseconds;
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    // The count includes the first look, so 1 means that none of the 100 appends led to another
    // read. The second row allows 12 reads in the 10 s that the looks take.
    const struct {
        const char* name;
        std::size_t before;  // bytes of filler lines at the first look
        int maxReads;        // over 100 looks 0.1 s apart, each after an append
    } cases[] = {
        // Growth past the whole head changes nothing that decides.
        {"head whole", DesktopFilter::transcriptPrefixBytes + 1000, 1},
        // Every append may bring the deciding line: read again, backing off to 3.2 s.
        {"head filling", 0, 12},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path transcript = dir / "t.jsonl";
        std::string bytes;
        while (bytes.size() < c.before) bytes += filler;
        writeFile(transcript, bytes);
        int reads = 0;
        FilterMemo memo(
            [&](const HookEvent& event) {
                ++reads;
                return DesktopFilter::verdict(event, dir / "grok");
            },
            DesktopFilter::evidence);
        const HookEvent event = eventOf(Agent::claude, "s1", transcript.string());
        using enum FilterMemo::Judgement;
        auto at = t0;
        EXPECT_EQ(memo.judge(event, at), undecided) << c.name;
        for (int look = 0; look < 100; ++look) {
            // The content is gathered in memory and the file written whole each time, so for the
            // memo it grows by one line per look.
            bytes += filler;
            writeFile(transcript, bytes);
            at += milliseconds(100);
            EXPECT_EQ(memo.judge(event, at), undecided) << c.name;
        }
        EXPECT_LE(reads, c.maxReads) << c.name;
        EXPECT_GE(reads, 1) << c.name;

        // The deciding line in a new file is found at the latest once the back-off is over.
        std::filesystem::remove(transcript);
        writeFile(transcript, lines({cliLine}));
        // A full back-off is added because a read may have taken place just before, and until it
        // is over the new file may go unnoticed.
        at += FilterMemo::longestBackOff;
        EXPECT_EQ(memo.judge(event, at), accepted) << c.name;
    }
}

// A waiting session's undecided verdict is not dropped as expired when the memo prunes: the
// same bytes would only be read again.
TEST(FilterMemo, AnUndecidedVerdictOutlivesAPrune) {
    TempDir dir;
    const std::filesystem::path transcript = dir / "t.jsonl";
    writeFile(transcript, lines({R"({"type":"summary","summary":"x"})"}));
    int reads = 0;
    FilterMemo memo(
        [&](const HookEvent& event) {
            ++reads;
            // The other sessions get an accepted unsettled verdict without reading anything. Those
            // are the entries that expire after 15 s and give the prune something to remove.
            if (event.sessionID != "waiting") return FilterVerdict{true, false};
            return DesktopFilter::verdict(event, dir / "grok");
        },
        DesktopFilter::evidence);
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    const HookEvent waiting = eventOf(Agent::claude, "waiting", transcript.string());
    EXPECT_EQ(memo.judge(waiting, t0), FilterMemo::Judgement::undecided);
    // This stores pruneAbove + 1 entries beside the waiting one, so the store of "late" finds the
    // memo above its limit.
    for (std::size_t i = 0; i <= FilterMemo::pruneAbove; ++i)
        memo.judge(eventOf(Agent::codex, "s" + std::to_string(i), "/t"), t0);
    // Long after: the store of one more session prunes what expired.
    memo.judge(eventOf(Agent::codex, "late", "/t"), t0 + seconds(60));
    // Makes sure the prune took place; otherwise the check below would pass without showing
    // anything.
    ASSERT_LT(memo.size(), FilterMemo::pruneAbove);
    const int before = reads;
    // The waiting verdict is 61 s old by now, far past the time an unsettled one is normally kept,
    // and still needs no read.
    EXPECT_EQ(memo.judge(waiting, t0 + seconds(61)), FilterMemo::Judgement::undecided);
    EXPECT_EQ(reads, before);
}

// Sessions waiting on one transcript that says nothing share one read of it.
TEST(FilterMemo, SessionsNamingOneUndecidedTranscriptShareItsRead) {
    TempDir dir;
    const std::filesystem::path transcript = dir / "shared.jsonl";
    writeFile(transcript, lines({R"({"type":"summary","summary":"x"})"}));
    int reads = 0;
    FilterMemo memo(
        [&](const HookEvent& event) {
            ++reads;
            return DesktopFilter::verdict(event, dir / "grok");
        },
        DesktopFilter::evidence);
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(memo.judge(eventOf(Agent::claude, "s" + std::to_string(i), transcript.string()), t0),
                  FilterMemo::Judgement::undecided);
    EXPECT_EQ(reads, 1);
    // The read is shared but the entries are not: each session keeps a verdict of its own.
    EXPECT_EQ(memo.size(), 500u);

    // Codex reads other lines of it: a read of its own.
    memo.judge(eventOf(Agent::codex, "c1", transcript.string()), t0);
    // The agent belongs to what is shared, because the same bytes can decide for one agent and say
    // nothing to another.
    EXPECT_EQ(reads, 2);

    // A line that decides for one session is read by each (the verdict is the session's own).
    writeFile(transcript, lines({cliLine}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(memo.accepts(eventOf(Agent::claude, "s" + std::to_string(i), transcript.string()),
                                 t0 + seconds(1)));
    // Two reads so far and one for each of the three sessions. Sharing ends once the transcript
    // decides, since that verdict can depend on the session.
    EXPECT_EQ(reads, 5);
}

// Links to one transcript, symbolic or hard, name one file: however many sessions name it by
// however many paths, it is read once per change, not once per path.
TEST(FilterMemo, PathsToOneUndecidedFileShareItsRead) {
    TempDir dir;
    const std::filesystem::path transcript = dir / "shared.jsonl";
    const std::string undecided = lines({R"({"type":"summary","summary":"x"})"});
    writeFile(transcript, undecided);
    // The file itself comes first, followed by 100 symbolic and 100 hard links, 201 paths in all.
    std::vector<std::filesystem::path> paths = {transcript};
    for (int i = 0; i < 200; ++i) {
        paths.push_back(dir / ("link-" + std::to_string(i) + ".jsonl"));
        if (i % 2 == 0)
            std::filesystem::create_symlink(transcript, paths.back());
        else
            std::filesystem::create_hard_link(transcript, paths.back());
    }
    int reads = 0;
    FilterMemo memo(
        [&](const HookEvent& event) {
            ++reads;
            return DesktopFilter::verdict(event, dir / "grok");
        },
        DesktopFilter::evidence);
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    // Session i uses path i, so no two events have the same session or the same path, and only the
    // file behind them is common.
    const auto judgeAll = [&](FilterMemo::Clock::time_point at) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(memo.judge(eventOf(Agent::claude, "s" + std::to_string(i), paths[i].string()), at),
                      FilterMemo::Judgement::undecided);
    };
    judgeAll(t0);
    EXPECT_EQ(reads, 1);
    // Changed (its time stamp touched), it is read once more for all of them.
    for (int change = 1; change <= 3; ++change) {
        // Only the time stamp moves while the content stays the same, so the memo has to notice
        // the change by the stamp. Setting it through one path changes it for all, as they lead to
        // one file.
        std::filesystem::last_write_time(transcript, std::filesystem::last_write_time(transcript) +
                                                         std::chrono::seconds(change));
        // The rounds lie a full back-off apart, so that the expected read is not held back by the
        // one before.
        judgeAll(t0 + FilterMemo::longestBackOff * change);
        EXPECT_EQ(reads, 1 + change);
    }
}

// However many sessions come and go, the memo keeps a bounded number of verdicts and bytes: the
// least recently used go, and are made again by one check when their session comes back.
TEST(FilterMemo, KeepsOnlyTheMostRecentlyUsedVerdicts) {
    const auto t0 = FilterMemo::Clock::time_point{} + std::chrono::hours(1000);
    // The first row goes past the number of entries, three times the capacity. The second has few
    // sessions but large ids, 200 of 65536 bytes or 13,107,200 bytes together, and puts the bound
    // on key bytes to the test.
    const struct {
        const char* name;
        std::size_t idBytes;
        std::size_t sessions;
    } cases[] = {
        {"many short keys", 20, 3 * FilterMemo::capacity},
        {"long keys", 64 * 1024, 200},
    };
    for (const auto& c : cases) {
        CountingCheck counter;
        // A settled refusal is kept for 6 h and the time stays at t0 throughout, so nothing
        // expires. A second check for a session can only mean that its entry was pushed out.
        counter.answer = {false, true};
        FilterMemo memo(counter.check());
        // The number is padded with "x" to the wanted length: 12 becomes "12" and eighteen x in
        // the first row. As the padding is no digit, different numbers give different ids.
        auto sessionOf = [&](std::size_t i) {
            std::string id = std::to_string(i);
            id.resize(c.idBytes, 'x');
            return eventOf(Agent::claude, id, "/t/" + std::to_string(i));
        };
        // The same key as session 0 of the loop, so it costs no check beyond that session's first.
        // The expected total is therefore exactly the number of sessions.
        const HookEvent kept = sessionOf(0);
        for (std::size_t i = 0; i < c.sessions; ++i) {
            memo.judge(sessionOf(i), t0);
            // One session keeps being heard from.
            memo.judge(kept, t0);
        }
        EXPECT_LE(memo.size(), FilterMemo::capacity) << c.name;
        // Only the ids are counted here. The rest of each key comes on top, so this is the least
        // that the stored keys can take up.
        EXPECT_LE(memo.size() * c.idBytes, FilterMemo::keyBytes) << c.name;
        EXPECT_EQ(counter.calls, static_cast<int>(c.sessions)) << c.name;

        memo.judge(kept, t0);
        EXPECT_EQ(counter.calls, static_cast<int>(c.sessions)) << c.name << ": a verdict in use went";
        // Session 1 was used once and then not again, which puts it among the first to go. Coming
        // back, it costs one new check.
        memo.judge(sessionOf(1), t0);
        EXPECT_EQ(counter.calls, static_cast<int>(c.sessions) + 1) << c.name << ": an old verdict stayed";
    }
}

}  // namespace
}  // namespace pindle
