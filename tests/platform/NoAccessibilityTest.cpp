// Without the desktop's accessibility bus, every question gets its "not available" answer, and
// gets it within the calls' time-out rather than hanging the app.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <QCoreApplication>

#include <unistd.h>

#include "PrivateDesktop.h"
#include "decisions/MessageBox.h"
#include "platform/Accessibility.h"

namespace pindle {
namespace {

void ensureApp() {
    // Qt allows one application object per process, so one that is already there is used as it is.
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives until the process ends
}

TEST(NoAccessibilityTest, AnswersNotAvailableWithinTheTimeOut) {
    ensureApp();
    test::PrivateDesktop desktop;
    // The cases run in this order and build on each other: the session bus entered in the second
    // is still in the environment when the third adds its dead address.
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"no session bus", [] {}},
        {"a session bus without an accessibility bus",
         [&desktop] {
             ASSERT_TRUE(desktop.startSessionBus());
             desktop.enter();
         }},
        {"an accessibility bus address that leads nowhere",
         [] { ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi/bus", 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Started after arrange, so the time it takes to bring up a bus is not counted against the
        // questions.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(accessibilityBusRunning());
        EXPECT_FALSE(accessibilityTrusted());
        // The request cannot be granted without a bus. It has to return quietly and leave the
        // answer as it was.
        requestAccessibility();
        EXPECT_FALSE(accessibilityTrusted());
        auto accessibility = systemAccessibility();
        EXPECT_FALSE(accessibility->trusted());
        // This process certainly exists, so the null can only come from the missing accessibility
        // bus and not from an unknown id.
        EXPECT_EQ(accessibility->focusedWindow(static_cast<std::int32_t>(::getpid())), nullptr);
        EXPECT_EQ(MessageBox::findTextArea(*accessibility, static_cast<std::int32_t>(::getpid()),
                                           "local_1"),
                  nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        // The whole row of questions has to fit into the time-out of a single call, so not one of
        // them may sit out its full wait.
        EXPECT_LT(took, std::chrono::milliseconds(accessibilityCallTimeoutMs));
    }
}

}  // namespace
}  // namespace pindle
