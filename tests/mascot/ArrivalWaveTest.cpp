// The arrival wave's choice of effect, its timeline and climax, its log, and the band capture's
// rule that the app's own windows stay out of every picture, on a capture layer of the test's
// own and the manual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <atomic>
#include <regex>
#include <stdexcept>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "RivirOzid/Places.h"
#include "mascot/ArrivalWave.h"
#include "mascot/BandCapture.h"
#include "mascot/WaveLog.h"
#include "mascot/WaveOverlay.h"
#include "ui/FrameDriver.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using Effect = OverlayArrivalWave::Effect;

// GoogleTest runs an environment's SetUp before the first test, so the widget application exists
// by the time a test asks for a screen or creates an overlay.
class WidgetApp : public ::testing::Environment {
public:
    void SetUp() override { test::ensureWidgetApp(); }
};
// Registered while the program's globals are set up, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, hence the bare new.
const auto* widgetApp = ::testing::AddGlobalTestEnvironment(new WidgetApp);

constexpr std::uint32_t display = 7;
constexpr std::int32_t someoneElse = 1;
// applicationPid() is static and needs no application object, so it can be used here before the
// widget application is created.
const std::int32_t self = static_cast<std::int32_t>(QCoreApplication::applicationPid());

// Runs the event loop until `done`, at most `ms` milliseconds of real time.
bool spin(const std::function<bool()>& done, int ms = 3000) { return test::runUntil(done, ms); }

// A capture layer that lists one display and the windows a test gives it, and answers every
// picture with `picture`. Its listing may be held back until the test has seen what it needs.
class FakeCapture final : public ScreenCapture {
public:
    bool permitted() const override { return allowed; }
    // Waiting on the condition gives up the lock, so the test can still call seen() or release()
    // while a listing is held back. A listing that throws is not counted and leaves
    // lastOnScreenOnly as it was.
    std::optional<CaptureContent> content(bool onScreenOnly) override {
        std::unique_lock lock(mutex_);
        held_.wait(lock, [this] { return !holding_; });
        if (throwing) throw std::runtime_error("capture service gone");
        ++listings;
        lastOnScreenOnly = onScreenOnly;
        CaptureContent content;
        content.displays = {{display, QRect(0, 0, 1600, 1000)}};
        content.windows = windows;
        return content;
    }
    QImage grab(const CaptureRequest& request) override {
        std::lock_guard lock(mutex_);
        // The request is noted before the picture can fail, so seen() counts attempts and not
        // successes. Tests rely on this to show that a stream keeps asking although its pictures
        // throw.
        requests.push_back(request);
        if (throwing) throw std::runtime_error("capture service gone");
        // Zero answers with a null image, a positive number counts down to that, and a negative
        // one never runs out.
        if (grabsLeft == 0) return {};
        if (grabsLeft > 0) --grabsLeft;
        return picture;
    }
    // To be called before the wave or stream starts, because a listing that has already been
    // answered cannot be held back.
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // The new windows are put in place under the lock before the hold is lifted, so the waiting
    // listing answers with them and not with the old ones.
    void release(std::vector<CaptureWindow> listed) {
        {
            std::lock_guard lock(mutex_);
            windows = std::move(listed);
            holding_ = false;
        }
        held_.notify_all();
    }
    // Returns a copy, since the capture's background work may add requests while the test walks
    // through the list.
    std::vector<CaptureRequest> seen() {
        std::lock_guard lock(mutex_);
        return requests;
    }

    bool allowed = true;
    QImage picture;
    int grabsLeft = -1;  // -1: every grab gives the picture
    std::vector<CaptureWindow> windows;
    std::vector<CaptureRequest> requests;
    int listings = 0;
    bool lastOnScreenOnly = false;
    // Every listing and picture throws.
    std::atomic<bool> throwing = false;

private:
    std::mutex mutex_;
    std::condition_variable held_;
    bool holding_ = false;
};

QImage pictureOf(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 90, 160));
    return image;
}

// --- The capture's rules ------------------------------------------------------------------

TEST(BandCapture, LeavesOutTheOverlayAndEveryWindowOfTheAppAndOnlyRunsWhenTheOverlayIsListed) {
    CaptureContent content;
    content.displays = {{display, QRect(0, 0, 3024, 1964)}, {9, QRect(3024, 0, 1920, 1080)}};
    // The list mixes two windows of the app, two of another process and one without a known
    // process. The ids left out are expected in the order of this list.
    content.windows = {{11, someoneElse}, {12, self}, {13, std::nullopt}, {14, self}, {15, someoneElse}};
    struct Case {
        const char* what;
        std::uint32_t display;
        std::uint32_t overlay;
        // Empty where no request may be made at all: without the overlay or the display in the
        // listing, nothing could be captured by the rules.
        std::optional<std::vector<std::uint32_t>> excluded;
    };
    const Case cases[] = {
        {"the overlay is someone else's window id", display, 15, std::vector<std::uint32_t>{12, 14, 15}},
        {"the overlay is one of ours", display, 14, std::vector<std::uint32_t>{12, 14}},
        {"a window without a process is left out only by its id", display, 13,
         std::vector<std::uint32_t>{12, 13, 14}},
        {"an overlay not listed", display, 99, std::nullopt},
        {"a display not listed", 0, 14, std::nullopt},
    };
    for (const Case& c : cases) {
        // The band is given in points and the scale is 2, so x 376 becomes 752, the width 760
        // becomes 1520 and the height 300 becomes 600. Source and output have the same size, so
        // the picture is not resized.
        const auto request = bandRequest(content, c.display, c.overlay, self, 2, QRectF(376, 0, 760, 300));
        ASSERT_EQ(request.has_value(), c.excluded.has_value()) << c.what;
        if (!request) continue;
        EXPECT_EQ(request->excluded, *c.excluded) << c.what;
        EXPECT_EQ(request->display, display);
        EXPECT_EQ(request->source, QRect(752, 0, 1520, 600));
        EXPECT_EQ(request->output, QSize(1520, 600));
    }
}

TEST(BandCapture, AStillPictureIsTheWholeScreenAtItsScaleOrOnePixelAPoint) {
    CaptureContent content;
    content.displays = {{display, QRect(0, 0, 3024, 1964)}};
    content.windows = {{11, someoneElse}, {12, self}};
    const QSizeF screen(1512, 982);
    const CaptureRequest points = stillRequest(content, display, screen, 1, std::nullopt, false, self);
    EXPECT_EQ(points.output, QSize(1512, 982));
    // No part was asked for, and an empty source stands for the whole screen. The output size then
    // comes from the screen in points times the scale: 1512 by 982 at 1, and 3024 by 1964 at 2.
    EXPECT_TRUE(points.source.isEmpty());
    EXPECT_EQ(points.excluded, std::vector<std::uint32_t>{12});
    const CaptureRequest backing = stillRequest(content, display, screen, 2, std::nullopt, false, self);
    EXPECT_EQ(backing.output, QSize(3024, 1964));
    // With the app's own windows wanted, nothing is left out. The part is scaled by 2 and the
    // width, 201.4, is cut to 201 whole pixels.
    const CaptureRequest withSelf = stillRequest(content, display, screen, 2, QRectF(10, 20, 100.7, 50), true, self);
    EXPECT_TRUE(withSelf.excluded.empty());
    EXPECT_EQ(withSelf.source, QRect(20, 40, 201, 100));
    EXPECT_EQ(withSelf.output, QSize(201, 100));
}

TEST(BandCapture, TheStreamHandsOverPicturesUntilStoppedAndStopsHarmlesslyTwice) {
    auto capture = std::make_shared<FakeCapture>();
    capture->picture = pictureOf(QSize(1520, 600));
    capture->windows = {{40, self}, {41, someoneElse}};
    BandStream stream(capture);
    bool stopped = false;
    // A stop before any start must answer within the call itself, because there is no background
    // work that could answer later.
    stream.stop([&] { stopped = true; });
    EXPECT_TRUE(stopped);  // never started: at once
    std::atomic<int> frames = 0;
    // Set before the start, so the first picture already finds its receiver. Pictures of another
    // size are not counted, which makes the wait for three frames check the size as well.
    stream.onFrame = [&](const BandFrame& frame) {
        if (frame.image.size() == QSize(1520, 600)) ++frames;
    };
    std::optional<bool> started;
    stream.start(display, 40, 2, QRectF(0, 0, 760, 300), [&](bool ok) { started = ok; });
    ASSERT_TRUE(spin([&] { return started.has_value(); }));
    EXPECT_TRUE(*started);
    EXPECT_TRUE(stream.capturing());
    ASSERT_TRUE(spin([&] { return frames >= 3; }));
    for (const CaptureRequest& request : capture->seen())
        EXPECT_EQ(request.excluded, std::vector<std::uint32_t>{40});
    int stops = 0;
    // Both calls must be answered, although the second comes while the first may still be
    // stopping. A caller waiting on the second would otherwise hang.
    stream.stop([&] { ++stops; });
    stream.stop([&] { ++stops; });
    ASSERT_TRUE(spin([&] { return stops == 2; }));
    EXPECT_FALSE(stream.capturing());
    const int after = frames;
    // The condition never holds, so this simply runs the event loop for 100 ms, time in which a
    // stream still alive would deliver more frames.
    spin([] { return false; }, 100);
    EXPECT_EQ(frames, after);
}

TEST(BandCapture, NoStreamWithoutTheOverlayListedOrAFirstPicture) {
    for (const bool listed : {false, true}) {
        auto capture = std::make_shared<FakeCapture>();
        capture->windows = {{41, someoneElse}};
        if (listed) capture->windows.push_back({40, self});
        capture->picture = pictureOf(QSize(10, 10));
        capture->grabsLeft = 0;  // when listed, the first picture fails
        BandStream stream(capture);
        std::optional<bool> started;
        stream.start(display, 40, 2, QRectF(0, 0, 760, 300), [&](bool ok) { started = ok; });
        ASSERT_TRUE(spin([&] { return started.has_value(); }));
        EXPECT_FALSE(*started) << listed;
        EXPECT_FALSE(stream.capturing());
        // Tells the two failures apart: without the overlay in the listing no picture is even
        // asked for, and with it one is asked for, fails, and ends the start without another try.
        EXPECT_EQ(capture->seen().size(), listed ? 1u : 0u);
    }
}

TEST(BandCapture, ACaptureThatThrowsAnswersNoPictureAndAStreamSkipsItsPictures) {
    auto capture = std::make_shared<FakeCapture>();
    capture->windows = {{40, self}};
    capture->picture = pictureOf(QSize(1520, 600));
    capture->throwing = true;
    BandStream refused(capture);
    std::optional<bool> started;
    // Here it is the listing that throws, in the background. The exception must turn into a plain
    // refusal, since a caller that heard nothing would wait for good.
    refused.start(display, 40, 2, QRectF(0, 0, 760, 300), [&](bool ok) { started = ok; });
    ASSERT_TRUE(spin([&] { return started.has_value(); })) << "the start heard back";
    EXPECT_FALSE(*started);
    // The optional separates no answer yet from an answer with a null picture, which is what a
    // failed capture gives.
    std::optional<QImage> still;
    QObject context;
    captureStill(&context, capture, display, QSizeF(1600, 1000), 1, std::nullopt, false, false,
                 [&](QImage image) { still = std::move(image); });
    ASSERT_TRUE(spin([&] { return still.has_value(); })) << "the still picture heard back";
    EXPECT_TRUE(still->isNull());

    // A stream whose pictures start throwing goes on without them until it is stopped.
    capture->throwing = false;
    BandStream stream(capture);
    std::atomic<int> frames = 0;
    stream.onFrame = [&](const BandFrame&) { ++frames; };
    started.reset();
    stream.start(display, 40, 2, QRectF(0, 0, 760, 300), [&](bool ok) { started = ok; });
    ASSERT_TRUE(spin([&] { return started.has_value() && frames >= 1; }));
    ASSERT_TRUE(*started);
    // Switched while the stream's background work is running, which is why the flag is atomic.
    capture->throwing = true;
    // Three more requests after this point show that the stream outlives its failed pictures. The
    // failing ones are included in the count because the request is recorded before the throw.
    const std::size_t asked = capture->seen().size();
    ASSERT_TRUE(spin([&] { return capture->seen().size() >= asked + 3; })) << "still asking";
    bool stopped = false;
    stream.stop([&] { stopped = true; });
    ASSERT_TRUE(spin([&] { return stopped; }));
}

TEST(BandCapture, WaitingForAPictureLooksEveryFifteenMillisecondsUntilItsTimeIsUp) {
    test::ManualClock clock;
    BandFrames frames;
    bool arrived = false;
    Task waiting(clock, frames.awaitImage(clock, 0.5, &arrived));
    waiting.start();
    // At 0.49 s the half second is not over and the wait goes on. At 0.52 s it has ended, with the
    // flag still false because no picture came.
    clock.advance(0.49);
    EXPECT_TRUE(waiting.running());
    clock.advance(0.03);
    EXPECT_FALSE(waiting.running());
    EXPECT_FALSE(arrived);

    Task again(clock, frames.awaitImage(clock, 0.5, &arrived));
    again.start();
    // The picture is set between two looks, so the wait does not notice it at that moment.
    // Advancing by one full step of 15 ms is sure to include the next look.
    clock.advance(0.1);
    frames.setImage(pictureOf(QSize(4, 4)));
    clock.advance(0.015);
    EXPECT_FALSE(again.running());
    EXPECT_TRUE(arrived);
    // A picture already there: no wait at all.
    arrived = false;
    Task at(clock, frames.awaitImage(clock, 0.5, &arrived));
    // The first look happens inside start(), so the task is done before the clock has moved at
    // all.
    at.start();
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(at.running());
}

// --- The wave -----------------------------------------------------------------------------

class ArrivalWaveTest : public ::testing::Test {
protected:
    ArrivalWaveTest() {
        // Overlays of earlier cases go for good.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Every case of this binary shares the log folder.
        std::filesystem::remove(*Places::waveLog());
        capture->picture = pictureOf(QSize(800, 600));
        // The folder's log is removed before the wave is built, so each case counts its own lines
        // from zero.
        wave = std::make_unique<OverlayArrivalWave>(settings, clock, capture, surroundings());
        watch();
    }
    // The wave's callbacks write to the completion count and the presentation time. Ending it
    // here, while all the fixture's members still exist, keeps them from being reached after their
    // destruction.
    ~ArrivalWaveTest() override { wave.reset(); }

    // Reduced motion and compositing are read through lambdas, so a test can change them between
    // two waves. Any screen is given the id of the display that the fake capture lists, without
    // which no request could be made.
    WaveSurroundings surroundings() {
        WaveSurroundings s;
        s.reduceMotion = [this] { return reduced; };
        s.compositing = [this] { return composited; };
        s.displayID = [](QScreen*) { return display; };
        s.canWarp = true;
        return s;
    }
    // canWarp is handed over as a plain value when the wave is built, so changing it takes a new
    // wave. The signal connection went with the old one and has to be made again.
    void rebuild(bool canWarp) {
        wave.reset();
        WaveSurroundings s = surroundings();
        s.canWarp = canWarp;
        wave = std::make_unique<OverlayArrivalWave>(settings, clock, capture, s);
        watch();
    }
    void watch() {
        QObject::connect(wave.get(), &OverlayArrivalWave::presented, wave.get(),
                         [this](WaveOverlay*) { presentedAt = clock.now(); });
    }
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }
    QRect screenFrame() const { return screen()->geometry(); }
    // Without a mode the stored setting decides. The time of the callback is measured from the
    // moment the overlay was presented, and it is 0 when nothing has been presented yet.
    void play(std::optional<std::string> mode = std::nullopt) {
        wave->play(screen(), nullptr, QColor(255, 120, 0), std::move(mode), 32, [this] {
            ++completions;
            completedAt = clock.now() - presentedAt.value_or(clock.now());
        });
    }
    // Lets the capture's background work answer, then the effect start.
    void untilShown() { ASSERT_TRUE(spin([&] { return !wave->shown().empty(); })); }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::ifstream in(*Places::waveLog());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The overlay of a live warp waiting for its capture to start.
    WaveOverlay* pendingOverlay() {
        // Such an overlay is in no list the test can ask for, so it is recognised among the
        // top-level widgets: still hidden and with a BandFrames child. Overlays left over from
        // earlier cases could match too, which is why the constructor flushes deferred deletions.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* overlay = qobject_cast<WaveOverlay*>(w); overlay && !overlay->isVisible() &&
                                                               overlay->findChild<BandFrames*>())
                return overlay;
        return nullptr;
    }
    // Lets the band's first picture land, and the wave look for it.
    void untilFirstPicture(WaveOverlay* overlay) {
        // Two kinds of time are involved. The picture arrives in real time from the background,
        // while the wave looks for it on the manual clock, so the clock must be moved by one 15 ms
        // step after the picture is there.
        auto* frames = overlay->findChild<BandFrames*>();
        ASSERT_TRUE(spin([&] { return !frames->image().isNull(); }));
        clock.advance(0.015);
    }

    test::TempDir home;
    test::ManualClock clock;
    Settings settings{home / "settings.json"};
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    bool reduced = false;
    bool composited = true;
    std::unique_ptr<OverlayArrivalWave> wave;
    int completions = 0;
    std::optional<Date> presentedAt;
    double completedAt = -1;
};

TEST_F(ArrivalWaveTest, TheStillWarpCallsBackAtItsClimaxAndGoesAfterTwoPointFourSeconds) {
    play();
    // The wave counts as running from the call on, before its still picture has come back and
    // anything is visible.
    EXPECT_TRUE(wave->running());
    untilShown();
    ASSERT_EQ(wave->shown().back().effect, Effect::stillWarp);
    // The still picture came first, of the whole screen without the app's windows.
    EXPECT_TRUE(capture->lastOnScreenOnly);
    ASSERT_EQ(wave->overlays().size(), 1u);
    WaveOverlay* overlay = wave->overlays().front();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), screenFrame());
    EXPECT_TRUE(std::holds_alternative<WarpWave>(overlay->view()));

    // The climax is due 0.75 s after the overlay is shown, so the checks at 0.74 s and 0.76 s
    // enclose it. The recorded time confirms that the callback came at the climax and not at the
    // check.
    clock.advance(0.74);
    EXPECT_EQ(completions, 0);
    clock.advance(0.02);
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(completedAt, 0.75, 1e-9);
    // A second wave meanwhile is skipped: its caller goes on at once, nothing else shows.
    int second = 0;
    // A skipped caller must still be called, since whatever it planned to do after the wave would
    // otherwise not happen.
    wave->play(screen(), nullptr, Qt::red, std::nullopt, 32, [&] { ++second; });
    EXPECT_EQ(second, 1);
    EXPECT_EQ(wave->shown().size(), 1u);

    // This brings the time to 2.36 s, just short of the 2.4 s the effect lasts. The next step, to
    // 2.46 s, passes the end, and the callback must not come a second time.
    clock.advance(1.6);
    EXPECT_TRUE(wave->running());
    EXPECT_TRUE(overlay->isVisible());
    clock.advance(0.1);
    EXPECT_FALSE(wave->running());
    EXPECT_TRUE(wave->overlays().empty());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(overlay->frames().running());
}

TEST_F(ArrivalWaveTest, TheModeAndWhatCanBeCapturedChooseTheEffect) {
    const QRect s = screenFrame();
    const int band = std::min(s.width(), 760);
    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> argument;
        bool permitted;
        bool stillComes;
        Effect effect;
        QSize frame;
        // Seconds from showing to the climax, when the caller is called back. 0 stands for effects
        // without a climax, which call back as soon as they are shown.
        double bang;
        double duration;
        std::string logged;
    };
    // An argument goes before the stored setting, as the last row shows. The still warp needs both
    // the permission and a picture that arrives; if either is missing, "auto" falls back to glass
    // and "notch" to light.
    const Case cases[] = {
        {"light", {}, true, true, Effect::light, QSize(s.width(), 90), 0, 1.4, "light"},
        {"glass", {}, true, true, Effect::glass, s.size(), 0, 2.4, "glass"},
        {"auto", {}, true, true, Effect::stillWarp, s.size(), 0.75, 2.4, "auto"},
        {{}, {}, true, true, Effect::stillWarp, s.size(), 0.75, 2.4, "auto"},
        {"auto", "sparkle", true, true, Effect::stillWarp, s.size(), 0.75, 2.4, "sparkle"},
        // A stored mode this version does not know plays as "auto" and is logged as stored.
        {"sparkle", {}, true, true, Effect::stillWarp, s.size(), 0.75, 2.4, "sparkle"},
        {"auto", {}, true, false, Effect::glass, s.size(), 0, 2.4, "auto"},
        {"auto", {}, false, true, Effect::glass, s.size(), 0, 2.4, "auto"},
        {"notch", {}, false, true, Effect::light, QSize(s.width(), 90), 0, 1.4, "notch"},
        {"light", "glass", true, true, Effect::glass, s.size(), 0, 2.4, "glass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged + (c.permitted ? " permitted" : " not permitted"));
        if (c.setting)
            settings.set(SettingKey::arrivalWave, QString::fromStdString(*c.setting));
        else
            settings.remove(SettingKey::arrivalWave);
        capture->allowed = c.permitted;
        // 0 makes the still picture come back null, which the wave learns only after asking,
        // unlike a missing permission.
        capture->grabsLeft = c.stillComes ? -1 : 0;
        // The list of shown effects keeps growing over the rows, so each row waits for one entry
        // more than before instead of for a list that is not empty.
        const std::size_t before = wave->shown().size();
        completions = 0;
        play(c.argument);
        ASSERT_TRUE(spin([&] { return wave->shown().size() > before; }));
        const auto& shown = wave->shown().back();
        EXPECT_EQ(shown.effect, c.effect);
        EXPECT_EQ(shown.frame.size(), c.frame);
        EXPECT_EQ(shown.bang, c.bang);
        EXPECT_EQ(shown.duration, c.duration);
        EXPECT_EQ(completions, c.bang > 0 ? 0 : 1);
        // The wave has to be over before the next row, because a wave played while another runs is
        // skipped.
        clock.advance(c.duration + 0.01);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(wave->running());
        const std::string last = logLines().back();
        const std::string expected = "wave mode=" + c.logged + " canWarp=" + (c.permitted ? "true" : "false") +
                                     " frame=" + std::to_string(c.frame.width()) + "x" +
                                     std::to_string(c.frame.height()) +
                                     " duration=" + (c.duration == 1.4 ? "1.4" : "2.4");
        // The time stamp at the front changes with each run. It ends at the first space, so
        // everything after that can be compared exactly.
        EXPECT_EQ(last.substr(last.find(' ') + 1), expected);
        EXPECT_EQ(band, std::min(s.width(), 760));
    }
}

TEST_F(ArrivalWaveTest, TheLiveWarpRunsOnPicturesOfTheBandWithoutItsOwnOverlay) {
    settings.set(SettingKey::arrivalWave, QStringLiteral("notch"));
    capture->picture = pictureOf(QSize(1520, 600));
    // The overlay's window id exists only once play() has created it. Holding the listing back
    // gives the test time to read that id and put it among the listed windows.
    capture->hold();
    play();
    WaveOverlay* overlay = pendingOverlay();
    ASSERT_NE(overlay, nullptr);
    const auto overlayID = static_cast<std::uint32_t>(overlay->windowID());
    // Windows of both kinds are listed: the overlay, another window of the app and one of someone
    // else. The last is the only one allowed to stay in the pictures.
    capture->release({{5, someoneElse}, {overlayID, self}, {6, self}});
    untilFirstPicture(overlay);
    untilShown();
    const auto& shown = wave->shown().back();
    EXPECT_EQ(shown.effect, Effect::liveWarp);
    const int band = std::min(screenFrame().width(), 760);
    // The band is centred on the screen. QRect's center() lands one short of half for an even
    // width, hence the added 1: on a screen 800 wide it gives 399, so 400 - 380 places the band at
    // 20, with 20 left on the other side.
    EXPECT_EQ(shown.frame, QRect(screenFrame().center().x() + 1 - band / 2, screenFrame().top(), band, 300));
    EXPECT_EQ(shown.duration, 1.3);
    for (const CaptureRequest& request : capture->seen())
        EXPECT_EQ(request.excluded, (std::vector<std::uint32_t>{overlayID, 6}));
    EXPECT_EQ(overlay->frames().running(), true);
    // The live warp's climax comes earlier than the still one's, at 0.45 s, and the checks at 0.44
    // s and 0.46 s enclose it.
    clock.advance(0.44);
    EXPECT_EQ(completions, 0);
    clock.advance(0.02);
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(completedAt, 0.45, 0.016);
    clock.advance(0.9);
    // The stream stops in the background before the wave is over.
    ASSERT_TRUE(spin([&] { return !wave->running(); }));
    // Once the wave reports that it is over, the capture must have stopped too, so the number of
    // requests may not grow during a further 100 ms of real time.
    const std::size_t grabs = capture->seen().size();
    spin([] { return false; }, 100);
    EXPECT_EQ(capture->seen().size(), grabs);
}

TEST_F(ArrivalWaveTest, TheLiveWarpFallsBackToLightWhenTheBandCannotBeHad) {
    struct Case {
        const char* what;
        bool listOverlay;
        bool canWarp;
        bool firstPictureFails;
    };
    for (const Case& c : {Case{"overlay not listed", false, true, false}, Case{"no warp", true, false, false},
                          Case{"the first picture fails", true, true, true}}) {
        SCOPED_TRACE(c.what);
        // A new wave for each row, because whether warping is possible is settled when the wave is
        // built.
        rebuild(c.canWarp);
        settings.set(SettingKey::arrivalWave, QStringLiteral("notch"));
        capture->hold();
        // Matters for the row that lists the overlay and can warp: the first picture is then asked
        // for and fails. In the other two the live capture is given up before that.
        capture->grabsLeft = c.firstPictureFails ? 0 : -1;
        const std::size_t before = wave->shown().size();
        play();
        if (WaveOverlay* overlay = pendingOverlay()) {
            std::vector<CaptureWindow> listed = {{5, someoneElse}};
            if (c.listOverlay) listed.push_back({static_cast<std::uint32_t>(overlay->windowID()), self});
            capture->release(listed);
        } else {
            // When warping is impossible there is no waiting overlay. The hold is lifted all the
            // same, so that no listing stays blocked in the background.
            capture->release({});
        }
        ASSERT_TRUE(spin([&] { return wave->shown().size() > before; }));
        EXPECT_EQ(wave->shown().back().effect, Effect::light);
        EXPECT_EQ(wave->shown().back().frame.height(), 90);
        const std::string last = logLines().back();
        // The log keeps the mode that was asked for, "notch", while the duration of 1.4 s shows
        // that the light effect was played in its place.
        EXPECT_NE(last.find("wave mode=notch "), std::string::npos) << last;
        EXPECT_NE(last.find(" duration=1.4"), std::string::npos) << last;
        clock.advance(1.5);
        EXPECT_FALSE(wave->running());
        EXPECT_EQ(completions, 1);
        completions = 0;
    }
}

TEST_F(ArrivalWaveTest, SkippedWavesCallBackAtOnceAndLogNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> argument;
        std::string setting;
        bool reduceMotion;
        bool compositor;
        bool plays;
    };
    // Reduced motion holds back a wave chosen by the setting, but not one asked for by argument. A
    // missing compositor holds back even that, and "off" works from either place.
    const Case cases[] = {
        {"off", {}, "off", false, true, false},
        {"off asked for", "off", "auto", false, true, false},
        {"reduce motion", {}, "glass", true, true, false},
        {"reduce motion, but asked for", "glass", "auto", true, true, true},
        {"no compositor", "glass", "glass", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.set(SettingKey::arrivalWave, QString::fromStdString(c.setting));
        reduced = c.reduceMotion;
        composited = c.compositor;
        completions = 0;
        const std::size_t before = wave->shown().size();
        play(c.argument);
        // The count is 1 right after the call in all the rows, so the caller cannot tell a skipped
        // wave from a played one by its callback.
        EXPECT_EQ(completions, 1);  // glass calls back at once too
        EXPECT_EQ(wave->running(), c.plays);
        // Longer than the 2.4 s of glass, so the row that plays is finished before the next
        // begins, and a late second callback would show in the count.
        clock.advance(2.5);
        EXPECT_EQ(wave->shown().size(), before + (c.plays ? 1 : 0));
        EXPECT_EQ(completions, 1);
    }
    // One of the five rows plays, and the log was removed before the case began, so exactly one
    // line may be there.
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(ArrivalWaveTest, TheLogGainsALineForEveryEffectWithItsTime) {
    settings.set(SettingKey::arrivalWave, QStringLiteral("glass"));
    ASSERT_FALSE(std::filesystem::exists(*Places::waveLog()));
    for (int i = 0; i < 2; ++i) {
        play();
        // The second wave would be skipped and leave no line if the first were still running, so
        // the clock goes past the 2.4 s of glass each time.
        clock.advance(2.5);
    }
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // The stamp is matched by its shape, date and time to the second with a closing Z, and the
    // frame by digits alone, because both depend on where and when the test runs.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ wave mode=glass canWarp=true frame=\d+x\d+ duration=2\.4)");
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Fractions of the frame size are cut off and not rounded: 1512.9 is written as 1512.
    EXPECT_EQ(waveLogLine("notch", false, QSizeF(1512.9, 90), 1.3), "wave mode=notch canWarp=false frame=1512x90 duration=1.3");
}

}  // namespace
}  // namespace pindle
