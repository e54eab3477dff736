// The store's start: wiring of its objects, the settings the bridge asks for, the restore from
// the archive and the agents' own records, and the bridge's start and retry. The callbacks'
// hop from the bridge's threads is checked with the real hook in tests/store.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "EventTestSupport.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/Wire.h"
#include "ModelFakes.h"
#include "support/StandardError.h"
#include "store/BridgeServer.h"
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

TEST_F(StoreStartupTest, UnreadableArchiveStartsEmpty) {
    test::writeFile(archive(), "{not json");
    store().start();
    EXPECT_TRUE(store().sessions().empty());
    EXPECT_TRUE(store().bridgeUp());
}

TEST_F(StoreStartupTest, AnArchiveThatCannotBeReadIsNeverSavedOver) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> unchanged;
        std::string told;  // why, in the user's words, after the refusal, up to the path
        std::string after = "), dokunulmadı. Onu kaldır ya da taşı.";
    } cases[] = {
        {"fifo",
         [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); },
         "Liste dosyası sıradan bir dosya değil ("},
        {"link",
         [](const std::filesystem::path& p) {
             SessionArchive::save({}, p.parent_path() / "elsewhere.json");
             std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
         },
         [](const std::filesystem::path& p) {
             return std::filesystem::is_symlink(p) &&
                    test::readFile(p.parent_path() / "elsewhere.json") == "[]";
         },
         "Liste dosyası bir sembolik bağ ("},
        {"folder",
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); },
         "Liste dosyasının yerinde bir klasör var ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        std::filesystem::remove_all(home / "data");
        test::makeFolders(home / "data/Pindle");
        c.make(archive());

        store().start();
        EXPECT_TRUE(store().sessions().empty());
        EXPECT_EQ(store().saveFault(),
                  "Liste dosyası okunamıyor, üzerine yazılmıyor. " + c.told + archive().string() + c.after);
        store().handle(test::hookEvent(Agent::claude, "UserPromptSubmit", "live"), false);
        h.clock.advance(ArchiveKeeper::saveDelay);
        store().archive().save();
        EXPECT_TRUE(c.unchanged(archive()));
        EXPECT_FALSE(store().saveFault().empty());

        // Readable again: its rows come back first, then the whole list is written.
        std::filesystem::remove_all(archive());
        SessionArchive::save({ArchivedSession(Agent::codex, "kept", "/home/dev/work", "", "Bitti",
                                              "", now() - 60, "", std::nullopt, false)},
                             archive());
        store().archive().save();
        EXPECT_EQ(store().saveFault(), "");
        std::set<std::string> saved;
        for (const ArchivedSession& row : SessionArchive::load(archive())) saved.insert(row.id());
        EXPECT_EQ(saved, (std::set<std::string>{"codex:kept", "claude:live"}));
    }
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

TEST_F(StoreStartupTest, RealClaudeNeedsTheSettingAndAccessibility) {
    struct Case {
        QVariant setting;
        std::optional<bool> trusted;  // nothing: the platform's answer (never trusted here)
        bool expected;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, false}, {true, false, false},     {true, true, true},
        {false, true, false},        {QVariant(), true, false}, {QString("true"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        h.rebuild([&c](StoreServices& services) {
            if (c.trusted) services.accessibilityTrusted = [t = *c.trusted] { return t; };
        });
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
