// The store's start: wiring of its objects, the settings the bridge asks for, the restore from
// the archive and the agents' own records, and the bridge's start and retry. The callbacks'
// hop from the bridge's threads is checked with the real hook in tests/store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "EventTestSupport.h"
#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/Wire.h"
#include "ModelFakes.h"
#include "support/AccountFiles.h"
#include "support/StandardError.h"
#include "bridge/BridgeInbox.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

constexpr const char* bridgeFault =
    "Köprü açılamadı. Başka bir Pindle açık olabilir; onu kapat, sonra Ayarlar › Ajanlar ve "
    "izinler › Testi yenile.";

class StoreStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.home = home.path();
        h.rebuild();
    }
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    void rebuild() { h.rebuild(); }
    // A new store, and an empty private support folder.
    void startOver() {
        rebuild();
        std::filesystem::remove_all(home / "data");
        test::makeFolders(home / "data/Pindle");
    }
    // The support folder is this test's own, whatever ran before it in the process.
    std::filesystem::path archive() const { return home / "data/Pindle/sessions.json"; }
    std::filesystem::path socket() const { return h.dir / "bridge.sock"; }
    // A session record of the Claude desktop app, active at `at`.
    void desktopRecord(const std::string& id, Date at, const std::string& title) {
        nlohmann::json record = {{"cliSessionId", id},
                                 {"sessionId", "local_" + id},
                                 {"title", title},
                                 {"cwd", "/home/dev/masa"},
                                 {"lastActivityAt", std::llround(at.unixSeconds() * 1000)}};
        test::writeFile(home / ".config/Claude/claude-code-sessions" /
                            ("local_" + id + ".json"),
                        record.dump());
    }

    // A Codex session as Codex leaves it in its own records: a line of its index, and a
    // transcript whose first line names the working folder beside the whole of Codex's
    // instructions (over 20 KB).
    void codexRecord(const std::string& id, Date at, const std::string& title, const std::string& cwd) {
        const nlohmann::json meta = {
            {"type", "session_meta"},
            {"payload",
             {{"session_id", id},
              {"id", id},
              {"cwd", cwd},
              {"originator", "codex-tui"},
              {"cli_version", "0.171.0"},
              {"source", "cli"},
              {"base_instructions", {{"text", std::string(21'000, 'x')}}}}}};
        test::writeFile(home / ".codex/sessions/2026/12/16" / ("rollout-2026-12-16T01-01-59-" + id + ".jsonl"),
                        meta.dump() + "\n");
        const nlohmann::json line = {{"id", id}, {"thread_name", title}, {"updated_at", at.unixSeconds()}};
        const std::filesystem::path index = home / ".codex/session_index.jsonl";
        test::writeFile(index, (std::filesystem::exists(index) ? test::readFile(index) : "") + line.dump() + "\n");
    }

    test::StoreHarness h;
    test::TempDir home;
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
};

TEST_F(StoreStartupTest, StartWiresTheStoresObjectsAndStartsTheBridgeAndTick) {
    h.start();
    EXPECT_FALSE(h.tov->updates.empty());
    EXPECT_EQ(h.usage->starts, 1);
    EXPECT_TRUE(h.caffeine->changed);
    EXPECT_EQ(store().archiveURL(), archive());
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "");
    EXPECT_TRUE(std::filesystem::is_socket(socket()));
    EXPECT_TRUE(store().upkeep().timer().has_value());
    EXPECT_EQ(store().titles().metadataRefresh(), now());
}

TEST_F(StoreStartupTest, ArchiveRowsComeFirstThenTheAgentsOwnRecordsJoinAndAreSaved) {
    SessionArchive::save({ArchivedSession(Agent::codex, "c1", "/home/dev/work", "Codex işi",
                                          "Bitti", "", now() - 120, "", std::nullopt, false)},
                         archive());
    desktopRecord("desk-1", now() - 60, "Masaüstü işi");
    // Older than the retention (180 minutes): not brought back.
    desktopRecord("desk-old", now() - 181 * 60, "Eski");

    store().start();
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(store().sessions()[0].id(), "codex:c1");
    const int resizes = h.resizes;

    ASSERT_TRUE(test::settle([&] { return store().sessions().size() == 2; }));
    EXPECT_EQ(store().sessions()[1].id(), "claude:desk-1");
    EXPECT_EQ(store().sessions()[1].title, "Masaüstü işi");
    EXPECT_TRUE(store().sessions()[1].dismissed);
    EXPECT_GT(h.resizes, resizes);
    const auto rows = SessionArchive::load(archive());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].sessionID, "desk-1");
}

// A restart shows what was there before it. A session that ended stays ended, though the
// agent's own records still list it; one that finished while the app was away comes back with
// its name and its folder, as does one the app saw and kept.
TEST_F(StoreStartupTest, ARestartShowsWhatWasThereWithItsNamesAndNoEndedSession) {
    codexRecord("ended", now() - 120, "bitti artık", "/home/dev/proje");
    codexRecord("away", now() - 90, "yokken biten", "/home/dev/uzak");
    store().start();
    ASSERT_TRUE(test::settle([&] { return store().sessions().size() == 2; }));
    EXPECT_EQ(store().record("codex:ended")->cwd, "/home/dev/proje");

    HookEvent start = test::hookEvent(Agent::codex, "SessionStart", "ended");
    start.cwd = "/home/dev/proje";
    store().handle(start, false);
    HookEvent kept = test::hookEvent(Agent::codex, "Stop", "kept");
    kept.cwd = "/home/dev/kalan";
    kept.title = "kalan iş";
    store().handle(kept, false);
    h.clock.advance(30);
    store().handle(test::hookEvent(Agent::codex, "SessionEnd", "ended"), false);
    EXPECT_FALSE(store().record("codex:ended"));
    EXPECT_TRUE(store().archive().save());

    // The app starts again: the list first, then Codex's own records.
    rebuild();
    h.clock.advance(60);
    store().start();
    // Codex's records are in once the start has saved them with the list.
    const auto bootstrapped = [&] { return !std::isnan(store().unsaved().savedAt); };
    ASSERT_TRUE(test::settle(bootstrapped));
    std::map<std::string, std::pair<std::string, std::string>> shown;  // id: folder, title
    for (const Session& record : store().sessions()) shown[record.id()] = {record.cwd, record.title};
    EXPECT_EQ(shown, (std::map<std::string, std::pair<std::string, std::string>>{
                         {"codex:away", {"/home/dev/uzak", "yokken biten"}},
                         {"codex:kept", {"/home/dev/kalan", "kalan iş"}}}));

    // Once more, from the list the second start saved.
    rebuild();
    store().start();
    ASSERT_TRUE(test::settle(bootstrapped));
    EXPECT_EQ(store().sessions().size(), 2u);
    EXPECT_FALSE(store().record("codex:ended"));
}

// A list of many rows saved while their sessions waited, all naming one transcript that still
// ends in the tool call: `count` rows, the newest first, a second apart.
std::filesystem::path writeWaitingRows(const std::filesystem::path& folder, const std::filesystem::path& archive,
                                       std::size_t count, Date newest) {
    const std::filesystem::path transcript = folder / "asking.jsonl";
    const std::filesystem::path fixtures = std::filesystem::path(PINDLE_FIXTURES) / "store-events";
    test::writeFile(transcript, test::readFile(fixtures / "claude-typed.jsonl") +
                                    test::readFile(fixtures / "claude-asks-in-terminal.jsonl"));
    std::vector<ArchivedSession> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rows.emplace_back(Agent::claude, "s" + std::to_string(i), "/home/dev/work", "Başlık", "Seni bekliyor", "",
                          newest - static_cast<double>(i), transcript.string(), std::nullopt, false);
    SessionArchive::save(rows, archive);
    return transcript;
}

// What a start costs follows the rows it shows: the list is cut to what it keeps before any
// transcript is read, the socket opens before the first read, and rows naming one transcript
// share one read. The rows kept still wait once it is read.
TEST_F(StoreStartupTest, RestoredRowsAreCutFirstAndTheirTranscriptsReadOnceTheSocketIsOpen) {
    writeWaitingRows(h.dir.path(), archive(), finishedKept + 200, now() - 60);
    std::atomic<int> reads{0};
    std::atomic<int> readsBeforeTheSocket{0};
    const std::filesystem::path listening = socket();
    store().archive().setTailReader([&](const std::string& path, std::size_t bytes) {
        ++reads;
        if (!std::filesystem::is_socket(listening)) ++readsBeforeTheSocket;
        return AgentFiles::readTail(path, bytes);
    });

    test::standardError([&] { store().start(); });
    EXPECT_TRUE(store().bridgeUp());
    // A thousand rows cost the checked builds a while to list.
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }, std::chrono::seconds(120)));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(readsBeforeTheSocket.load(), 0);
    ASSERT_EQ(store().sessions().size(), finishedKept);
    for (const Session& record : store().sessions()) EXPECT_EQ(record.state, SessionState::waiting) << record.id();
    EXPECT_TRUE(store().record("claude:s0"));
    EXPECT_FALSE(store().record("claude:s" + std::to_string(finishedKept)));
}

// A row is judged by its transcript once it is read; until then, a save (at quit, say) writes it
// as it was, so that the next start judges it again. A row an event speaks for meanwhile is the
// event's, and a transcript that no longer asks leaves its row finished.
TEST_F(StoreStartupTest, ARowNotYetJudgedByItsTranscriptIsSavedAsItWas) {
    const std::filesystem::path transcript = writeWaitingRows(h.dir.path(), archive(), 3, now() - 60);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    store().archive().setTailReader([released](const std::string& path, std::size_t bytes) {
        released.wait_for(std::chrono::seconds(60));
        return AgentFiles::readTail(path, bytes);
    });
    store().start();
    ASSERT_EQ(store().sessions().size(), 3u);
    EXPECT_TRUE(store().archive().readingTails());
    for (const Session& record : store().sessions()) EXPECT_EQ(record.state, SessionState::finished);

    // s1 speaks while its transcript is read: the turn it reports stands.
    store().handle(test::hookEvent(Agent::claude, "Stop", "s1"), false);
    ASSERT_TRUE(store().archive().save());
    std::map<std::string, std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(archive())) saved[row.sessionID] = row.state;
    EXPECT_EQ(saved, (std::map<std::string, std::string>{{"s0", "Seni bekliyor"}, {"s1", "Bitti"},
                                                          {"s2", "Seni bekliyor"}}));

    release.set_value();
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    EXPECT_EQ(store().record("claude:s0")->state, SessionState::waiting);
    EXPECT_EQ(store().record("claude:s2")->state, SessionState::waiting);
    EXPECT_EQ(store().record("claude:s1")->state, SessionState::finished);

    // The next start on a transcript that has moved on: the row comes back finished.
    ASSERT_TRUE(store().archive().save());
    test::writeFile(transcript, test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    rebuild();
    store().start();
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    EXPECT_EQ(store().record("claude:s0")->state, SessionState::finished);
}

TEST_F(StoreStartupTest, UnreadableArchiveStartsEmpty) {
    test::writeFile(archive(), "{not json");
    store().start();
    EXPECT_TRUE(store().sessions().empty());
    EXPECT_TRUE(store().bridgeUp());
}

// What stands at the list's name and cannot be read as the user's list is moved aside whole,
// unread: kept for the user, and no later save waits on it.
TEST_F(StoreStartupTest, AnArchiveThatCannotBeReadIsMovedAsideAndSavesGoOn) {
    const std::string listed =
        R"([{"agent":"codex","sessionID":"planted","cwd":"/x","title":"","state":"Bitti","message":"",)"
        R"("updated":)" + std::to_string(now().seconds - 60) + R"(,"transcript":"","hidden":false}])";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> unchanged;
        const char* problem;
        bool needsRoot = false;
    } cases[] = {
        {"fifo",
         [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); },
         "not a regular file"},
        {"link",
         [](const std::filesystem::path& p) {
             SessionArchive::save({}, p.parent_path() / "elsewhere.json");
             std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
         },
         [](const std::filesystem::path& p) {
             return std::filesystem::is_symlink(p) &&
                    test::readFile(p.parent_path() / "elsewhere.json") == "[]";
         },
         "a link, not a file"},
        {"folder",
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); },
         "not a regular file"},
        // Another account could have written these: not the user's list.
        {"a list others may write",
         [&](const std::filesystem::path& p) {
             test::writeFile(p, listed);
             std::filesystem::permissions(p, std::filesystem::perms(0666));
         },
         [&](const std::filesystem::path& p) { return test::readFile(p) == listed; },
         "others may write it"},
        {"a list another account owns",
         [&](const std::filesystem::path& p) {
             test::writeFile(p, listed);
             ASSERT_EQ(::chown(p.c_str(), 54321, 54321), 0);
         },
         [&](const std::filesystem::path& p) { return test::readFile(p) == listed; },
         "owned by another account", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        startOver();
        c.make(archive());

        const std::string told = test::standardError([&] { store().start(); });
        EXPECT_EQ(told, "pindle: not read " + archive().string() + ": " + c.problem +
                            "; moved to sessions.json.unreadable\n");
        EXPECT_TRUE(store().sessions().empty());
        EXPECT_EQ(store().saveFault(), "");
        EXPECT_TRUE(c.unchanged(SessionArchive::unreadableCopy(archive())));

        store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "live"), false);
        EXPECT_TRUE(store().archive().save());
        EXPECT_EQ(store().saveFault(), "");
        std::set<std::string> saved;
        for (const ArchivedSession& row : SessionArchive::load(archive())) saved.insert(row.id());
        EXPECT_EQ(saved, (std::set<std::string>{"claude:live"}));
        EXPECT_TRUE(c.unchanged(SessionArchive::unreadableCopy(archive())));
    }
}

// The list is read from where it would be saved, or not at all: in a folder that is not the
// user's private one, as another account may make where the data folder is open to it, what
// is there may be anyone's. Nothing of it is restored, nothing is saved over it, and the user is
// told what a save would tell.
TEST_F(StoreStartupTest, AListInAFolderASaveWouldRefuseIsNotRestored) {
    const std::string other = ::getuid() == 54321 ? "54322" : "54321";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& data)> make;
        bool needsRoot = false;
    } cases[] = {
        {"the user's folder open to others",
         [](const std::filesystem::path& data) { std::filesystem::permissions(data / "Pindle", std::filesystem::perms(0755)); }},
        {"another account's folder in a data folder its ACL opens to it",
         [&](const std::filesystem::path& data) {
             ASSERT_TRUE(test::setAcl(data, "u:" + other + ":rwx"));
             std::filesystem::permissions(data / "Pindle", std::filesystem::perms(0755));
             ASSERT_EQ(::chown((data / "Pindle").c_str(), std::stoul(other), std::stoul(other)), 0);
             ASSERT_EQ(::chown((data / "Pindle/sessions.json").c_str(), std::stoul(other), std::stoul(other)), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        startOver();
        std::vector<ArchivedSession> rows;
        for (const char* id : {"a", "b", "c"})
            rows.emplace_back(Agent::codex, id, "/home/dev/work", "Dikilmiş", "Bitti", "", now() - 60, "",
                              std::nullopt, false);
        SessionArchive::save(rows, archive());
        c.make(home / "data");
        const std::string planted = test::readFile(archive());

        const std::string told = test::standardError([&] { store().start(); });
        EXPECT_EQ(told, "pindle: not read " + archive().string() + ": not a private folder of this user: " +
                            (home / "data/Pindle").string() + " (Permission denied)\n");
        EXPECT_TRUE(store().sessions().empty());
        const std::string refused = "Liste dosyası okunamıyor, üzerine yazılmıyor. Klasör güvenli değil (" +
                                    (home / "data/Pindle").string() +
                                    "): senin olmalı, bağ olmamalı ve başkalarına kapalı olmalı. İzinlerini "
                                    "daralt (chmod 700) ya da başka bir yol seç.";
        EXPECT_EQ(store().saveFault(), refused);
        store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "live"), false);
        test::standardError([&] { EXPECT_FALSE(store().archive().save()); });
        EXPECT_EQ(store().saveFault(), refused);
        EXPECT_EQ(test::readFile(archive()), planted);
        EXPECT_EQ(store().sessions().size(), 1u);
    }
}

// However many copies earlier lists left, a list that cannot be read is set aside and the
// next save goes on; the pile keeps the newest few, the new one among them.
TEST_F(StoreStartupTest, ThePileOfSetAsideListsStaysSmallAndNeverStopsASave) {
    test::makeFolders(archive().parent_path());
    test::writeFile(SessionArchive::unreadableCopy(archive()), "1");
    for (int n = 2; n <= 100; ++n)
        test::writeFile(SessionArchive::unreadableCopy(archive()).string() + "-" + std::to_string(n),
                        std::to_string(n));
    test::writeFile(archive(), "[");
    ASSERT_EQ(::truncate(archive().c_str(), static_cast<off_t>(17'000'000)), 0);

    const std::string told = test::standardError([&] { store().start(); });
    EXPECT_EQ(told, "pindle: not read " + archive().string() +
                        ": larger than 16777216 bytes; moved to sessions.json.unreadable-101\n");
    EXPECT_EQ(store().saveFault(), "");
    const auto pile = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(archive().parent_path()))
            if (entry.path().filename().string().starts_with("sessions.json.unreadable"))
                names.insert(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(pile(), (std::set<std::string>{"sessions.json.unreadable-97", "sessions.json.unreadable-98",
                                             "sessions.json.unreadable-99", "sessions.json.unreadable-100",
                                             "sessions.json.unreadable-101"}));
    EXPECT_EQ(std::filesystem::file_size(SessionArchive::unreadableCopy(archive()).string() + "-101"), 17'000'000u);
    EXPECT_EQ(test::readFile(SessionArchive::unreadableCopy(archive()).string() + "-100"), "100");

    store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "live"), false);
    EXPECT_TRUE(store().archive().save());
    ASSERT_EQ(SessionArchive::load(archive()).size(), 1u);

    // The next list that does not decode joins the pile the same way.
    test::writeFile(archive(), "[{\"agent\":");
    rebuild();
    test::standardError([&] { store().start(); });
    EXPECT_EQ(store().saveFault(), "");
    EXPECT_EQ(pile(), (std::set<std::string>{"sessions.json.unreadable-98", "sessions.json.unreadable-99",
                                             "sessions.json.unreadable-100", "sessions.json.unreadable-101",
                                             "sessions.json.unreadable-102"}));
    EXPECT_EQ(test::readFile(SessionArchive::unreadableCopy(archive()).string() + "-102"), "[{\"agent\":");
}

// A list too large to read is moved aside whole: it is kept for the user, and every later save
// writes the list again.
TEST_F(StoreStartupTest, AnArchiveTooLargeToReadIsMovedAsideAndSavesGoOn) {
    test::writeFile(archive(), "[");
    ASSERT_EQ(::truncate(archive().c_str(), static_cast<off_t>(SessionArchive::fileLimit + 1)), 0);
    const std::string told = test::standardError([&] { store().start(); });
    EXPECT_EQ(told, "pindle: not read " + archive().string() + ": larger than 16777216 bytes; moved to "
                    "sessions.json.unreadable\n");
    EXPECT_EQ(store().saveFault(), "");
    std::filesystem::path copy = archive();
    copy += ".unreadable";
    EXPECT_EQ(std::filesystem::file_size(copy), SessionArchive::fileLimit + 1);

    store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "live"), false);
    EXPECT_TRUE(store().archive().save());
    EXPECT_EQ(store().saveFault(), "");
    const SessionArchive::Loaded again = SessionArchive::read(archive());
    EXPECT_EQ(again.status, SessionArchive::Loaded::Status::read);
    ASSERT_FALSE(again.rows.empty());
    EXPECT_EQ(again.rows[0].id(), "claude:live");
}

TEST_F(StoreStartupTest, AnUndecodableArchiveIsKeptAsideAndReplaced) {
    test::writeFile(archive(), "[{\"agent\":");
    store().start();
    EXPECT_EQ(store().saveFault(), "");
    std::filesystem::path copy = archive();
    copy += ".unreadable";
    EXPECT_EQ(test::readFile(copy), "[{\"agent\":");
    store().archive().save();
    EXPECT_EQ(test::readFile(archive()), "[]");
}

TEST_F(StoreStartupTest, TheStartRemovesWhatACrashedSaveLeft) {
    const std::filesystem::path stale = Files::temporaryName(archive(), "Kx81qZ");
    // The user's, though six letters follow the name as they followed an older naming.
    const std::filesystem::path other = archive().parent_path() / ".sessions.json.backup";
    test::writeFile(stale, "[{\"agent\":\"cla");
    test::writeFile(other, "not ours");
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(3);
    std::filesystem::last_write_time(stale, earlier);
    std::filesystem::last_write_time(other, earlier);
    store().start();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(StoreStartupTest, BridgeWindowsComeFromTheSettings) {
    store().start();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        QVariant stored;
        double expected;
    };
    const std::vector<Case> cases = {
        {"decisionWindow", 10.0, 15},
        {"decisionWindow", 1000.0, 300},
        {"decisionWindow", qint64(90), 90},
        {"decisionWindow", QString("30"), 60},
        {"decisionWindow", inf, 60},
        {"decisionWindow", QVariant(), 60},
        {"replyWindow", 5.0, 15},
        {"replyWindow", 500.0, 120},
        {"replyWindow", QVariant(), 40},
        {"replyWindow", true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.toString().toStdString());
        h.settings.remove(c.key);
        if (c.stored.isValid()) {
            ASSERT_TRUE(h.settings.set(c.key, c.stored));
        }
        const double value = std::string_view(c.key) == "decisionWindow"
                                 ? h.parts->bridge->decisionWindow()
                                 : h.parts->bridge->window();
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(StoreStartupTest, RealClaudeNeedsTheSettingAccessibilityAndTheApp) {
    struct Case {
        QVariant setting;
        std::optional<bool> trusted;  // nothing: the platform's answer (never trusted here)
        bool expected;
        bool app = true;  // Claude's desktop app is installed
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, false}, {true, false, false},     {true, true, true},
        {false, true, false},        {QVariant(), true, false}, {QString("true"), true, false},
        // Without the app its stop stays held for a reply through the hook.
        {true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString() + (c.app ? "" : ", no app"));
        h.rebuild([&c](StoreServices& services) {
            if (c.trusted) services.accessibilityTrusted = [t = *c.trusted] { return t; };
        });
        h.realSender->appInstalled = c.app;
        h.settings.remove("claudeRealMessage");
        if (c.setting.isValid()) {
            ASSERT_TRUE(h.settings.set("claudeRealMessage", c.setting));
        }
        store().start();
        EXPECT_EQ(h.parts->bridge->realClaude(), c.expected);
    }
}

TEST_F(StoreStartupTest, ABurstFromTheBridgeLetsTheEventLoopTurnBetweenSlices) {
    store().start();
    ASSERT_TRUE(store().bridgeUp()) << store().fault();
    const std::filesystem::path transcript = home / "typed.jsonl";
    test::writeFile(transcript, R"({"type":"user","entrypoint":"cli","isSidechain":false})" "\n");
    constexpr std::size_t events = 300;
    for (std::size_t i = 0; i < events; ++i) {
        HookEvent event = test::hookEvent(Agent::claude, "UserPromptSubmit", "s" + std::to_string(i));
        event.transcript = transcript.string();
        const std::optional<int> fd = Wire::connect(socket().string());
        ASSERT_TRUE(fd.has_value());
        ASSERT_TRUE(Wire::send(event, *fd, 5));
        // The bridge ends the connection once it has handed the event on.
        pollfd ready{*fd, POLLIN, 0};
        ::poll(&ready, 1, 10000);
        ::close(*fd);
    }
    // Posted after the whole burst arrived: it runs after the first slice, not after all.
    std::optional<std::size_t> seen;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { seen = store().sessions().size(); },
        Qt::QueuedConnection);
    ASSERT_TRUE(test::settle([&] { return seen.has_value(); }));
    EXPECT_GT(*seen, 0u);
    EXPECT_LE(*seen, BridgeInbox::slice);
    ASSERT_TRUE(test::settle([&] { return store().sessions().size() == events; }));
}

// A slice ends at its count or once its items have taken their time, whichever comes first,
// and a slow item never holds the ones after it: each is taken, in order, by a later slice.
TEST(BridgeInboxTest, ASliceEndsOnceItsItemsHaveTakenTheirTime) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds perItem;
        std::vector<std::size_t> slices;  // items per take()
    };
    const std::vector<Case> cases = {
        {0ms, {32, 8}},
        {8ms, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1}},
        {50ms, std::vector<std::size_t>(40, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perItem.count());
        BridgeInbox::Clock::time_point now{};
        int wakes = 0;
        BridgeInbox inbox([&] { ++wakes; }, [&] { return now; });
        for (int i = 0; i < 40; ++i) inbox.put({BridgeInbox::Item::Kind::expired, {}, std::nullopt, std::to_string(i)});
        EXPECT_EQ(wakes, 1);
        std::vector<std::string> order;
        std::vector<std::size_t> slices;
        for (bool more = true; more;) {
            const std::size_t before = order.size();
            more = inbox.take([&](BridgeInbox::Item& item) {
                order.push_back(item.requestID);
                now += c.perItem;
            });
            slices.push_back(order.size() - before);
        }
        EXPECT_EQ(slices, c.slices);
        ASSERT_EQ(order.size(), 40u);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], std::to_string(i));
        // Emptied, the inbox wakes the main thread again for the next item.
        inbox.put({BridgeInbox::Item::Kind::expired, {}, std::nullopt, "next"});
        EXPECT_EQ(wakes, 2);
    }
}

TEST_F(StoreStartupTest, BridgeStartFailureIsAFaultUntilARetrySucceeds) {
    auto other = std::make_unique<BridgeServer>(socket().string());
    other->start();

    store().start();
    EXPECT_FALSE(store().bridgeUp());
    EXPECT_EQ(store().fault(), bridgeFault);

    // Still taken: the retry fails the same way.
    store().startBridge();
    EXPECT_FALSE(store().bridgeUp());
    EXPECT_EQ(store().fault(), bridgeFault);

    other->stop();
    store().startBridge();
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "");

    // Up already: nothing is started again (the stopped bridge stays stopped).
    h.parts->bridge->stop();
    store().startBridge();
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(StoreStartupTest, AFailureOtherThanAnotherAppSaysWhatWentWrong) {
    // The socket's folder is open to other users: not ours to use.
    test::makeFolders(h.dir.path());
    std::filesystem::permissions(h.dir.path(), std::filesystem::perms(0755));
    store().start();
    EXPECT_FALSE(store().bridgeUp());
    EXPECT_TRUE(store().fault().starts_with("Köprü açılamadı. Klasör güvenli değil (" +
                                            h.dir.path().string() + ")"))
        << store().fault();
    EXPECT_FALSE(std::filesystem::exists(socket()));

    std::filesystem::permissions(h.dir.path(), std::filesystem::perms(0700));
    store().startBridge();
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "");
}

TEST_F(StoreStartupTest, SuccessfulRetryLeavesAFaultOfAnotherOrigin) {
    store().setFault("Başka bir arıza");
    store().startBridge();
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "Başka bir arıza");
}

TEST_F(StoreStartupTest, KeepAwakeSwitchMakesTheMascotReact) {
    h.start();
    int told = 0;
    QObject::connect(&h.parts->keepAwake, &KeepAwakeNews::changed, [&told] { ++told; });
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        const int wakes = h.tov->wakes;
        h.caffeine->changed(on);
        EXPECT_EQ(h.tov->wakes, wakes + 1);
        ASSERT_FALSE(h.tov->plays.empty());
        EXPECT_EQ(h.tov->plays.back(), std::make_pair(4, TovReaction::keepAwake(on)));
        EXPECT_EQ(h.caffeine->sounds.back(), on);
    }
    EXPECT_EQ(h.caffeine->sounds.size(), 2u);
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace pindle
