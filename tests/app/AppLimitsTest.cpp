// The app as it starts, with its real usage monitor reading limits.json from the home folder:
// the readings of two providers reach the closed strip beside the notch and the open panel's
// tiles, with their percentages and reset times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

#include "AnswerFakes.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "RivirOzid/LimitsCache.h"
#include "app/AppDelegate.h"
#include "panel/LimitRules.h"
#include "limits/ProviderTable.h"
#include "limits/UsageMonitor.h"
#include "mascot/ArrivalWave.h"
#include "panel/NotchPanel.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelSet.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "platform/GlobalPointer.h"
#include "platform/WakeSignal.h"
#include "settings/UpdateCheck.h"
#include "store/SessionStore.h"
#include "support/IdleCodexApproval.h"
#include "support/PlatformFakes.h"

namespace pindle::test {
namespace {

// Stands in for the arrival animation by ending it at once, so whatever the app has chained behind
// the wave runs before play returns and no test waits for it.
class NoWave final : public ArrivalWave {
public:
    void play(QScreen*, QWidget*, QColor, std::optional<std::string>, double,
              std::function<void()> completion) override {
        completion();
    }
};

// Probes that never answer: the monitor shows what the cache holds.
class SilentProbes final : public UsageProbes {
public:
    // Drops the callback without calling it, so no fetched result can replace the readings the
    // test saved to the cache file.
    void fetch(Provider, std::function<void(ProbeResult)>) override {}
};

// Joins a layer's text runs in drawing order, each closed by "|": runs "%42" and "abc" give
// "%42|abc|". Searching for "%17|" therefore matches only where a run ends, and "%17.4" would not
// pass. A null layer gives an empty string, so a missing layer fails the contains checks instead
// of crashing.
QString texts(const Layer* layer) {
    QString all;
    if (layer)
        for (const PaintOp& op : layer->ops)
            for (const TextRun& r : op.runs) all += r.text + "|";
    return all;
}

class AppLimitsTest : public ::testing::Test {
protected:
    // Before the fixture's members, some of which need the application.
    static void SetUpTestSuite() { ensureWidgetApp(); }

    void SetUp() override {
        // Reset times are written as local day and time, so the zone is pinned; tzset makes the C
        // library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // Claude Code and Codex are installed in the home folder.
        const std::filesystem::path bin = std::filesystem::path(std::getenv("HOME")) / ".local/bin";
        std::filesystem::create_directories(bin);
        for (const char* tool : {"claude", "codex"}) {
            // The temporary stream closes at the end of this statement, so the file exists when
            // its permissions are set to executable below.
            std::ofstream(bin / tool) << "#!/bin/sh\n";
            std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
        }
        // Has to follow the writing of both tools, since the monitor built in launch() asks the
        // table which providers are installed.
        ProviderTable::rescanInstalled();
    }

    // Builds the app around a real polling monitor that is given the default store file, so a test
    // saves its readings there first. The rebuild comes before the delegate, which takes the
    // harness's store and parts. The hook lambda captures the fixture, so the returned app must
    // not outlive it.
    std::unique_ptr<AppDelegate> launch() {
        harness.rebuild({}, [this](AppParts& parts) {
            parts.usage = std::make_unique<PollingUsageMonitor>(
                PollingUsageMonitor::Services{harness.clock, harness.settings, probes, wake,
                                              [] { return ProviderTable::installed(); }},
                UsageMonitor::defaultStoreFile());
        });
        auto app = std::make_unique<AppDelegate>(AppDelegate::Services{
            harness.settings, harness.clock, *harness.store, harness.log, *harness.parts, approval, updates, wave, opener,
            pointer, notchViewFactory(panelClock, effects),
            [this] { return HookSetup(dir.path(), std::nullopt, dir / "missing-hook"); }, {}, false,
            {"Pindle"}, {}, {}, {}});
        app->applicationDidFinishLaunching();
        return app;
    }

    // Takes the first panel in the map, so at least one must exist and its content must be a
    // NotchView.
    NotchView& view(AppDelegate& app) {
        NotchPanel* panel = app.panels().panels().begin()->second;
        return *qobject_cast<NotchView*>(panel->content());
    }

    // The monitor the store owns holds on to these.
    SilentProbes probes;
    FakeWakeSignal wake;
    // Declared after probes and wake, and so destroyed before them, as members go in reverse
    // order.
    StoreHarness harness;
    TempDir dir;
    IdleCodexApproval approval;
    // Its check function ignores the callback, so no update answer ever arrives.
    UpdateCheck updates{1, harness.settings, harness.clock, [](UpdateCheck::Done) {}};
    NoWave wave;
    FakeOpener opener;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    PlainDesktopEffects effects;
};

TEST_F(AppLimitsTest, CachedReadingsShowInTheStripAndTheOpenPanel) {
    const Date now = harness.clock.now();
    AgentLimits claude;
    claude.session = LimitWindow{42, now + 2 * 3600, std::nullopt};
    // A fractional share, to show that the tile rounds it: 17.4 is expected as "%17".
    claude.weekly = LimitWindow{17.4, now + 3 * 86400, std::nullopt};
    claude.asOf = now - 60;
    AgentLimits codex;
    codex.session = LimitWindow{81, now + 4 * 3600, std::nullopt};
    codex.weekly = LimitWindow{55, now + 5 * 86400, std::nullopt};
    codex.asOf = now - 120;
    LimitsCache::save(UsageMonitor::defaultStoreFile(), {{Provider::claude, claude}, {Provider::codex, codex}});
    // Room for two rings, so both providers appear in the closed strip.
    harness.settings.set(SettingKey::limitStripCount, qint64(2));

    auto app = launch();
    ASSERT_FALSE(app->panels().panels().empty());
    NotchView& v = view(*app);
    // With the clock frozen, the display list and the frame queried below belong to the same
    // instant.
    panelClock.setFrozen(Date{5000});
    const double t = panelClock.now().seconds;

    // Closed: one ring per provider, Claude's nearest the notch.
    DisplayList closed = v.displayList(t);
    std::vector<std::string> rings;
    for (const Layer* layer : closed.named("mini-limit-")) rings.push_back(layer->name);
    // Comparing the whole list checks the order and also that no third ring is drawn.
    EXPECT_EQ(rings, (std::vector<std::string>{"mini-limit-claude", "mini-limit-codex"}));
    // Each ring's arc covers its share of the circle, in the limit's colour.
    for (const auto& [name, share, colour] :
         {std::tuple{"mini-limit-claude", 0.42, LimitRules::limitColour(Provider::claude, 42)},
          std::tuple{"mini-limit-codex", 0.81, LimitRules::limitColour(Provider::codex, 81)}}) {
        const Layer* ring = closed.layer(name);
        ASSERT_TRUE(ring);
        ASSERT_GE(ring->ops.size(), 2u);
        const PaintOp& track = ring->ops[0];
        const PaintOp& arc = ring->ops[1];
        EXPECT_TRUE(arc.roundCap) << name;
        // The first op is the full circle and the second the arc over it, so the ratio of their
        // lengths is the share whatever the ring's size: 42 percent gives about 0.42.
        EXPECT_NEAR(arc.path.length() / track.path.length(), share, 0.01) << name;
        EXPECT_EQ(std::get<QColor>(arc.brush), colour) << name;
    }
    // The strip may leave out its text in this frame; the percentages are checked only when it
    // shows them.
    if (v.frameAt(t).right.showText()) {
        EXPECT_TRUE(texts(closed.layer("mini-limit-claude")).contains("%42"));
        EXPECT_TRUE(texts(closed.layer("mini-limit-codex")).contains("%81"));
    }

    // Open: a tile each with the primary window's share, the week's share and its reset day.
    harness.store->setActiveScreen(app->panels().panels().begin()->first);
    harness.store->setExpanded(true);
    // The frozen clock does not advance by itself, so it is set three seconds on before the open
    // panel is drawn.
    panelClock.setFrozen(Date{5003});
    const DisplayList open = v.displayList(panelClock.now().seconds);
    EXPECT_TRUE(open.named("mini-limit-").empty());
    const QString claudeTile = texts(open.layer("limit-tile-claude"));
    const QString codexTile = texts(open.layer("limit-tile-codex"));
    EXPECT_TRUE(claudeTile.contains("%42|")) << claudeTile.toStdString();
    EXPECT_TRUE(claudeTile.contains("%17|"));
    // The expected text comes from the same rule for the weekly reset, three days ahead, not the
    // session's two hours.
    EXPECT_TRUE(claudeTile.contains(*LimitRules::resetDayTime(now + 3 * 86400) + "|"));
    EXPECT_TRUE(codexTile.contains("%81|")) << codexTile.toStdString();
    EXPECT_TRUE(codexTile.contains("%55|"));
    EXPECT_TRUE(codexTile.contains(*LimitRules::resetDayTime(now + 5 * 86400) + "|"));
}

}  // namespace
}  // namespace pindle::test
