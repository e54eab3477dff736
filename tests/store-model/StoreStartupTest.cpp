// The store's start: wiring of its objects, the settings the bridge asks for, the restore from
// the archive and the agents' own records, and the bridge's start and retry. The callbacks'
// hop from the bridge's threads is checked with the real hook in tests/store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "store/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

constexpr const char* bridgeFault =
    "Köprü açılamadı. Başka bir Pindle açık olabilir; onu kapat, sonra Ayarlar › Ajanlar ve "
    "izinler › Testi yenile.";

class StoreStartupTest : public ::testing::Test {
protected:
    void SetUp() override { store().setHome(home.path()); }
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    void rebuild() {
        h.rebuild();
        store().setHome(home.path());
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
        test::writeFile(home / "Library/Application Support/Claude/claude-code-sessions" /
                            ("local_" + id + ".json"),
                        record.dump());
    }

    test::StoreHarness h;
    test::TempDir home;
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
};

TEST_F(StoreStartupTest, StartWiresTheStoresObjectsAndStartsTheBridgeAndTick) {
    store().start();
    EXPECT_EQ(h.tov->player, h.sounds);
    EXPECT_FALSE(h.tov->updates.empty());
    EXPECT_EQ(h.usage->starts, 1);
    EXPECT_TRUE(h.caffeine->changed);
    EXPECT_EQ(store().archiveURL(), archive());
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "");
    EXPECT_TRUE(std::filesystem::is_socket(socket()));
    EXPECT_TRUE(store().timer().has_value());
    EXPECT_EQ(store().metadataRefresh(), now());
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
                                 ? store().bridge().decisionWindow()
                                 : store().bridge().window();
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
        rebuild();
        h.settings.remove("claudeRealMessage");
        if (c.setting.isValid()) {
            ASSERT_TRUE(h.settings.set("claudeRealMessage", c.setting));
        }
        if (c.trusted) store().setAccessibilityTrusted([t = *c.trusted] { return t; });
        store().start();
        EXPECT_EQ(store().bridge().realClaude(), c.expected);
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
    store().bridge().stop();
    store().startBridge();
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(StoreStartupTest, SuccessfulRetryLeavesAFaultOfAnotherOrigin) {
    store().setFault("Başka bir arıza");
    store().startBridge();
    EXPECT_TRUE(store().bridgeUp());
    EXPECT_EQ(store().fault(), "Başka bir arıza");
}

TEST_F(StoreStartupTest, KeepAwakeSwitchMakesTheMascotReact) {
    store().start();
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
}

}  // namespace
}  // namespace pindle
