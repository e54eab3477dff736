// Titles and projects of live sessions from the agents' own records and transcripts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::hookEvent;
using test::makeDecision;
using test::makeSession;

std::string fixture(const std::string& name) {
    return test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events" / name);
}

// Each test drives a real SessionStore through the harness, with the agents' records and
// transcripts written under a temporary home. Refreshes and scans only start work; their results
// are awaited with test::settle on the matching flag before the sessions are checked. A test that
// checks before settling does so on purpose, to show that the work was left to the background.
class TitleRefreshTest : public ::testing::Test {
protected:
    // The home folder is set before the rebuild, so that the store made there looks for the
    // agents' files in the temporary folder.
    void SetUp() override {
        h.home = home.path();
        h.rebuild();
    }
    // Loads of the agents' metadata wait for answerMetadata().
    void holdMetadata() {
        // The flag counts from the next rebuild, hence the rebuild here. It leaves an empty store,
        // so this is called before setSessions() and again wherever a test wants a clean start.
        h.holdMetadata = true;
        h.rebuild();
    }
    // Goes through h.store at each call, so it follows a rebuild. A reference kept from before a
    // rebuild would not.
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    std::string transcript(const std::string& name, const std::string& bytes) {
        const auto path = home / name;
        test::writeFile(path, bytes);
        return path.string();
    }
    Session claude(const std::string& id, const std::string& transcriptPath) {
        Session s = makeSession(Agent::claude, id, SessionState::finished, now());
        s.cwd = "/home/dev/work";
        s.transcript = transcriptPath;
        return s;
    }
    // The fields come by value, so adding the id leaves the caller's object alone. The file name
    // is built from the CLI's id, while the desktop's own id is the separate "sessionId" field:
    // desk-a is written to local_desk-a.json, yet its desktopID is expected to be local_a.
    void desktopRecord(const std::string& id, nlohmann::json fields) {
        fields["cliSessionId"] = id;
        test::writeFile(home / ".config/Claude/claude-code-sessions" /
                            ("local_" + id + ".json"),
                        fields.dump());
    }
    bool refreshed() {
        return test::settle([&] { return !store().titles().refreshingMetadata(); });
    }
    // Has the record's transcript scanned for its project, and waits for the scan.
    bool scanned(std::size_t index) {
        store().titles().scanProject(index);
        // True means that no scan is pending, not that one took place: it holds for a Codex record
        // too, which gets no entry in projectScans().
        return test::settle([&] { return !store().titles().scanningProjects(); });
    }
    // A metadata refresh and the title reads after it have ended.
    bool titlesRead() {
        store().titles().refreshMetadata();
        // Both flags are checked in one condition because the title reads follow the metadata
        // load. Waiting for the load alone could return before a transcript's title has arrived.
        return test::settle([&] {
            return !store().titles().refreshingMetadata() && !store().titles().readingTitles();
        });
    }

    test::StoreHarness h;
    test::TempDir home;
};

TEST_F(TitleRefreshTest, CustomTitleComesFromTheEndOfAClaudeTranscript) {
    const std::string typed = transcript("typed.jsonl", fixture("claude-typed.jsonl"));
    // The title line lies further back than the part that is read.
    const std::string buried = transcript(
        "buried.jsonl",
        R"({"type":"custom-title","customTitle":"Gömülü"})" "\n" +
            std::string(300000, ' ') + "\n" + fixture("claude-undecided.jsonl"));
    // The Codex record names the very transcript that gives s1 its title, so its empty title shows
    // that custom titles are taken for Claude sessions only.
    Session codex = makeSession(Agent::codex, "c1", SessionState::finished, now());
    codex.transcript = typed;
    store().setSessions({claude("s1", typed), codex, claude("s2", buried),
                         claude("s3", (home / "missing.jsonl").string())});
    ASSERT_TRUE(titlesRead());
    EXPECT_EQ(store().sessions()[0].title, "Kuş sayımı");
    EXPECT_EQ(store().sessions()[1].title, "");
    EXPECT_EQ(store().sessions()[2].title, "");
    EXPECT_EQ(store().sessions()[3].title, "");
}

// Every stop refreshes every record: the transcripts are read in the background, each only
// where it grew, and a record refreshed on the main thread reads none.
TEST_F(TitleRefreshTest, TranscriptsAreReadOnlyWhereTheyGrew) {
    // Whole copies of the fixture are added until there is at least 1 MiB, so every line stays
    // complete and the file is far longer than its tail. An empty fixture would keep this loop
    // from ending.
    std::string big;
    while (big.size() < (1u << 20)) big += fixture("claude-undecided.jsonl");
    std::vector<Session> sessions;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(transcript("t" + std::to_string(i) + ".jsonl", big));
        sessions.push_back(claude("s" + std::to_string(i), paths.back()));
    }
    store().setSessions(sessions);
    // The reference stays good because this test does not rebuild the store. Its bytesRead() is a
    // running total over all transcripts, so the expectations below add up instead of starting
    // from zero.
    const TranscriptTitles& titles = store().titles().transcriptTitles();

    // An event's refresh of its record leaves the read to the background.
    for (std::size_t i = 0; i < 3; ++i) store().titles().refreshRecord(i);
    // Checked before any settling: had refreshRecord() read the files itself, nothing would be
    // left to wait for here.
    EXPECT_TRUE(store().titles().readingTitles());
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    EXPECT_EQ(titles.bytesRead(), 3 * TranscriptTitles::tailBytes);
    ASSERT_TRUE(titlesRead());
    EXPECT_EQ(titles.bytesRead(), 3 * TranscriptTitles::tailBytes) << "unchanged transcripts";

    const std::string line = R"({"type":"custom-title","customTitle":"Yeni ad"})" "\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream still open at the refresh could hold the line back in its buffer.
    std::ofstream(paths[1], std::ios::app) << line;
    ASSERT_TRUE(titlesRead());
    // Only the second file grew. It costs its 48 new bytes and the checkBytes before them that are
    // compared again; the two unchanged files add nothing to the three tails read at first.
    EXPECT_EQ(titles.bytesRead(), 3 * TranscriptTitles::tailBytes + TranscriptTitles::checkBytes + line.size());
    EXPECT_EQ(store().sessions()[0].title, "");
    EXPECT_EQ(store().sessions()[1].title, "Yeni ad");
}

TEST_F(TitleRefreshTest, MetadataReplacesTitlesEvenWithAnEmptyOne) {
    const std::string typed = transcript("typed.jsonl", fixture("claude-typed.jsonl"));
    Session withTitle = claude("s1", typed);
    // Both records start with a title, and the Codex one with a desktop id, so that a value
    // cleared by the metadata can be told from one that was never set.
    withTitle.title = "Eski";
    Session codex = makeSession(Agent::codex, "c1", SessionState::finished, now());
    codex.title = "Eski";
    codex.desktopID = "eski-id";
    codex.transcript = typed;
    holdMetadata();
    store().setSessions({withTitle, codex});
    h.answerMetadata({{"claude:s1", SessionMetadata{"", "local_9", false, "/home/dev/origin"}},
                      {"codex:c1", SessionMetadata{"", std::nullopt, false, std::nullopt}}});
    // Emptied by the metadata, then filled again from Claude Code's own transcript, read in the
    // background.
    EXPECT_EQ(store().sessions()[0].title, "");
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    // Refreshing both records once more must not bring the emptied values back: the Claude record
    // now has its transcript's title, while the Codex one stays empty although it names the same
    // file.
    store().titles().refreshRecord(0);
    store().titles().refreshRecord(1);
    EXPECT_EQ(store().sessions()[0].title, "Kuş sayımı");
    EXPECT_EQ(store().sessions()[0].desktopID, "local_9");
    EXPECT_EQ(store().sessions()[0].origin, "/home/dev/origin");
    EXPECT_EQ(store().sessions()[1].title, "");
    // A missing desktop id in the metadata clears the old one; it does not mean "leave as it was".
    EXPECT_EQ(store().sessions()[1].desktopID, std::nullopt);
}

// A headless run's event names it by its prompt before its transcript's custom title is read in
// the background; the agent's own records outrank both, the custom title outranks the prompt.
TEST_F(TitleRefreshTest, TitlesRankedAsTheyArrive) {
    // An absent value means that the source says nothing, while an empty string is a source that
    // answered with an empty title. The two differ for recordTitle: without a value the metadata
    // has no entry for the run at all.
    struct Case {
        std::string name;
        Agent agent;
        std::optional<std::string> kept;         // brought back from the saved list
        std::optional<std::string> recordTitle;  // the agent's own records
        std::optional<std::string> custom;       // the transcript's custom title
        std::optional<std::string> prompt;       // the event's title
        std::string shown;
    };
    // Read together, the rows give the order: a record title that is not empty, then the custom
    // title, then the prompt. A kept title beats the last two; no row sets it against a record
    // title.
    const std::vector<Case> cases{
        {"custom title over the prompt", Agent::claude, {}, {}, "Özel ad", "İstem satırı", "Özel ad"},
        {"prompt without a custom title", Agent::claude, {}, {}, {}, "İstem satırı", "İstem satırı"},
        {"records over both", Agent::claude, {}, "Masaüstü adı", "Özel ad", "İstem satırı", "Masaüstü adı"},
        {"an empty record title gives way", Agent::claude, {}, "", "Özel ad", "İstem satırı", "Özel ad"},
        {"custom title without a prompt", Agent::claude, {}, {}, "Özel ad", {}, "Özel ad"},
        {"Codex has no custom titles", Agent::codex, {}, {}, "Özel ad", "İstem satırı", "İstem satırı"},
        {"a kept title stays", Agent::claude, "Kayıtlı", {}, "Özel ad", "İstem satırı", "Kayıtlı"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the id "run" and the file run.jsonl, so each needs a store that knows
        // nothing of the case before it.
        holdMetadata();
        std::string bytes = fixture("claude-undecided.jsonl");
        // The title is pasted into the JSON without escaping, so a title in the table must hold no
        // quotes or backslashes.
        if (c.custom) bytes += R"({"type":"custom-title","customTitle":")" + *c.custom + "\"}\n";
        const std::string path = transcript("run.jsonl", bytes);
        // Restored before the event arrives, so the event meets a record that already has a title.
        if (c.kept)
            store().archive().restore({ArchivedSession(c.agent, "run", "/home/dev/work", *c.kept, "Bitti", "", now(),
                                                       path, std::nullopt, false, std::nullopt, std::nullopt)});
        HookEvent event = hookEvent(c.agent, "UserPromptSubmit", "run");
        event.headless = true;
        event.launcher = AgentLauncher{Agent::codex, "parent"};
        event.transcript = path;
        event.title = c.prompt;
        // The prompt's title arrives first, the metadata and the transcript's title after it. That
        // is the order in which a later but weaker source could wrongly win.
        store().handle(event, false);
        std::map<std::string, SessionMetadata> entries;
        if (c.recordTitle) entries[sessionKey(c.agent, "run")] = SessionMetadata{*c.recordTitle, std::nullopt, false, std::nullopt};
        h.answerMetadata(entries);
        ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
        EXPECT_EQ(store().record(sessionKey(c.agent, "run"))->title, c.shown);
    }

    // A custom title written after the prompt named the run takes its place at the next refresh.
    holdMetadata();
    const std::string path = transcript("later.jsonl", fixture("claude-undecided.jsonl"));
    HookEvent event = hookEvent(Agent::claude, "UserPromptSubmit", "later");
    event.headless = true;
    event.launcher = AgentLauncher{Agent::codex, "parent"};
    event.transcript = path;
    event.title = "İstem satırı";
    store().handle(event, false);
    h.answerMetadata({});
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    // An assertion, because the rename below proves something only if the prompt's title was
    // showing first.
    ASSERT_EQ(store().record("claude:later")->title, "İstem satırı");
    std::ofstream(path, std::ios::app) << R"({"type":"custom-title","customTitle":"Sonradan"})" "\n";
    // An answer without entries still leads to a new read of the titles, and that read finds the
    // appended line.
    h.answerMetadata({});
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    EXPECT_EQ(store().record("claude:later")->title, "Sonradan");
}

// A custom title line appended later is a rename: the newest one shows, on every session that
// shares the transcript, a session that joins later included.
TEST_F(TitleRefreshTest, ARenameInTheTranscriptReplacesTheCustomTitle) {
    const auto title = [](const char* name) {
        return std::string(R"({"type":"custom-title","customTitle":")") + name + "\"}\n";
    };
    const std::string path = transcript("renamed.jsonl", fixture("claude-undecided.jsonl") + title("Birinci"));
    store().setSessions({claude("s1", path)});
    ASSERT_TRUE(titlesRead());
    ASSERT_EQ(store().sessions()[0].title, "Birinci");

    std::ofstream(path, std::ios::app) << title("İkinci");
    ASSERT_TRUE(titlesRead());
    EXPECT_EQ(store().sessions()[0].title, "İkinci");

    // A second session on the same transcript, after it was renamed again: the title known from
    // the last read is stale, and it is not the one that stays.
    std::ofstream(path, std::ios::app) << title("Üçüncü");
    // The first record is handed back as a copy that still has the title "İkinci", while the
    // second starts without one. Both must end with the newest title.
    store().setSessions({store().sessions()[0], claude("s2", path)});
    // Only the second record is refreshed, yet the first is checked as well: what is read from a
    // transcript goes to each session that names it.
    store().titles().refreshRecord(1);
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    EXPECT_EQ(store().sessions()[1].title, "Üçüncü");
    EXPECT_EQ(store().sessions()[0].title, "Üçüncü");

    // The agent's own records still outrank every custom title.
    holdMetadata();
    // The hold above made a new store, so this session starts without the titles read earlier and
    // gets the record's title before the next rename.
    store().setSessions({claude("s1", path)});
    h.answerMetadata({{"claude:s1", SessionMetadata{"Masaüstü adı", std::nullopt, false, std::nullopt}}});
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    std::ofstream(path, std::ios::app) << title("Dördüncü");
    store().titles().refreshRecord(0);
    ASSERT_TRUE(test::settle([&] { return !store().titles().readingTitles(); }));
    EXPECT_EQ(store().sessions()[0].title, "Masaüstü adı");
}

TEST_F(TitleRefreshTest, MetadataRefreshLoadsInTheBackgroundAndDropsArchivedSessions) {
    desktopRecord("desk-a", {{"title", "Kuşlar"}, {"sessionId", "local_a"}, {"originCwd", "/home/dev/kus"}});
    desktopRecord("desk-b", {{"title", "Arşivde"}, {"isArchived", true}});
    test::writeFile(home / ".codex/session_index.jsonl",
                    R"({"id":"c1","thread_name":"Codex başlığı"})" "\n");
    store().setSessions({makeSession(Agent::claude, "desk-a", SessionState::finished, now()),
                         makeSession(Agent::claude, "desk-b", SessionState::finished, now()),
                         makeDecision(Agent::claude, "desk-b", "REQ", now()),
                         makeSession(Agent::codex, "c1", SessionState::working, now())});
    // Setting the sessions may resize the panel by itself, so the count is taken after it and only
    // the refresh is measured.
    const int resizes = h.resizes;

    store().titles().refreshMetadata();
    // Still loading right after the call, and the time noted is that of the start, not of the end.
    EXPECT_TRUE(store().titles().refreshingMetadata());
    EXPECT_EQ(store().titles().metadataRefresh(), now());
    ASSERT_TRUE(refreshed());

    std::vector<std::string> ids;
    for (const Session& s : store().sessions()) ids.push_back(s.id());
    // Only a session's own record matches an archived entry; its decision card stays.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude:desk-a", "claude:desk-b:REQ", "codex:c1"}));
    EXPECT_EQ(store().sessions()[0].title, "Kuşlar");
    EXPECT_EQ(store().sessions()[0].desktopID, "local_a");
    EXPECT_EQ(store().sessions()[0].origin, "/home/dev/kus");
    // The Codex session was fourth in the list; dropping the archived record moved it to index 2.
    EXPECT_EQ(store().sessions()[2].title, "Codex başlığı");
    // One resize for the whole refresh, although it changed two titles and removed a row.
    EXPECT_EQ(h.resizes, resizes + 1);
}

TEST_F(TitleRefreshTest, AReadThatThrowsKeepsWhatWasKnownAndTheNextRefreshRuns) {
    // Atomic because the fake reader is called from the background load while the test's own
    // thread reads the count.
    std::atomic<int> reads = 0;
    h.rebuild([&reads](StoreServices& services) {
        services.readMetadata = [&reads](const std::filesystem::path&) -> StoreServices::Metadata {
            // The first load succeeds and each later one throws, so a title seen after the second
            // refresh can only be the one remembered from the first.
            if (++reads == 1) return {{"claude:s1", SessionMetadata{"Kuşlar", std::nullopt, false, std::nullopt}}};
            throw std::runtime_error("records gone");
        };
    });
    store().setSessions({makeSession(Agent::claude, "s1", SessionState::finished, now())});
    store().titles().refreshMetadata();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(store().sessions()[0].title, "Kuşlar");

    store().titles().refreshMetadata();
    ASSERT_TRUE(refreshed()) << "the failed read ended its refresh";
    EXPECT_EQ(store().sessions()[0].title, "Kuşlar") << "what was known stays";
    store().titles().refreshMetadata();
    EXPECT_TRUE(store().titles().refreshingMetadata()) << "a later refresh starts";
    // This wait is also needed for the counter's sake: the fake reader holds a reference to a
    // local variable, and a load still running after the test's body would use it once it is gone.
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(reads, 3);
}

TEST_F(TitleRefreshTest, OneMetadataRefreshAtATime) {
    const Date first = now();
    store().titles().refreshMetadata();
    // The clock moves so that a second start would show as a different time. Nothing is settled in
    // between, so the first refresh still counts as running and the second call is dropped.
    h.clock.advance(10);
    store().titles().refreshMetadata();
    EXPECT_EQ(store().titles().metadataRefresh(), first);
    ASSERT_TRUE(refreshed());
    store().titles().refreshMetadata();
    EXPECT_EQ(store().titles().metadataRefresh(), now());
}

// In seconds from the first event: a refresh starts at 0; the tool use at 2 is too early, but the
// stop at 2 starts one anyway; the stop at 3 finds it still running. The tool use at 6 is four
// seconds after the last start and does nothing, and the one at 7 is exactly five and starts the
// next.
TEST_F(TitleRefreshTest, EventsRefreshMetadataEveryFiveSecondsAndAtEachStop) {
    store().handle(hookEvent(Agent::claude, "UserPromptSubmit"), false);
    const Date first = now();
    EXPECT_EQ(store().titles().metadataRefresh(), first);
    // The first refresh has to end here, or the stop below would find it running and start none,
    // whatever the interval.
    ASSERT_TRUE(refreshed());

    h.clock.advance(2);
    store().handle(hookEvent(Agent::claude, "PostToolUse"), false);
    EXPECT_EQ(store().titles().metadataRefresh(), first);

    store().handle(hookEvent(Agent::claude, "Stop"), true);
    const Date stopped = now();
    EXPECT_EQ(store().titles().metadataRefresh(), stopped);

    // Still running: the next stop does not start another.
    h.clock.advance(1);
    store().handle(hookEvent(Agent::claude, "Stop"), true);
    EXPECT_EQ(store().titles().metadataRefresh(), stopped);
    ASSERT_TRUE(refreshed());

    h.clock.advance(3);
    store().handle(hookEvent(Agent::claude, "PostToolUse"), false);
    EXPECT_EQ(store().titles().metadataRefresh(), stopped);
    h.clock.advance(1);
    store().handle(hookEvent(Agent::claude, "PostToolUse"), false);
    EXPECT_EQ(store().titles().metadataRefresh(), now());
}

TEST_F(TitleRefreshTest, UndecidedTranscriptIsScannedAgainOnlyOnceItGrew) {
    const std::string decided = fixture("claude-typed.jsonl");
    std::string undecided = fixture("claude-undecided.jsonl");
    // Same size as the decided one, so that only the size can tell them apart.
    undecided.insert(undecided.size() - 1, decided.size() - undecided.size(), ' ');
    ASSERT_EQ(undecided.size(), decided.size());
    const std::string path = transcript("grows.jsonl", undecided);
    store().setSessions({claude("s1", path)});

    ASSERT_TRUE(scanned(0));
    ASSERT_EQ(store().titles().projectScans().count("claude:s1"), 1u);
    // An entry holds the outcome and the size of the file when it was scanned. An unknown outcome
    // is looked at again only when the size has grown past that.
    EXPECT_EQ(store().titles().projectScans().at("claude:s1").first, ProjectName::Scan::unknown());
    EXPECT_EQ(store().titles().projectScans().at("claude:s1").second, decided.size());

    test::writeFile(path, decided);
    ASSERT_TRUE(scanned(0));
    // The file now names a project, but its size is the same, so no new scan was made and nothing
    // was found.
    EXPECT_EQ(store().sessions()[0].desktopProject, std::nullopt);

    // One more byte is enough to bring on a scan. The project lies in the bytes rewritten before
    // it, so looking at the added newline alone would not find it.
    test::writeFile(path, decided + "\n");
    ASSERT_TRUE(scanned(0));
    EXPECT_EQ(store().sessions()[0].desktopProject, "Kuş Gözlem");

    // A found project is final.
    test::writeFile(path, fixture("claude-no-project.jsonl"));
    // Clearing the record's project while the file no longer names one leaves the remembered
    // outcome as the only place it can come back from.
    store().editSessions([](auto& list) { list[0].desktopProject.reset(); });
    ASSERT_TRUE(scanned(0));
    EXPECT_EQ(store().sessions()[0].desktopProject, "Kuş Gözlem");
}

TEST_F(TitleRefreshTest, TranscriptWithoutAProjectIsNeverScannedAgain) {
    const std::string path = transcript("none.jsonl", fixture("claude-no-project.jsonl"));
    Session codex = makeSession(Agent::codex, "c1", SessionState::finished, now());
    // The Codex transcript does name a project, so its missing entry shows that such records are
    // not scanned, not that nothing was found.
    codex.transcript = transcript("codex.jsonl", fixture("claude-typed.jsonl"));
    store().setSessions({claude("s1", path), codex});
    ASSERT_TRUE(scanned(0));
    ASSERT_TRUE(scanned(1));
    // This outcome is final, unlike unknown(): the file replaced below names a project and is
    // still not looked at.
    EXPECT_EQ(store().titles().projectScans().at("claude:s1").first, ProjectName::Scan::none());
    EXPECT_EQ(store().titles().projectScans().count("codex:c1"), 0u);

    test::writeFile(path, fixture("claude-typed.jsonl"));
    ASSERT_TRUE(scanned(0));
    EXPECT_EQ(store().sessions()[0].desktopProject, std::nullopt);
}

TEST_F(TitleRefreshTest, TranscriptFoundFromTheSessionIdOnlyWhenItIsAPlainId) {
    const std::filesystem::path projects = home / ".claude/projects";
    test::writeFile(projects / "-home-dev-work" / "f8362cf2-ef13.jsonl", fixture("claude-typed.jsonl"));
    // Where a path built from "../x" would lead.
    test::writeFile(projects / "x.jsonl", fixture("claude-typed.jsonl"));
    // This is the name that the id ".." would give: two dots followed by ".jsonl". With the file
    // in place, only refusing the id keeps it from being found.
    test::writeFile(projects / "-home-dev-work" / "...jsonl", fixture("claude-typed.jsonl"));
    struct Case {
        std::string sessionID;
        bool found;
    };
    for (const Case& c : {Case{"f8362cf2-ef13", true}, Case{"../x", false}, Case{"..", false},
                          Case{".", false}, Case{"a/b", false}}) {
        SCOPED_TRACE(c.sessionID);
        // A new store for each id, so that the number of scans below counts this case alone.
        h.rebuild();
        store().setSessions({claude(c.sessionID, "")});
        ASSERT_TRUE(scanned(0));
        EXPECT_EQ(store().titles().projectScans().size(), c.found ? 1u : 0u);
        EXPECT_EQ(store().sessions()[0].desktopProject,
                  c.found ? std::optional<std::string>("Kuş Gözlem") : std::nullopt);
    }
}

// Transcripts crafted to be costly to look at (snapshot lines of long flat lists) are looked at
// off the main thread, each whole line once however often their records are refreshed.
TEST_F(TitleRefreshTest, ProjectScansReadOffTheMainThreadAndOnlyWhatTheTranscriptGained) {
    std::string costly = R"({"type":"attachment","attachment":{"type":"prompt_snapshot","systemPrompt":[)";
    // Twenty thousand ones and a closing 2, which has no comma after it and so keeps the JSON
    // valid: about 40 KB in a single line.
    for (int i = 0; i < 20000; ++i) costly += "1,";
    costly += "2]}}\n";
    const std::string path = transcript("costly.jsonl", fixture("claude-undecided.jsonl"));
    store().setSessions({claude("s1", path)});
    const TranscriptProjects& projects = store().titles().transcriptProjects();

    store().titles().refreshRecord(0);
    EXPECT_TRUE(store().titles().scanningProjects());
    ASSERT_TRUE(test::settle([&] { return !store().titles().scanningProjects(); }));
    const std::uint64_t first = projects.bytesRead();
    // The first scan reads the file from its start to its end; later ones go on from there.
    EXPECT_EQ(first, std::filesystem::file_size(path));

    // Each growth costs the bytes it added and a check of the few before them.
    std::uint64_t expected = first;
    for (int round = 0; round < 3; ++round) {
        const std::string added = round < 2 ? fixture("claude-undecided.jsonl") : costly;
        std::ofstream(path, std::ios::app) << added;
        // After the three rounds the total is the first read, two undecided fixtures, the costly
        // line and three times checkBytes. The five refreshes in a round still cost one read, or
        // the sum would be higher.
        expected += added.size() + TranscriptProjects::checkBytes;
        for (int event = 0; event < 5; ++event) store().titles().refreshRecord(0);
        ASSERT_TRUE(test::settle([&] { return !store().titles().scanningProjects(); }));
        EXPECT_EQ(projects.bytesRead(), expected) << "round " << round;
    }
    // The first two rounds left the outcome open, or the later growth would not have been read. It
    // is settled only after the costly line, and from then on even an appended project goes
    // unread.
    EXPECT_EQ(store().titles().projectScans().at("claude:s1").first, ProjectName::Scan::none());
    std::ofstream(path, std::ios::app) << fixture("claude-typed.jsonl");
    ASSERT_TRUE(scanned(0));
    EXPECT_EQ(projects.bytesRead(), expected) << "a transcript without a project is not read again";
}

TEST_F(TitleRefreshTest, LauncherProjectOfARunStartedByAnotherSession) {
    Session parent = makeSession(Agent::claude, "parent", SessionState::working, now());
    parent.cwd = "/home/dev/kuslar";
    const auto run = [&](const std::string& id, const std::string& launcher) {
        Session s = makeSession(Agent::codex, id, SessionState::working, now());
        s.launcher = AgentLauncher{Agent::claude, launcher};
        return s;
    };
    holdMetadata();
    // This launcher is not in the session list; only its metadata is known. The project is then
    // the last part of its origin, "koken", just as the listed parent's folder gives "kuslar". A
    // launcher known in neither way gives an empty name.
    h.answerMetadata({{"claude:gone", SessionMetadata{"", std::nullopt, false, "/home/dev/koken"}}});
    store().setSessions({parent, run("r1", "parent"), run("r2", "gone"), run("r3", "unknown")});
    // Starts at 1 to pass over the parent, which has no launcher.
    for (std::size_t i = 1; i < 4; ++i) store().titles().refreshRecord(i);
    EXPECT_EQ(store().sessions()[1].launcherProject, "kuslar");
    EXPECT_EQ(store().sessions()[2].launcherProject, "koken");
    EXPECT_EQ(store().sessions()[3].launcherProject, "");

    // Restored rows and new decision cards get it too.
    ArchivedSession row(Agent::codex, "r4", "/tmp/x", "", "Bitti", "", now(), "", std::nullopt,
                        false, std::nullopt, AgentLauncher{Agent::claude, "parent"});
    store().archive().restore({row});
    // The restored row gets the name without a refresh of its own, and from the launcher's folder,
    // not from its own /tmp/x.
    EXPECT_EQ(store().record("codex:r4")->launcherProject, "kuslar");
    HookEvent ask = hookEvent(Agent::codex, "PermissionRequest", "r5");
    ask.launcher = AgentLauncher{Agent::claude, "parent"};
    store().handle(ask, true);
    EXPECT_EQ(store().sessions().back().launcherProject, "kuslar");
}

TEST_F(TitleRefreshTest, DecisionCardTakesTheSessionsProjectAndOrigin) {
    holdMetadata();
    const std::string typed = transcript("typed.jsonl", fixture("claude-typed.jsonl"));
    HookEvent start = hookEvent(Agent::claude, "SessionStart");
    start.transcript = typed;
    store().handle(start, false);
    // The start event alone has the transcript scanned. The project must be on the session before
    // the request comes, as the card is checked without any further wait.
    ASSERT_TRUE(test::settle([&] { return store().sessions()[0].desktopProject == "Kuş Gözlem"; }));
    h.answerMetadata({{"claude:s1", SessionMetadata{"", std::nullopt, false, "/home/dev/meta"}}});

    HookEvent ask = hookEvent(Agent::claude, "PermissionRequest");
    ask.transcript = typed;
    store().handle(ask, true);
    // The card is the newest record, so it is last in the list. It is checked right after the
    // event, so its project and origin must come from what the session already had.
    const Session card = store().sessions().back();
    ASSERT_TRUE(card.isDecision());
    EXPECT_EQ(card.desktopProject, "Kuş Gözlem");
    EXPECT_EQ(card.origin, "/home/dev/meta");
}

}  // namespace
}  // namespace pindle
