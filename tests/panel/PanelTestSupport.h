#pragma once
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/ContentPiece.h"
#include "platform/DesktopEffects.h"

namespace pindle::test {

// Runs the event loop until `done` or `ms` milliseconds have passed; whether it got done.
bool runUntil(const std::function<bool()>& done, int ms);

// A parameterised case's name as gtest accepts it: letters and digits, the rest '_'.
std::string caseName(std::string text);

// Claude Code and Codex installed in the test's home, found by the provider table.
void installClaudeAndCodex();

// Creates the process's QApplication once, on the platform named by QT_QPA_PLATFORM
// (offscreen unless a test set another before).
void ensureWidgetApp();

// Whether two pieces of content draw, hit, scroll, swipe and animate the same.
bool samePiece(const ContentPiece& a, const ContentPiece& b);
// The layers painted at scale `scale` onto a transparent picture of `size` units.
QImage painted(const std::vector<Layer>& layers, QSizeF size, double scale = 1.4);

// The areas a widget is asked to paint, in the order asked.
class PaintLog final : public QObject {
public:
    explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// The desktop as a test sets it up.
class FakeDesktopEffects final : public DesktopEffects {
public:
    bool reduceMotion() const override { return motionReduced; }
    bool compositing() const override { return composited; }
    bool blursBehind() const override { return blurs; }
    void setBlurBehind(unsigned long window, const QRegion& region) override {
        blurRequests.emplace_back(window, region);
    }
    QImage capture(QScreen&, const QRect& area) override {
        captures.push_back(area);
        return picture.isNull() ? QImage() : picture.copy(QRect(QPoint(0, 0), area.size()));
    }

    bool motionReduced = false;
    bool composited = false;
    bool blurs = false;
    QImage picture;
    std::vector<QRect> captures;
    std::vector<std::pair<unsigned long, QRegion>> blurRequests;
};

}  // namespace pindle::test
