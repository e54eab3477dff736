// The store's side of sessions.json: what is written, what comes back and for how long.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "AnswerFakes.h"
#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "support/StandardError.h"
#include "store/ArchiveWriter.h"
#include "store/GiveWay.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;

class StorePersistenceTest : public ::testing::Test {
protected:
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    std::filesystem::path useArchive() {
        const auto file = h.dir / "support/sessions.json";
        h.archive = file;
        h.rebuild();
        return file;
    }
    // The same, for a store whose list holds no more than `limits`: what gives way at the app's
    // limits gives way at these, for a fraction of the work.
    std::filesystem::path useArchive(const SessionArchive::Limits& limits) {
        h.seams = [limits](StoreServices& services) { services.archiveLimits = limits; };
        return useArchive();
    }
    static ArchivedSession row(std::string sessionID, Date updated, bool hidden = false) {
        return ArchivedSession(Agent::claude, std::move(sessionID), "/home/dev/work", "Başlık",
                               "Seni bekliyor", "Son mesaj", updated, "/t.jsonl", "local_1",
                               hidden, "Kuş Gözlem", std::nullopt, std::nullopt);
    }

    test::StoreHarness h;
};

TEST_F(StorePersistenceTest, WritesOwnRecordsThenHiddenRows) {
    const auto archive = useArchive();
    Session plain = makeSession(Agent::claude, "s1", SessionState::finished, Date{100});
    plain.title = "Başlık";
    plain.message = "Bitti mesajı";
    plain.agentProcess = ProcessIdentity{4242, 81234567};
    Session run = makeSession(Agent::codex, "r1", SessionState::working, Date{200});
    run.run = true;
    run.launcher = AgentLauncher{Agent::claude, "s1"};
    store().setSessions({plain, makeDecision(Agent::claude, "s1", "REQ", Date{150}), run});
    store().archive().restore(
        {ArchivedSession(Agent::grok, "g1", "/w", "", "Bitti", "", Date{50}, "", std::nullopt, true)});

    store().archive().save();
    const auto written = nlohmann::json::parse(test::readFile(archive));
    ASSERT_EQ(written.size(), 3u) << written.dump();
    EXPECT_EQ(written[0]["sessionID"], "s1");
    // Its request stands as a card, which is not written: once the app lets the card's hook go,
    // the session asks in its own window, and is written as waiting.
    EXPECT_EQ(written[0]["state"], "Seni bekliyor");
    EXPECT_EQ(written[0]["hidden"], false);
    EXPECT_FALSE(written[0].contains("run"));
    // The agent that asks, so that the question comes back only while the agent still runs.
    EXPECT_EQ(written[0]["agentProcess"], (nlohmann::json{{"pid", 4242}, {"started", 81234567}}));
    EXPECT_EQ(written[1]["sessionID"], "r1");
    EXPECT_EQ(written[1]["run"], true);
    EXPECT_FALSE(written[1].contains("agentProcess"));
    EXPECT_EQ(written[2]["sessionID"], "g1");
    EXPECT_EQ(written[2]["hidden"], true);
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StorePersistenceTest, EmptyListWritesAnEmptyArrayAndNothingIsWrittenBeforeStart) {
    store().archive().save();
    EXPECT_FALSE(std::filesystem::exists(h.dir / "support"));
    const auto archive = useArchive();
    store().archive().save();
    EXPECT_EQ(nlohmann::json::parse(test::readFile(archive)), nlohmann::json::array());
}

TEST_F(StorePersistenceTest, SaveFailureIsShownUntilTheNextGoodSave) {
    const auto blocker = h.dir / "blocker";
    test::writeFile(blocker, "not a folder");
    h.archive = blocker / "sessions.json";
    h.rebuild();
    store().setSessions({makeSession(Agent::claude, "s1", SessionState::finished, now())});

    store().archive().save();
    // The list's folder is named, not the agents' settings files.
    EXPECT_EQ(store().saveFault(), "Liste kaydedilemedi: Klasörün yerinde başka bir şey var (" +
                                       blocker.string() + "), dokunulmadı. Onu kaldır ya da taşı.");
    EXPECT_EQ(store().sessions().size(), 1u);

    std::filesystem::remove(blocker);
    store().archive().save();
    EXPECT_EQ(store().saveFault(), "");
    EXPECT_EQ(SessionArchive::load(blocker / "sessions.json").size(), 1u);
}

TEST_F(StorePersistenceTest, RestoredSessionIsFinishedAndShowsNoCard) {
    ArchivedSession waiting = row("s1", now() - 60);
    waiting.run = true;
    waiting.launcher = AgentLauncher{Agent::codex, "parent"};
    waiting.agentProcess = ProcessIdentity{4242, 81234567};
    store().archive().restore({waiting});
    ASSERT_EQ(store().sessions().size(), 1u);
    const Session& record = store().sessions()[0];
    EXPECT_EQ(record.state, SessionState::finished);
    EXPECT_TRUE(record.dismissed);
    EXPECT_EQ(record.stoppedAt, distantPast);
    EXPECT_EQ(record.title, "Başlık");
    EXPECT_EQ(record.message, "Son mesaj");
    EXPECT_EQ(record.transcript, "/t.jsonl");
    EXPECT_EQ(record.updated, now() - 60);
    EXPECT_EQ(record.desktopID, "local_1");
    EXPECT_EQ(record.desktopProject, "Kuş Gözlem");
    EXPECT_EQ(record.launcher, waiting.launcher);
    EXPECT_TRUE(record.run);
    EXPECT_EQ(record.agentProcess, waiting.agentProcess);
    EXPECT_EQ(record.request, std::nullopt);
    EXPECT_TRUE(store().cards().empty());
}

TEST_F(StorePersistenceTest, RestoreAgainstLiveAndHiddenSessions) {
    const Date noon = now() - 600;
    struct Case {
        const char* what;
        std::optional<Date> hiddenAt;  // a hidden entry of the session, written at that time
        bool live;                     // the session already has a record
        Date rowUpdated;
        bool restored;
        bool stillHidden;
    };
    const std::vector<Case> cases = {
        {"plain row", std::nullopt, false, noon, true, false},
        {"live record wins", std::nullopt, true, noon, false, false},
        {"hidden after the row", noon, false, noon - 60, false, true},
        {"hidden at the row's time", noon, false, noon, false, true},
        {"row newer than the hiding", noon, false, noon + 60, true, false},
        {"newer but too old to keep", now() - 200 * 60, false, now() - 190 * 60, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        if (c.live) store().setSessions({makeSession(Agent::claude, "s1", SessionState::working, now())});
        if (c.hiddenAt) store().archive().restore({row("s1", *c.hiddenAt, true)});
        store().archive().restore({row("s1", c.rowUpdated)});
        const auto record = store().record("claude:s1");
        ASSERT_EQ(record.has_value(), c.restored || c.live);
        if (c.live) {
            EXPECT_EQ(record->state, SessionState::working);
        }
        if (c.restored) {
            EXPECT_EQ(record->state, SessionState::finished);
        }
        EXPECT_EQ(store().hidden().count("claude:s1"), c.stillHidden ? 1u : 0u);
    }
}

TEST_F(StorePersistenceTest, HiddenRowsGoToTheHiddenList) {
    store().archive().restore({row("s1", now() - 100, true), row("s2", now() - 50)});
    ASSERT_EQ(store().hidden().count("claude:s1"), 1u);
    EXPECT_TRUE(store().hidden().at("claude:s1").hidden);
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(store().sessions()[0].sessionID, "s2");
}

TEST_F(StorePersistenceTest, RetentionSetting) {
    struct Case {
        QVariant minutes;
        QVariant hours;
        int expected;
    };
    const std::vector<Case> cases = {
        {QVariant(), QVariant(), 180},
        {qint64(30), QVariant(), 30},
        {qint64(720), qint64(1), 720},
        {qint64(45), qint64(6), 360},
        {qint64(45), QVariant(), 180},
        {QVariant(QString("30")), qint64(12), 720},
        {QVariant(), qint64(1), 60},
        {QVariant(), qint64(2), 180},
        {QVariant(30.0), QVariant(), 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes.toString().toStdString() + " / " + c.hours.toString().toStdString());
        h.settings.remove("retentionMinutes");
        h.settings.remove("retentionHours");
        if (c.minutes.isValid()) {
            ASSERT_TRUE(h.settings.set("retentionMinutes", c.minutes));
        }
        if (c.hours.isValid()) {
            ASSERT_TRUE(h.settings.set("retentionHours", c.hours));
        }
        EXPECT_EQ(store().retentionMinutes(), c.expected);
    }
}

TEST_F(StorePersistenceTest, RestoreKeepsOnlyRowsWithinTheRetention) {
    h.settings.set("retentionMinutes", qint64(30));
    store().archive().restore({row("old", now() - 31 * 60), row("recent", now() - 29 * 60)});
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(store().sessions()[0].sessionID, "recent");
}

// A time ahead of the clock (a row written while it was set years ahead, or nonsense) reads as
// now: the row sorts among the others and expires with them.
TEST_F(StorePersistenceTest, RestoreTakesATimeAheadOfTheClockAsNow) {
    store().archive().restore({row("ahead", now() + 10 * 365 * 86400.0), row("far", Date{1e308}),
                               row("hidden", Date{1e308}, true), row("plain", now() - 60)});
    ASSERT_EQ(store().sessions().size(), 3u);
    for (const Session& record : store().sessions())
        EXPECT_LE(record.updated.seconds, now().seconds) << record.sessionID;
    EXPECT_EQ(store().sessions()[0].updated, now());
    EXPECT_EQ(store().hidden().at("claude:hidden").updated, now());
    // Past the retention they go, as any row of now would.
    h.clock.advance(4 * 3600);
    store().upkeep().tick(h.clock.now());
    EXPECT_TRUE(store().sessions().empty());
}

// A restore looks each row up once, however long the list grows meanwhile: the id table is
// made a fixed number of times, not once per row.
TEST_F(StorePersistenceTest, RestoreCostsTheSameIdLookUpsForTenRowsAsForAThousand) {
    std::map<int, std::uint64_t> made;
    for (int count : {10, 1000}) {
        h.rebuild();
        store().setSessions({makeSession(Agent::claude, "live", SessionState::working, now())});
        std::vector<ArchivedSession> rows;
        for (int i = 0; i < count; ++i) rows.push_back(row("s" + std::to_string(i), now() - i));
        rows.push_back(row("live", now()));  // the live record wins
        rows[count / 2].launcher = AgentLauncher{Agent::claude, "s0"};
        const std::uint64_t before = store().panelState().reindexCount();
        store().archive().restore(rows);
        made[count] = store().panelState().reindexCount() - before;
        ASSERT_EQ(store().sessions().size(), static_cast<std::size_t>(count) + 1);
    }
    EXPECT_LE(made[10], 2u);
    EXPECT_EQ(made[1000], made[10]);
}

// Of more finished rows than the list keeps, the newest come back.
TEST_F(StorePersistenceTest, RestoreBringsBackTheNewestRowsTheListKeeps) {
    store().setSessions({makeSession(Agent::claude, "live", SessionState::finished, now() - 5000)});
    store().editSessions([](auto& list) { list[0].dismissed = true; });
    std::vector<ArchivedSession> rows;
    for (std::size_t i = 0; i < finishedKept + 50; ++i)
        rows.push_back(row("s" + std::to_string(i), now() - static_cast<double>(i)));
    std::reverse(rows.begin(), rows.end());
    store().archive().restore(rows);
    // The live finished record counts too: one row fewer comes back.
    ASSERT_EQ(store().sessions().size(), finishedKept);
    std::set<std::string> back;
    for (const Session& record : store().sessions()) back.insert(record.sessionID);
    EXPECT_TRUE(back.count("live"));
    EXPECT_TRUE(back.count("s0"));
    EXPECT_TRUE(back.count("s" + std::to_string(finishedKept - 2)));
    EXPECT_FALSE(back.count("s" + std::to_string(finishedKept - 1)));
}

// Rows still asking in their terminals come back waiting, and count toward the cap as finished
// ones do: of more than the list keeps, the newest come back, and the tick keeps it so.
TEST_F(StorePersistenceTest, RestoredWaitingRowsCountTowardTheCap) {
    const std::filesystem::path transcript = h.dir / "asking.jsonl";
    test::writeFile(transcript,
                    test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl") +
                        test::readFile(std::filesystem::path(PINDLE_FIXTURES) /
                                       "store-events/claude-asks-in-terminal.jsonl"));
    std::vector<ArchivedSession> rows;
    for (std::size_t i = 0; i < finishedKept + 50; ++i) {
        rows.push_back(row("s" + std::to_string(i), now() - 60.0 - static_cast<double>(i)));
        rows.back().transcript = transcript.string();
    }
    test::standardError([&] { store().archive().restore(rows); });
    // The rows wait again once their transcript was read.
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    ASSERT_EQ(store().sessions().size(), finishedKept);
    std::set<std::string> back;
    for (const Session& record : store().sessions()) {
        EXPECT_EQ(record.state, SessionState::waiting);
        back.insert(record.sessionID);
    }
    EXPECT_TRUE(back.count("s0"));
    EXPECT_FALSE(back.count("s" + std::to_string(finishedKept)));

    // A finished row more at the tick: the oldest waiting one gives way to it.
    Session finished = makeSession(Agent::codex, "finished", SessionState::finished, now());
    finished.dismissed = true;
    store().appendSession(finished);
    test::standardError([&] { store().upkeep().tick(now()); });
    ASSERT_EQ(store().sessions().size(), finishedKept);
    EXPECT_TRUE(store().record("codex:finished"));
    EXPECT_FALSE(store().record("claude:s" + std::to_string(finishedKept - 1)));
}

// Finished rows beyond the cap give way with one line saying how many and why; what waits or
// holds typed text stays, and is not counted against the cap.
TEST_F(StorePersistenceTest, RowsThatGiveWayToTheCapAreToldOnce) {
    Session waiting = makeSession(Agent::codex, "waiting", SessionState::waiting, now() - 9000);
    Session typed = makeSession(Agent::codex, "typed", SessionState::finished, now() - 9000);
    typed.dismissed = true;
    typed.draft = "yarın devam";
    store().setSessions({waiting, typed});
    std::vector<ArchivedSession> rows;
    for (int i = 0; i < 1500; ++i) rows.push_back(row("s" + std::to_string(i), now() - 60.0 - i));

    const std::string told = test::standardError([&] { store().archive().restore(rows); });
    EXPECT_EQ(told, "pindle: 500 finished sessions dropped at restore: the list keeps only the newest 1000 "
                    "that show no card and hold nothing typed or waiting\n");
    ASSERT_EQ(store().sessions().size(), finishedKept + 2);
    EXPECT_EQ(store().sessions()[0].sessionID, "waiting");
    EXPECT_EQ(store().sessions()[1].sessionID, "typed");
    EXPECT_EQ(store().sessions().back().sessionID, "s999");
    // Nothing more gives way: no line.
    EXPECT_EQ(test::standardError([&] { store().upkeep().tick(now()); }), "");
    EXPECT_EQ(store().sessions().size(), finishedKept + 2);
}

// Removed sessions that never come back pile up; the oldest give way, with a line, before the
// list is more than a start reads, and what is written reads back whole.
TEST_F(StorePersistenceTest, TheOldestRemovedSessionsGiveWayBeforeTheListOutgrowsAStart) {
    const SessionArchive::Limits limits{.rows = 300};
    const auto archive = useArchive(limits);
    store().setSessions({makeSession(Agent::claude, "live", SessionState::finished, now() - 10),
                         makeSession(Agent::codex, "live", SessionState::working, now() - 10)});
    std::vector<ArchivedSession> hidden;
    const std::size_t extra = 25;
    for (std::size_t i = 0; i < limits.rows + extra; ++i)
        hidden.push_back(row("h" + std::to_string(i), now() - 60.0 - static_cast<double>(i), true));
    store().archive().restore(hidden);

    const std::string told = test::standardError([&] { EXPECT_TRUE(store().archive().save()); });
    EXPECT_EQ(told, "pindle: 27 removed sessions forgotten: the list keeps at most 300 rows, and these "
                    "were the oldest\n");
    const SessionArchive::Loaded again = SessionArchive::read(archive, limits);
    ASSERT_TRUE(again.mayBeReplaced());
    ASSERT_EQ(again.rows.size(), limits.rows);
    EXPECT_EQ(store().hidden().size(), limits.rows - 2);
    // The newest are kept; the oldest went.
    EXPECT_EQ(store().hidden().count("claude:h0"), 1u);
    EXPECT_EQ(store().hidden().count("claude:h" + std::to_string(limits.rows - 3)), 1u);
    EXPECT_EQ(store().hidden().count("claude:h" + std::to_string(limits.rows - 2)), 0u);
    // Within the bound nothing more goes, and nothing is said.
    EXPECT_EQ(test::standardError([&] { store().archive().save(); }), "");
}

// The hook sends ids and folders of up to 4,096 bytes; control characters take six bytes each in
// the file. 24 such sessions are more than a start of a 1 MiB list reads (360 more than one of
// the app's 16 MiB): the newest give way, with a line, the sessions the user removed stay
// removed, and what is written reads back. Cards stay on screen even when the file cannot hold
// them all.
TEST_F(StorePersistenceTest, AListOfHugeFieldsIsNeverWrittenPastWhatAStartReads) {
    const SessionArchive::Limits limits{.bytes = 1024 * 1024};
    const std::size_t count = 24;
    const std::size_t removedCount = 2;
    const auto controls = [](std::size_t n) {
        std::string id(HookEvent::fieldLimit, '\x01');
        for (std::size_t i = 0; i < 4; ++i, n /= 30) id[i] = static_cast<char>(1 + n % 30);
        return id;
    };
    const auto huge = [&](std::size_t n, SessionState state) {
        Session s = makeSession(Agent::claude, controls(n), state, now() - 60.0 - static_cast<double>(n));
        s.cwd = std::string(HookEvent::fieldLimit, '\x02');
        s.dismissed = state == SessionState::finished;
        return s;
    };
    const auto removedRow = [&](std::size_t n) {
        ArchivedSession removed = row(controls(n), now() - 60.0 - static_cast<double>(n), true);
        removed.cwd = std::string(HookEvent::fieldLimit, '\x02');
        return removed;
    };
    ASSERT_GT(count * SessionArchive::encodedSize(removedRow(0)), limits.bytes) << "the sessions outgrow the list";
    for (const SessionState state : {SessionState::finished, SessionState::waiting}) {
        SCOPED_TRACE(std::string(label(state)));
        const auto archive = useArchive(limits);
        std::vector<Session> sessions;
        for (std::size_t n = 0; n < count; ++n) sessions.push_back(huge(n, state));
        store().setSessions(sessions);
        std::vector<ArchivedSession> removed;
        for (std::size_t n = count; n < count + removedCount; ++n) removed.push_back(removedRow(n));
        store().archive().restore(removed);

        const std::string told = test::standardError([&] { EXPECT_TRUE(store().archive().save()); });
        EXPECT_TRUE(told.starts_with("pindle: ")) << told;
        EXPECT_NE(told.find(" sessions left out of the saved list: it keeps at most 1048576 bytes, and ended "
                            "sessions go first, then the newest that nobody answered or replied to\n"),
                  std::string::npos)
            << told;
        EXPECT_LE(std::filesystem::file_size(archive), limits.bytes);
        const SessionArchive::Loaded again = SessionArchive::read(archive, limits);
        ASSERT_EQ(again.status, SessionArchive::Loaded::Status::read);
        std::set<std::string> saved;
        for (const ArchivedSession& r : again.rows) saved.insert(r.sessionID);
        EXPECT_FALSE(saved.count(controls(0))) << "the newest goes first";
        EXPECT_TRUE(saved.count(controls(count - 1))) << "the oldest stays";
        EXPECT_EQ(store().hidden().size(), removedCount) << "the user removed them";
        if (state == SessionState::finished) {
            // Gone from the list too: the next save has nothing more to leave out.
            EXPECT_EQ(store().sessions().size(), again.rows.size() - removedCount);
            EXPECT_EQ(test::standardError([&] { EXPECT_TRUE(store().archive().save()); }), "");
        } else {
            EXPECT_EQ(store().sessions().size(), count) << "cards stay";
            EXPECT_LT(again.rows.size(), count);
        }
    }
}

// A session its agent ended is remembered, so that a start does not bring it back from the
// agent's own records; but only while a start could. Thousands of sessions ending over days
// leave the list with those of the last hours, a start long after remembers none of them, and
// a session the user removed long ago stays removed throughout.
TEST_F(StorePersistenceTest, EndedSessionsAreRememberedOnlyWhileAStartCouldBringThemBack) {
    const auto archive = useArchive();
    store().archive().restore({row("removed", now() - 60, true)});
    // 2,000 sessions end, 50 at a time every 6 hours.
    const int bursts = 40;
    const int perBurst = 50;
    const double gap = 6 * 3600;
    // The removed session, and the sessions that ended in the last 12 hours.
    const std::size_t lastHours = static_cast<std::size_t>(ArchiveKeeper::endedKept / gap) * perBurst;
    std::size_t most = 0;
    for (int burst = 0; burst < bursts; ++burst) {
        for (int i = 0; i < perBurst; ++i)
            store().handle(test::hookEvent(Agent::codex, "SessionEnd", "e" + std::to_string(burst * perBurst + i)),
                           false);
        h.clock.advance(gap);  // the save they asked for runs
        most = std::max(most, store().hidden().size());
    }
    EXPECT_EQ(most, 1 + lastHours);
    EXPECT_EQ(SessionArchive::load(archive).size(), 1 + lastHours);
    EXPECT_EQ(store().hidden().count("claude:removed"), 1u);
    EXPECT_EQ(store().hidden().count("codex:e" + std::to_string(bursts * perBurst - 1)), 1u);

    h.clock.advance(ArchiveKeeper::endedKept);
    h.rebuild();
    store().archive().restore(SessionArchive::load(archive));
    EXPECT_EQ(store().hidden().size(), 1u);
    EXPECT_EQ(store().hidden().count("claude:removed"), 1u);
    EXPECT_TRUE(store().archive().save());
    EXPECT_EQ(SessionArchive::load(archive).size(), 1u);
}

// At the list's limit the sessions their agents ended give way first, the oldest of them: every
// session the user removed stays removed.
TEST_F(StorePersistenceTest, EndedSessionsGiveWayBeforeRemovedOnesAtTheLimit) {
    const SessionArchive::Limits limits{.rows = 60};
    const auto archive = useArchive(limits);
    std::vector<ArchivedSession> removed;
    for (int i = 0; i < 20; ++i) removed.push_back(row("removed" + std::to_string(i), now() - 86400.0 - i, true));
    store().archive().restore(removed);
    for (int i = 0; i < 50; ++i) {
        store().handle(test::hookEvent(Agent::codex, "SessionEnd", "e" + std::to_string(i)), false);
        h.clock.advance(0.01);  // each a moment after the one before, all in one save
    }
    const std::string told = test::standardError([&] { h.clock.advance(ArchiveKeeper::saveDelay); });
    EXPECT_EQ(told, "pindle: 10 ended sessions forgotten: the list keeps at most 60 rows, and these were the "
                    "oldest\n");
    const SessionArchive::Loaded again = SessionArchive::read(archive, limits);
    ASSERT_EQ(again.status, SessionArchive::Loaded::Status::read);
    EXPECT_EQ(again.rows.size(), limits.rows);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(store().hidden().count("claude:removed" + std::to_string(i)), 1u) << i;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(store().hidden().count("codex:e" + std::to_string(i)), i < 10 ? 0u : 1u) << i;
}

TEST_F(StorePersistenceTest, OnlyTheSessionsOwnRecordSurvivesARestart) {
    const auto archive = useArchive();
    Session own = makeSession(Agent::claude, "s1", SessionState::waiting, now());
    store().setSessions({own, makeDecision(Agent::claude, "s1", "REQ", now())});
    store().archive().save();

    h.rebuild();
    store().archive().restore(SessionArchive::load(archive));
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(store().sessions()[0].id(), "claude:s1");
    EXPECT_EQ(store().sessions()[0].state, SessionState::finished);
    EXPECT_TRUE(store().sessions()[0].dismissed);
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

// Holds each write until released, and counts the writes that reached it.
class WriteGate {
public:
    void enter() {
        std::unique_lock guard(lock_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
    }
    void waitForEntered(int count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return entered_ >= count; });
    }
    void release() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

ArchiveSnapshot snapshotOf(std::size_t rows) {
    ArchiveSnapshot snapshot;
    snapshot.rows.resize(rows);
    snapshot.standings.assign(rows, Standing{});
    return snapshot;
}

// Saves come faster than a long list is written: one is written at a time, a newer snapshot
// replaces the one still waiting, and whatever was handed over is on disk before the writer
// goes, told or not.
TEST(ArchiveWriterTest, OneAtATimeTheNewestWaitingWinsAndNothingHandedOverIsLost) {
    test::ensureQtApp();
    for (const bool waited : {true, false}) {
        SCOPED_TRACE(waited ? "waited for" : "let go");
        WriteGate gate;
        std::mutex lock;
        std::vector<std::size_t> written;
        std::vector<std::size_t> told;
        {
            ArchiveWriter writer(
                true, [&](const ArchiveSnapshot& snapshot, ArchiveWritten) { told.push_back(snapshot.rows.size()); },
                [&](const ArchiveSnapshot& snapshot) {
                    gate.enter();
                    std::lock_guard guard(lock);
                    written.push_back(snapshot.rows.size());
                    return ArchiveWritten{};
                });
            writer.submit(snapshotOf(1));
            gate.waitForEntered(1);
            writer.submit(snapshotOf(2));
            writer.submit(snapshotOf(3));
            EXPECT_TRUE(writer.busy());
            EXPECT_TRUE(told.empty()) << "told on the main thread only";
            gate.release();
            if (waited) {
                writer.wait();
                EXPECT_FALSE(writer.busy());
                EXPECT_EQ(told, (std::vector<std::size_t>{1, 3}));
            }
        }
        std::lock_guard guard(lock);
        EXPECT_EQ(written, (std::vector<std::size_t>{1, 3}));
    }
}

// A list that had to give way is cut well below what a start reads, so the next sessions still
// fit without another row giving way at every save; the newest went.
TEST_F(StorePersistenceTest, AListThatGaveWayLeavesRoomForTheSessionsThatFollow) {
    const SessionArchive::Limits limits{.bytes = 256 * 1024};
    const auto archive = useArchive(limits);
    const auto huge = [&](int n) {
        Session s = makeSession(Agent::claude, std::to_string(n) + std::string(HookEvent::fieldLimit - 8, 's'),
                                SessionState::finished, now() - 600.0 + n);
        s.cwd = std::string(HookEvent::fieldLimit, 'c');
        s.dismissed = true;
        return s;
    };
    std::vector<Session> sessions;
    for (int n = 0; n < 40; ++n) sessions.push_back(huge(n));
    store().setSessions(sessions);
    ASSERT_GT(40 * SessionArchive::encodedSize(SessionArchive::bounded(ArchivedSession(
                        Agent::claude, sessions[0].sessionID, sessions[0].cwd, "", "Bitti", "", now(), "",
                        std::nullopt, false))),
              limits.bytes)
        << "the sessions outgrow the list";

    const std::string told = test::standardError([&] { EXPECT_TRUE(store().archive().save()); });
    EXPECT_NE(told.find(" sessions left out of the saved list"), std::string::npos) << told;
    EXPECT_LE(std::filesystem::file_size(archive), static_cast<std::uintmax_t>(limits.bytes * fillTarget));
    const SessionArchive::Loaded again = SessionArchive::read(archive, limits);
    ASSERT_EQ(again.status, SessionArchive::Loaded::Status::read);
    EXPECT_TRUE(again.rows.front().sessionID == huge(0).sessionID) << "the oldest stays";
    EXPECT_TRUE(again.rows.back().sessionID != huge(39).sessionID) << "the newest went";

    // Two more sessions: written whole, nothing else gives way.
    std::vector<Session> more = store().sessions();
    more.push_back(huge(40));
    more.push_back(huge(41));
    store().setSessions(more);
    EXPECT_EQ(test::standardError([&] { EXPECT_TRUE(store().archive().save()); }), "");
    EXPECT_EQ(SessionArchive::load(archive).size(), more.size());
}

// The order rows give way in when the list must be cut: ended sessions, the oldest first; then
// the rows nobody acted on, the newest to the list first; the rows the user acted on last; rows
// that came together go as before, those no card shows first, then the oldest.
TEST(GiveWayOrder, EndedThenTheNewestNobodyActedOnAndTheUsersLast) {
    struct Row {
        const char* name;
        Standing standing;
    };
    const std::vector<Row> rows = {
        {"the user's, had long", {GiveWay::remembered, true, 100, 900}},
        {"nobody's, had long", {GiveWay::remembered, false, 100, 950}},
        {"ended, newer", {GiveWay::ended, false, 800, 800}},
        {"nobody's card, new", {GiveWay::stays, false, 700, 700}},
        {"the user's card, new", {GiveWay::stays, true, 700, 700}},
        {"ended, older", {GiveWay::ended, false, 600, 600}},
        {"nobody's, new, no card", {GiveWay::remembered, false, 700, 710}},
        {"nobody's, newest", {GiveWay::stays, false, 750, 750}},
        {"nobody's, new, no card, older", {GiveWay::remembered, false, 700, 705}},
    };
    std::vector<Standing> standings;
    for (const Row& row : rows) standings.push_back(row.standing);
    std::vector<std::string> order;
    for (std::size_t i : giveWayOrder(standings)) order.push_back(rows[i].name);
    EXPECT_EQ(order, (std::vector<std::string>{"ended, older", "ended, newer", "nobody's, newest",
                                               "nobody's, new, no card, older", "nobody's, new, no card",
                                               "nobody's card, new", "nobody's, had long", "the user's card, new",
                                               "the user's, had long"}));
}

// 30 of the user's rows come back from the last run, then a crowd of new sessions of some 16 KB
// each, more than the list holds: the ones that go are the newest that nobody acted on. The
// user's rows stay in the file and in the list, and so do the new sessions the user answered or
// replied to. The user's rows used to go first, as the oldest, and left the panel with the file.
TEST(ListAtItsLimit, TheNewestRowsNobodyActedOnGoFirst) {
    const SessionArchive::Limits limits{.bytes = 1024 * 1024};
    test::AnswerHarness h;
    const auto answering = h.seams;
    h.seams = [&](StoreServices& services) {
        answering(services);
        services.archiveLimits = limits;
    };
    const auto folder = h.startArchive();
    SessionStore& store = *h.store;
    std::vector<ArchivedSession> last;
    for (int i = 0; i < 30; ++i)
        last.emplace_back(Agent::claude, "mine-" + std::to_string(i), "/home/dev/work", "Başlık", "Bitti", "Son mesaj",
                          h.clock.now() - 3000.0 + i, "/t.jsonl", std::nullopt, false);
    store.archive().restore(last);
    ASSERT_EQ(store.sessions().size(), last.size());

    const auto crowd = [](int i) { return std::to_string(i) + "-" + std::string(HookEvent::fieldLimit - 8, 's'); };
    constexpr int crowded = 150;
    for (int i = 0; i < crowded; ++i) {
        h.clock.advance(1);
        HookEvent prompt = test::hookEvent(Agent::codex, "UserPromptSubmit", crowd(i));
        // Control characters take six bytes each in the file.
        prompt.cwd = std::string(2000, '\x02');
        store.handle(prompt, false);
    }
    ASSERT_GT(crowded * SessionArchive::encodedSize(
                            ArchivedSession(Agent::codex, crowd(0), std::string(2000, '\x02'), "", "Çalışıyor", "",
                                            h.clock.now(), "", std::nullopt, false)),
              limits.bytes)
        << "the crowd outgrows the list";
    // Two of the newest: the user replies to one and answers the other's request.
    store.actions().sendReply("tamam", "codex:" + crowd(crowded - 1));
    HookEvent request = test::hookEvent(Agent::codex, "PermissionRequest", crowd(crowded - 2));
    request.toolName = "Bash";
    request.toolInput = R"({"command":"ls"})";
    h.hooks->held.insert(request.requestID);
    store.handle(request, true);
    store.actions().decide("codex:" + crowd(crowded - 2) + ":" + request.requestID, DecisionAction::allow);

    const std::string told = test::standardError([&] { EXPECT_TRUE(store.archive().save()); });
    EXPECT_NE(told.find(" sessions left out of the saved list"), std::string::npos) << told;
    const SessionArchive::Loaded again = SessionArchive::read(folder / "sessions.json", limits);
    ASSERT_EQ(again.status, SessionArchive::Loaded::Status::read);
    std::set<std::string> saved;
    for (const ArchivedSession& row : again.rows) saved.insert(row.sessionID);
    for (const ArchivedSession& mine : last) {
        EXPECT_TRUE(saved.count(mine.sessionID)) << mine.sessionID;
        EXPECT_TRUE(store.record("claude:" + mine.sessionID)) << mine.sessionID;
    }
    EXPECT_TRUE(saved.count(crowd(crowded - 1))) << "replied to";
    EXPECT_TRUE(saved.count(crowd(crowded - 2))) << "answered";
    EXPECT_FALSE(saved.count(crowd(crowded - 3))) << "the newest nobody acted on goes first";
    EXPECT_TRUE(saved.count(crowd(0))) << "the first of the crowd had been there longest";
    // Whole rows, newest first: what the file keeps of the crowd is its oldest part.
    int kept = 0;
    while (kept < crowded && saved.count(crowd(kept))) ++kept;
    EXPECT_GT(kept, 10);
    for (int i = kept; i < crowded - 2; ++i) EXPECT_FALSE(saved.count(crowd(i))) << i;
}

// In the app the list is written on a thread of its own: a quit waits for it, and a write that
// fails is told on the main thread as any failed save is.
TEST_F(StorePersistenceTest, WrittenInTheBackgroundAQuitWaitsForTheLastSave) {
    h.seams = [](StoreServices& services) { services.archiveInBackground = true; };
    const auto archive = useArchive();
    store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "s1"), false);
    store().handle(test::hookEvent(Agent::codex, "UserPromptSubmit", "s2"), false);
    EXPECT_TRUE(store().archive().save());
    store().handle(test::hookEvent(Agent::codex, "UserPromptSubmit", "s3"), false);
    EXPECT_TRUE(store().archive().saveAndWait());
    EXPECT_EQ(SessionArchive::load(archive).size(), 3u);
    EXPECT_EQ(store().saveFault(), "");
    EXPECT_FALSE(store().unsaved().changes);

    // Something else where the folder should be.
    std::filesystem::remove_all(archive.parent_path());
    test::writeFile(archive.parent_path(), "x");
    EXPECT_FALSE(store().archive().saveAndWait());
    EXPECT_TRUE(store().saveFault().starts_with("Liste kaydedilemedi: ")) << store().saveFault();
    EXPECT_TRUE(store().unsaved().changes);
    std::filesystem::remove(archive.parent_path());
    EXPECT_TRUE(store().archive().saveAndWait());
    EXPECT_EQ(store().saveFault(), "");
    EXPECT_EQ(SessionArchive::load(archive).size(), 3u);
}

}  // namespace
}  // namespace pindle
