// The real probes as the monitor runs them: in the background, with an exception barrier.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "ModelFakes.h"
#include "limits/ToolUsageProbes.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;

TEST(ToolUsageProbesTest, AProbeThatThrowsReachesItsCallerAsAnErrorAndIsLogged) {
    test::ensureQtApp();
    test::TempDir dir;
    Probes::Setting setting;
    setting.home = (dir / "home").string();
    setting.path = (dir / "bin").string();
    setting.log = dir / "state/limits.log";
    setting.claudeDump = dir / "state/claude-usage.txt";
    setting.workFolder = dir / "support/usage-probe";
    setting.claudeState = dir / "home/.claude.json";
    setting.codexHome = dir / "home/.codex";
    // Claude Code is missing, and the probe's first look at the clock throws.
    setting.now = []() -> Date { throw std::runtime_error("clock gone"); };
    // The optional stays empty until the callback runs, so a probe that died without answering is
    // told apart from one that answered with an error. It is declared outside the block because
    // the callback writes to it while the probes are alive and it is read after they are gone.
    std::optional<ProbeResult> result;
    {
        ToolUsageProbes probes(setting);
        testing::internal::CaptureStderr();
        probes.fetch(Provider::claude, [&](ProbeResult r) { result = std::move(r); });
        // The order matters: the pool has to finish the throwing work first, then the event loop
        // hands the answer to this thread. Standard error is read after both, so it holds whatever
        // the failed work printed.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "pindle: background work failed: clock gone\n");
    }
    ASSERT_TRUE(result) << "the monitor would keep the provider running for good";
    EXPECT_EQ(*result, ProbeResult(LimitError::other(std::string(Probes::failedText))));
    const std::string log = test::readFile(setting.log);
    EXPECT_NE(log.find(" claude failed: clock gone\n"), std::string::npos) << log;
}
