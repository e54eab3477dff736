// Windows of ours on screens smaller than they are: the drawing shrunk, proportions kept, and
// the window placed whole on the screen's free part, title bar included.
#include "ui/WindowFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "settings/WidgetsApp.h"
#include "ui/PaintedHost.h"

namespace pindle {
namespace {

TEST(WindowFitTest, ADrawingShrinksToTheRoomItsScreenHas) {
    const QSizeF drawing(920, 620);
    const QMargins frame(1, 20, 1, 1);
    struct Case {
        const char* what;
        QRect available;
        double scale;
    };
    const Case cases[] = {
        {"1280 × 800", QRect(0, 0, 1280, 800), 1},
        {"1024 × 600", QRect(0, 0, 1024, 600), (600.0 - 21) / 620},
        {"1024 × 600 below a desktop bar", QRect(0, 28, 1024, 572), (572.0 - 21) / 620},
        {"800 × 600, narrower than the window", QRect(0, 0, 800, 600), (800.0 - 2) / 920},
        {"a second screen to the right", QRect(1280, 0, 1024, 600), (600.0 - 21) / 620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double scale = WindowFit::scaleInto(drawing, WindowFit::room(c.available, frame));
        EXPECT_DOUBLE_EQ(scale, c.scale);
        const QSize content = WindowFit::scaled(drawing, scale);
        const QRect whole(WindowFit::centred(c.available, content, frame), content.grownBy(frame));
        EXPECT_TRUE(c.available.contains(whole)) << whole.x() << "," << whole.y() << " " << whole.width() << " × "
                                                 << whole.height();
        // Centred across the screen's free part.
        EXPECT_LE(std::abs(whole.center().x() - c.available.center().x()), 1);
    }
}

// A drawing shown smaller than its units: the pointer's presses and tips land on the controls
// where they are shown.
class TwoButtons : public PaintedHost {
public:
    TwoButtons()
        : PaintedHost({.controls =
                           [this] {
                               return std::vector<PaintedControls::Control>{{"a", a, true}, {"b", b, true}};
                           },
                       .at = [this](QPointF point) -> std::optional<std::string> {
                           if (a.contains(point)) return "a";
                           if (b.contains(point)) return "b";
                           return std::nullopt;
                       },
                       .press = [this](const std::string& id) { pressed.push_back(id); },
                       .changed = [this] { update(); }},
                      PaintedControls::AtEnd::wrap, QPainter::Antialiasing, nullptr, Qt::Window) {}

    const QRectF a{0, 0, 100, 100}, b{100, 0, 100, 100};
    std::vector<std::string> pressed;
    std::vector<QPointF> elsewhere;

protected:
    DisplayList paintedList() override { return {}; }
    std::optional<Tip> tipAt(QPointF point) const override {
        if (b.contains(point)) return Tip{"İkinci", b};
        return std::nullopt;
    }
    void pressedElsewhere(QMouseEvent* event) override { elsewhere.push_back(event->position()); }
};

TEST(WindowFitTest, AShrunkDrawingTakesThePointerWhereItIsShown) {
    test::ensureWidgets();
    TwoButtons host;
    host.setViewScale(0.5);
    host.resize(150, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(host.toDrawing(QPointF(75, 25)), QPointF(150, 50));
    EXPECT_EQ(host.fromDrawing(host.b), QRectF(50, 0, 50, 50));

    // Shown at half size, "b" lies at 50 to 100: at 75 the press is its, not "a"'s.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(75, 25));
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(host.pressed, (std::vector<std::string>{"b", "a"}));
    // Below both as shown (they end at 50), though not in the drawing's own units.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(25, 55));
    EXPECT_EQ(host.pressed.size(), 2u);
    EXPECT_EQ(host.elsewhere, (std::vector<QPointF>{QPointF(50, 110)}));

    // The tip of what the pointer rests on as shown.
    QHelpEvent help(QEvent::ToolTip, QPoint(75, 25), host.mapToGlobal(QPoint(75, 25)));
    QApplication::sendEvent(&host, &help);
    EXPECT_EQ(QToolTip::text(), "İkinci");
    QToolTip::hideText();
}

}  // namespace
}  // namespace pindle
