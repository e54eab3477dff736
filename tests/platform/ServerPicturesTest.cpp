// Pictures the X server keeps and shows over a window, and the frame loops made of them, on a
// private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>


#include "platform/FrameLoop.h"
#include "platform/ServerPictures.h"
#include "support/Patience.h"
#include "support/PrivateX.h"
#include "support/QtOnX.h"
#include "support/ScreenPixels.h"

namespace pindle {
namespace {

test::PrivateX* x = nullptr;

const auto* environment = ::testing::AddGlobalTestEnvironment(new test::QtOnX(
    [] {
        x = new test::PrivateX(640, 480);
        return x->display();
    },
    [] {
        delete x;
        x = nullptr;
    }));

const QColor blue(20, 40, 200);

// Runs the event loop until `done` holds or `ms` pass; whether it held.
bool runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    const int limit = test::patientMs(ms);
    while (!done() && timer.elapsed() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A window that draws itself blue and keeps where it was pressed.
class BlueWindow : public QWidget {
public:
    BlueWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setGeometry(100, 100, 200, 100);
        show();
    }
    std::vector<QPoint> presses;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), blue); }
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
};

// The colour the server shows at a point of the window.
QColor shown(const QWidget& window, QPoint at) {
    const QImage pixel = test::screenImage(x->display(), QRect(window.geometry().topLeft() + at, QSize(1, 1)));
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
}

bool shows(const QWidget& window, QPoint at, const QColor& colour) {
    return runUntil([&] { return shown(window, at) == colour; }, 3000);
}

QImage filled(QSize size, const QColor& colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

bool haveServer() { return x && !x->display().empty(); }

TEST(ServerPicturesTest, ShowsKeptPicturesOverTheWindowAndLetsThePointerThrough) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    BlueWindow window;
    ASSERT_TRUE(shows(window, {5, 5}, blue));
    auto pictures = ServerPictures::create(window.windowHandle());
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->format() == QImage::Format_RGB32 ||
                pictures->format() == QImage::Format_ARGB32_Premultiplied);

    const QRect area(20, 10, 40, 30);
    ASSERT_TRUE(pictures->cover(area));
    int draws = 0;
    const auto paint = [&draws, &area](QColor colour) {
        return [&draws, &area, colour] {
            ++draws;
            return filled(area.size(), colour);
        };
    };
    ASSERT_TRUE(pictures->show("red", paint(Qt::red)));
    EXPECT_TRUE(shows(window, {30, 20}, Qt::red));
    EXPECT_EQ(shown(window, {10, 5}), blue);  // beside the area
    EXPECT_EQ(shown(window, {70, 20}), blue);
    ASSERT_TRUE(pictures->show("green", paint(Qt::green)));
    EXPECT_TRUE(shows(window, {59, 39}, Qt::green));
    // A kept picture is shown again without being drawn again.
    ASSERT_TRUE(pictures->show("red", paint(Qt::yellow)));
    EXPECT_TRUE(shows(window, {30, 20}, Qt::red));
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(pictures->kept(), 2);

    // Drawn the same again: all stay; drawn otherwise: the rest are dropped.
    pictures->recheck(paint(Qt::red));
    EXPECT_EQ(pictures->kept(), 2);
    pictures->recheck(paint(Qt::yellow));
    EXPECT_EQ(pictures->kept(), 1);
    EXPECT_TRUE(shows(window, {30, 20}, Qt::yellow));

    // The pointer goes through to the window.
    x->moveTo(window.x() + 30, window.y() + 20);
    x->click();
    ASSERT_TRUE(runUntil([&] { return !window.presses.empty(); }, 3000));
    EXPECT_EQ(window.presses.front(), QPoint(30, 20));

    // A picture of another size is refused; so is an area no request can carry.
    EXPECT_FALSE(pictures->show("small", [] { return filled({4, 4}, Qt::white); }));
    EXPECT_FALSE(pictures->cover(QRect(0, 0, 9000, 9000)));
    EXPECT_FALSE(pictures->covering());

    // Given back, the window's own drawing shows there again.
    ASSERT_TRUE(pictures->cover(area));
    ASSERT_TRUE(pictures->show("red", paint(Qt::red)));
    EXPECT_TRUE(shows(window, {30, 20}, Qt::red));
    pictures->uncover();
    EXPECT_FALSE(pictures->covering());
    EXPECT_EQ(pictures->kept(), 0);
    EXPECT_TRUE(shows(window, {30, 20}, blue));
}

TEST(FrameLoopTest, TheFrameDueAtATime) {
    struct Case {
        double elapsed;
        int frames;
        double period;
        int frame;
    };
    const Case cases[] = {
        {0, 36, 1.2, 0},      {0.034, 36, 1.2, 1}, {1.19, 36, 1.2, 35}, {1.2, 36, 1.2, 0},
        {2.5, 36, 1.2, 3},    {-1, 36, 1.2, 0},    {0.5, 1, 1.2, 0},    {0.5, 0, 1.2, 0},
        {0.5, 36, 0, 0},      {4.7, 144, 4.8, 141},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameLoop::frameAt(c.elapsed, c.frames, c.period), c.frame)
            << c.elapsed << " s, " << c.frames << " frames in " << c.period << " s";
}

TEST(FrameLoopTest, PlaysRoundAndRoundDrawingEachFrameOnceThenHandsTheServerWholeRounds) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    BlueWindow window;
    ASSERT_TRUE(shows(window, {5, 5}, blue));
    auto loop = FrameLoop::create(window.windowHandle());
    ASSERT_TRUE(loop);
    const QRect area(50, 20, 20, 20);
    std::vector<QColor> colours{Qt::red, Qt::green, Qt::yellow, Qt::white};
    std::vector<int> drawn(colours.size());
    ASSERT_TRUE(loop->play(area, 4, 0.4, 0.25, [&](int i) {
        ++drawn[static_cast<std::size_t>(i)];
        return filled(area.size(), colours[static_cast<std::size_t>(i)]);
    }));
    // The loop starts where it stands: a quarter of a second into it, the third frame.
    EXPECT_EQ(drawn, (std::vector<int>{0, 0, 1, 0}));
    const auto seenWithin = [&](int ms) {
        std::set<QRgb> seen;
        runUntil(
            [&] {
                const QColor now = shown(window, {55, 25});
                if (std::find(colours.begin(), colours.end(), now) != colours.end()) seen.insert(now.rgb());
                return seen.size() == colours.size();
            },
            ms);
        return seen.size();
    };
    EXPECT_EQ(seenWithin(3000), 4u);
    EXPECT_EQ(loop->framesKept(), 4);
    // Every frame kept, the server is handed the next rounds and shows them by itself.
    ASSERT_TRUE(runUntil([&] { return loop->queued(); }, 2000));
    EXPECT_EQ(seenWithin(3000), 4u);
    EXPECT_EQ(drawn, (std::vector<int>{1, 1, 1, 1}));

    // The window's drawing under it changed: the frames handed over are taken back and drawn anew.
    colours = {Qt::cyan, Qt::magenta, Qt::darkGreen, Qt::gray};
    loop->recheck();
    EXPECT_FALSE(loop->queued());
    EXPECT_EQ(seenWithin(3000), 4u);

    loop->stop();
    EXPECT_FALSE(loop->playing());
    EXPECT_TRUE(shows(window, {55, 25}, blue));
}

}  // namespace
}  // namespace pindle
