/*
 * Checks the panel's fixed style values: the tint of four agents against exact colours, and a
 * reply line height that must lie in a plausible range and stay the same after the application
 * font changes.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include "PanelTestSupport.h"
#include "panel/PanelStyle.h"
#include "ui/SystemColours.h"
#include "store/AgentTraits.h"

namespace pindle {
namespace {

TEST(PanelStyleTest, AgentTints) {
    struct Case {
        Agent agent;
        QColor colour;
    };
    const Case cases[] = {
        {Agent::claude, SystemColours::orange()},
        {Agent::codex, QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1)},
        {Agent::grok, QColor::fromRgbF(0.66f, 0.40f, 1.0f, 1)},
        {Agent::antigravity, QColor::fromRgbF(0.36f, 0.60f, 1.0f, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(tint(c.agent), c.colour) << rawValue(c.agent);
    // The panel is always dark: the dark appearance's orange.
    EXPECT_EQ(SystemColours::orange(), QColor(255, 159, 10));
}

TEST(PanelStyleTest, ReplyLineHeightIsMeasuredOnce) {
    test::ensureWidgetApp();
    const double first = replyLineHeight();
    // The default line height of a 12.5-point font, plus 2.5.
    EXPECT_GT(first, 12.5 + 2.5);
    // With the check above, this admits heights between 15 and 22.5, so the test does not depend
    // on one font's exact metrics.
    EXPECT_LT(first, 12.5 * 1.6 + 2.5);
    QFont bigger = QGuiApplication::font();
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
    QGuiApplication::setFont(bigger);
    EXPECT_EQ(replyLineHeight(), first);
}

}  // namespace
}  // namespace pindle
