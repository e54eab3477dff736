/*
 * Plays one arrival effect at a time in an overlay and tells the caller when to go on. play
 * settles the mode and starts run as a task; run awaits choose, which picks the effect from the
 * mode and from what the capture yields, and present shows the overlay, completes at the effect's
 * bang and closes it at the end. These scripts share one Run holding the caller's completion,
 * which is emptied as it is called, so a later path may complete again without effect.
 */
#include "mascot/ArrivalWave.h"

#include <algorithm>

#include <QCoreApplication>
#include <QScreen>

#include "mascot/BandCapture.h"
#include "mascot/WaveLog.h"
#include "mascot/WaveOverlay.h"
#include "platform/DesktopEffects.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenOutputs.h"
#include "settings/Settings.h"
#include "platform/Clock.h"

namespace pindle {

namespace {

constexpr double liveBandHeight = 300;
constexpr double liveBandWidest = 760;
constexpr double lightHeight = 90;
constexpr double stillDuration = 2.4;
constexpr double stillBang = 0.75;
constexpr double glowBelowNotch = 6;
// The longest liveWarp waits, in seconds, for a first picture before it falls back to the light
// effect.
constexpr double firstPictureWait = 0.5;

// Both count in seconds from the showing of the overlay: the completion runs at `bang`, the
// overlay closes at `duration`. A bang of 0 completes at once; any other must not exceed the
// duration, since the difference is slept.
struct Timing {
    double duration;
    double bang;
};

Timing timingOf(OverlayArrivalWave::Effect effect) {
    switch (effect) {
        case OverlayArrivalWave::Effect::liveWarp:
            return {liveWarpDuration, liveWarpBang};
        case OverlayArrivalWave::Effect::light:
            return {lightWaveDuration, 0};
        case OverlayArrivalWave::Effect::stillWarp:
            return {stillDuration, stillBang};
        case OverlayArrivalWave::Effect::glass:
            return {glassWaveDuration, 0};
    }
    return {0, 0};
}

// The overlay's frame for an effect on a screen of global frame `screen` (points, y down).
QRect frameOf(OverlayArrivalWave::Effect effect, const QRect& screen) {
    const int band = static_cast<int>(std::min<double>(screen.width(), liveBandWidest));
    switch (effect) {
        case OverlayArrivalWave::Effect::liveWarp:
            // QRect's center rounds down for even widths, hence the + 1: on a screen from 0 to
            // 1919 it gives 959, so the band starts at 960 - 380 = 580 and leaves 580 points on
            // either side.
            return QRect(screen.center().x() + 1 - band / 2, screen.top(), band,
                         static_cast<int>(liveBandHeight));
        case OverlayArrivalWave::Effect::light:
            return QRect(screen.left(), screen.top(), screen.width(), static_cast<int>(lightHeight));
        case OverlayArrivalWave::Effect::stillWarp:
        case OverlayArrivalWave::Effect::glass:
            return screen;
    }
    return screen;
}

// The view of an effect in an overlay of `size`.
WaveView viewOf(OverlayArrivalWave::Effect effect, QSizeF size, QColor tint, double notchHeight,
                const QImage& still) {
    // Positions are in the overlay's own coordinates. With a notch 32 high the effect starts from
    // y 16, the notch's middle, and the still warp's second point lies at 32 + 6 = 38.
    const QPointF origin(size.width() / 2, notchHeight / 2);
    switch (effect) {
        case OverlayArrivalWave::Effect::liveWarp:
            return LiveWarp{size, origin, tint};
        case OverlayArrivalWave::Effect::light:
            return LightWave{size, notchHeight, tint};
        case OverlayArrivalWave::Effect::stillWarp:
            return WarpWave{still,        size, origin, QPointF(size.width() / 2, notchHeight + glowBelowNotch),
                            tint,         stillDuration, stillBang, false};
        case OverlayArrivalWave::Effect::glass:
            return GlassWave{size, origin, tint};
    }
    return GlassWave{size, origin, tint};
}

}  // namespace

OverlayArrivalWave::OverlayArrivalWave(Settings& settings, Clock& clock,
                                       std::shared_ptr<ScreenCapture> capture,
                                       WaveSurroundings surroundings, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(clock),
      capture_(std::move(capture)),
      surroundings_(std::move(surroundings)) {}

OverlayArrivalWave::~OverlayArrivalWave() {
    // Cancelled first, so that no script resumes while the overlays and members it uses are going
    // away.
    task_.cancel();
    for (const QPointer<WaveOverlay>& overlay : overlays_)
        if (overlay) delete overlay.data();
    // No path drops a caller's completion, quitting included.
    if (current_) complete(*current_);
}

void OverlayArrivalWave::play(QScreen* screen, QWidget* panel, QColor tint,
                              std::optional<std::string> mode, double notchHeight,
                              std::function<void()> completion) {
    // The stored text as it is: an unknown one plays like "auto" but is logged as written.
    const QVariant stored = settings_.object(settingSpec(SettingKey::arrivalWave).name);
    const std::string resolved = mode                                      ? *mode
                                 : stored.typeId() == QMetaType::QString ? stored.toString().toStdString()
                                                                         : std::string("auto");
    // A wave already playing is left alone and the new caller is answered at once. An explicit
    // mode plays even under Reduce Motion, but not without compositing; a function that was not
    // supplied blocks nothing.
    const bool skip = running_ || resolved == "off" || !screen ||
                      (!mode && surroundings_.reduceMotion && surroundings_.reduceMotion()) ||
                      // Translucent effects without a compositor would paint the screen black.
                      (surroundings_.compositing && !surroundings_.compositing());
    if (skip) {
        if (completion) completion();
        return;
    }
    running_ = true;
    current_ = std::make_shared<Run>(Run{resolved, screen, panel, tint, notchHeight, std::move(completion)});
    task_ = Task(clock_, run(current_));
    task_.start();
}

void OverlayArrivalWave::complete(Run& request) {
    if (!request.completion) return;
    const std::function<void()> completion = std::move(request.completion);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared by hand, and
    // before the call: a completion that leads back here then finds nothing to run twice.
    request.completion = nullptr;
    completion();
}

// The request is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle after the first wait.
Script OverlayArrivalWave::run(std::shared_ptr<Run> request) {
    co_await choose(request);
    // Whatever happened on the way, the caller goes on and the next wave may play.
    complete(*request);
    // Cleared only after the completion has run, so a completion that calls play again shows no
    // second wave and is answered at once.
    running_ = false;
    current_.reset();
}

Script OverlayArrivalWave::choose(std::shared_ptr<Run> request) {
    const bool permitted = capture_->permitted();
    if (request->mode == "notch") {
        if (permitted && surroundings_.canWarp)
            co_await liveWarp(request);
        else
            co_await present(request, Effect::light, nullptr, nullptr);
        co_return;
    }
    if (request->mode == "light" || request->mode == "glass") {
        co_await present(request, request->mode == "light" ? Effect::light : Effect::glass, nullptr, nullptr);
        co_return;
    }
    // Reached by "auto" and by any unknown mode. The picture stays null when capture is not
    // permitted, the screen is gone or the capture brings nothing, and each of these ends in
    // glass.
    QImage still;
    if (permitted && request->screen) {
        QScreen* screen = request->screen;
        const std::uint32_t display = surroundings_.displayID ? surroundings_.displayID(screen) : 0;
        // Capturing by reference works across the wait, as the locals live in the coroutine's
        // frame until the reply arrives.
        still = co_await answer<QImage>([&](std::function<void(QImage)> reply) {
            captureStill(this, capture_, display, screen->geometry().size(), screen->devicePixelRatio(),
                         std::nullopt, false, false, std::move(reply));
        });
    }
    if (still.isNull()) {
        co_await present(request, Effect::glass, nullptr, nullptr);
        co_return;
    }
    // present would build its overlay without a picture, so this one is made here and handed over.
    WaveOverlay* overlay = overlayFor(*request, Effect::stillWarp, still);
    co_await present(request, Effect::stillWarp, overlay, nullptr);
}

Script OverlayArrivalWave::liveWarp(std::shared_ptr<Run> request) {
    QScreen* screen = request->screen;
    if (!screen) co_return;
    WaveOverlay* overlay = overlayFor(*request, Effect::liveWarp);
    auto* frames = new BandFrames;
    // Parented to the overlay, so deleting the overlay deletes the frames as well.
    frames->setParent(overlay);
    overlay->setView(std::get<LiveWarp>(overlay->view()), frames);
    auto stream = std::make_shared<BandStream>(capture_);
    QPointer<BandFrames> weak(frames);
    // The picture goes through the application's event loop, so setImage runs on the main thread
    // whichever thread delivers the frame. One still queued when the overlay is deleted finds
    // `weak` empty and is dropped.
    stream->onFrame = [weak](const BandFrame& frame) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, image = frame.image] {
                if (weak) weak->setImage(image);
            },
            Qt::QueuedConnection);
    };
    const QRect screenFrame = screen->geometry();
    const double band = std::min<double>(screenFrame.width(), liveBandWidest);
    const std::uint32_t display = surroundings_.displayID ? surroundings_.displayID(screen) : 0;
    const bool started = co_await answer<bool>([&](std::function<void(bool)> reply) {
        // The band is given relative to the screen, not globally: at a width of 1920 it starts at
        // (1920 - 760) / 2 = 580, matching the place frameOf gives the overlay.
        stream->start(display, static_cast<std::uint32_t>(overlay->windowID()), screen->devicePixelRatio(),
                      QRectF((screenFrame.width() - band) / 2, 0, band, liveBandHeight), std::move(reply));
    });
    bool arrived = false;
    // `arrived` stays false if no picture comes in time. The overlay is presented only after this,
    // so no empty band is shown.
    if (started) co_await frames->awaitImage(clock_, firstPictureWait, &arrived);
    if (!started || !arrived) {
        co_await answer<bool>([&](std::function<void(bool)> reply) {
            stream->stop([reply = std::move(reply)] { reply(true); });
        });
        // Deleted directly, as it was never presented nor entered in overlays_; the stream has
        // answered its stop by now.
        delete overlay;
        co_await present(request, Effect::light, nullptr, nullptr);
        co_return;
    }
    co_await present(request, Effect::liveWarp, overlay, stream);
}

// The caller takes charge of the overlay: present closes it, or liveWarp deletes it when falling
// back. A screen that has gone yields an empty frame.
WaveOverlay* OverlayArrivalWave::overlayFor(const Run& request, Effect effect, const QImage& still) {
    const QRect frame = frameOf(effect, request.screen ? request.screen->geometry() : QRect());
    auto* overlay = new WaveOverlay(request.screen, frame, clock_);
    overlay->setView(viewOf(effect, frame.size(), request.tint, request.notchHeight, still));
    return overlay;
}

Script OverlayArrivalWave::present(std::shared_ptr<Run> request, Effect effect, WaveOverlay* overlay,
                                   std::shared_ptr<BandStream> stream) {
    const Timing timing = timingOf(effect);
    const QRect frame =
        overlay ? overlay->geometry() : frameOf(effect, request->screen ? request->screen->geometry() : QRect());
    waveLog(waveLogLine(request->mode, capture_->permitted(), frame.size(), timing.duration), clock_.now());
    if (!overlay) overlay = overlayFor(*request, effect);
    overlay->present(request->panel);
    // Entered here so that the destructor can delete an overlay whose effect is cut short.
    overlays_.emplace_back(overlay);
    shown_.push_back({effect, frame, timing.duration, timing.bang});
    emit presented(overlay);

    // The still warp completes after 0.75 s and stays for the remaining 2.4 - 0.75 = 1.65 s, so
    // the caller's work overlaps the end of the effect.
    if (timing.bang > 0) {
        co_await sleep(timing.bang);
        complete(*request);
        co_await sleep(timing.duration - timing.bang);
    } else {
        complete(*request);
        co_await sleep(timing.duration);
    }

    overlay->finish();
    std::erase_if(overlays_, [overlay](const QPointer<WaveOverlay>& o) { return o.data() == overlay || !o; });
    overlay->deleteLater();
    // Only the live warp has a stream; it keeps running until the overlay has finished, and the
    // shared pointer keeps it alive up to its answer.
    if (stream)
        co_await answer<bool>([&](std::function<void(bool)> reply) {
            stream->stop([reply = std::move(reply)] { reply(true); });
        });
    // Sent while running_ is still set, so a listener that calls play directly from here gets its
    // completion but no effect.
    emit finished();
}

WaveSurroundings standardWaveSurroundings() {
    WaveSurroundings surroundings;
    const std::shared_ptr<DesktopEffects> desktop = systemDesktopEffects();
    surroundings.reduceMotion = [desktop] { return desktop->reduceMotion(); };
    surroundings.compositing = [desktop] { return desktop->compositing(); };
    surroundings.displayID = [](QScreen* screen) -> std::uint32_t {
        if (!screen) return 0;
        const auto ids = ScreenOutputs::byName();
        // Matches the screen to its output by name; a name that is not in the list gives 0, the
        // same as no screen.
        const auto found = ids.find(screen->name().toStdString());
        return found == ids.end() ? 0 : found->second;
    };
    return surroundings;
}

}  // namespace pindle
