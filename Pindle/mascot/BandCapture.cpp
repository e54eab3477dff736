/*
 * Builds capture requests from a listing of displays and windows, and carries them out off the
 * main thread, either once for a still or over and over for a live band. The two request builders
 * depend only on their arguments; start() and captureStill() fetch the listing on a worker, build
 * the request there and grab with it. A running band is a Loop shared by its BandStream and the
 * capture thread, which runs until `stopping` is set and must then be joined. Its pictures leave
 * through onFrame on that thread, while BandFrames keeps the latest picture it is given and
 * announces it.
 */
#include "mascot/BandCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/OffMainThread.h"

namespace pindle {

namespace {

constexpr double imagePoll = 0.015;

std::int32_t ownPid() { return static_cast<std::int32_t>(QCoreApplication::applicationPid()); }

bool listed(const CaptureContent& content, std::uint32_t display) {
    return std::any_of(content.displays.begin(), content.displays.end(),
                       [display](const CaptureDisplay& d) { return d.id == display; });
}

// Clamping before the cast keeps it within an int, and NaN or infinity becomes 0: 99.9 gives 99,
// -3 gives 0.
int truncated(double value) {
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, 0.0, 1e6)) : 0;
}

QRect inPixels(const QRectF& points, double scale) {
    return QRect(truncated(points.x() * scale), truncated(points.y() * scale),
                 truncated(points.width() * scale), truncated(points.height() * scale));
}

}  // namespace

void BandFrames::setImage(QImage image) {
    image_ = std::move(image);
    emit imageChanged();
}

// A picture already held ends the wait at once, even one from an earlier capture. `clock` and
// `arrived` are used again after each sleep, so both must outlive the script.
Script BandFrames::awaitImage(Clock& clock, double timeout, bool* arrived) {
    const Date deadline = clock.now() + timeout;
    while (image_.isNull() && clock.now() < deadline) co_await sleep(imagePoll);
    *arrived = !image_.isNull();
}

std::optional<CaptureRequest> bandRequest(const CaptureContent& content, std::uint32_t display,
                                          std::uint32_t excluding, std::int32_t self, double scale,
                                          const QRectF& rect) {
    if (!listed(content, display)) return std::nullopt;
    CaptureRequest request;
    request.display = display;
    bool overlayListed = false;
    for (const CaptureWindow& window : content.windows) {
        const bool isOverlay = window.id == excluding;
        overlayListed = overlayListed || isOverlay;
        // One test for both reasons, so an overlay that is also the app's own window is listed
        // once.
        if (isOverlay || window.pid == self) request.excluded.push_back(window.id);
    }
    if (!overlayListed) return std::nullopt;
    request.source = inPixels(rect, scale);
    // The same products as the source's width and height, so the band is not rescaled: 200 points
    // at scale 2 are 400 pixels in both.
    request.output = QSize(truncated(scale * rect.width()), truncated(scale * rect.height()));
    return request;
}

CaptureRequest stillRequest(const CaptureContent& content, std::uint32_t display, QSizeF screen,
                            double scale, const std::optional<QRectF>& rect, bool includeSelf,
                            std::int32_t self) {
    CaptureRequest request;
    request.display = display;
    if (!includeSelf)
        for (const CaptureWindow& window : content.windows)
            if (window.pid == self) request.excluded.push_back(window.id);
    const QSizeF size = rect ? rect->size() : screen;
    // Without a rect the source keeps its default and only the output size is set, from the whole
    // screen.
    if (rect) request.source = inPixels(*rect, scale);
    request.output = QSize(truncated(scale * size.width()), truncated(scale * size.height()));
    return request;
}

BandStream::BandStream(std::shared_ptr<ScreenCapture> capture, QObject* parent)
    : QObject(parent), capture_(std::move(capture)) {}

BandStream::~BandStream() {
    if (!loop_) return;
    // Must come before the join, which would otherwise never return. The join waits out a grab or
    // onFrame call in progress.
    loop_->stopping = true;
    if (loop_->thread.joinable()) loop_->thread.join();
}

void BandStream::start(std::uint32_t display, std::uint32_t excluding, double scale, QRectF rect,
                       std::function<void(bool)> done) {
    struct Started {
        std::optional<CaptureRequest> request;
        QImage first;
    };
    const std::int32_t self = ownPid();
    offMainThread(
        this,
        [capture = capture_, display, excluding, self, scale, rect] {
            Started started;
            const std::optional<CaptureContent> content = capture->content(false);
            if (!content) return started;
            started.request = bandRequest(*content, display, excluding, self, scale, rect);
            // The first picture shows the capture works at all.
            if (started.request) started.first = capture->grab(*started.request);
            // Folds a failed grab into the missing request, leaving the reply a single thing to
            // test.
            if (started.first.isNull()) started.request.reset();
            return started;
        },
        [done = std::move(done)](BandStream& stream, Started started) {
            // Checked only now because two starts may overlap: the later reply gets false and the
            // earlier loop runs on.
            if (!started.request || stream.loop_) {
                done(false);
                return;
            }
            auto loop = std::make_shared<Loop>();
            stream.loop_ = loop;
            // The thread holds the loop, the capture and a copy of onFrame, but no pointer to the
            // stream.
            loop->thread = std::thread([loop, capture = stream.capture_, deliver = stream.onFrame,
                                        request = *started.request, first = started.first] {
                using Steady = std::chrono::steady_clock;
                const auto interval = std::chrono::duration_cast<Steady::duration>(
                    std::chrono::duration<double>(frameInterval));
                if (deliver) deliver({first});
                auto next = Steady::now();
                while (!loop->stopping) {
                    // A late loop starts again from now instead of catching up in a burst. With
                    // about 16.7 ms between pictures, a 10 ms grab leaves 6.7 ms of sleep; a 40 ms
                    // grab leaves none, and the missed turns are dropped.
                    next = std::max(next + interval, Steady::now());
                    std::this_thread::sleep_until(next);
                    // Stopping may have been set during the sleep; this saves one more grab.
                    if (loop->stopping) break;
                    QImage picture;
                    // An exception escaping a thread's function would end the whole process.
                    try {
                        picture = capture->grab(request);
                    } catch (...) {
                        // Skipped like any picture that could not be made; said once.
                        if (!loop->failed.exchange(true))
                            offMainThreadDetail::report(offMainThreadDetail::describe(std::current_exception()));
                    }
                    // A picture that could not be made is skipped; the capture goes on.
                    if (!picture.isNull() && deliver) deliver({std::move(picture)});
                }
            });
            done(true);
        },
        // A capture that threw is one that does not work.
        [](const std::string&) { return Started{}; });
}

void BandStream::stop(std::function<void()> done) {
    // Emptied at once, so capturing() is false and a new start can succeed while the old thread is
    // still finishing.
    std::shared_ptr<Loop> loop = std::exchange(loop_, nullptr);
    if (!loop) {
        done();
        return;
    }
    loop->stopping = true;
    // Joining on a worker spares the main thread the wait for a grab in progress; `done` follows
    // the join, so no onFrame call comes after it.
    offMainThread(
        this,
        [loop] {
            if (loop->thread.joinable()) loop->thread.join();
            return true;
        },
        [done = std::move(done)](BandStream&, bool) { done(); },
        [](const std::string&) { return true; });
}

void captureStill(QObject* context, std::shared_ptr<ScreenCapture> capture, std::uint32_t display,
                  QSizeF screen, double backingScale, std::optional<QRectF> rect, bool includeSelf,
                  bool pointScale, std::function<void(QImage)> reply) {
    const std::int32_t self = ownPid();
    const double scale = pointScale ? 1 : backingScale;
    offMainThread(
        context,
        [capture = std::move(capture), display, screen, scale, rect, includeSelf, self] {
            const std::optional<CaptureContent> content = capture->content(true);
            // stillRequest() does not check the display, so it is checked here.
            if (!content || !listed(*content, display)) return QImage();
            return capture->grab(stillRequest(*content, display, screen, scale, rect, includeSelf, self));
        },
        [reply = std::move(reply)](QObject&, QImage image) { reply(std::move(image)); },
        // No picture, like a screen that is not listed.
        [](const std::string&) { return QImage(); });
}

}  // namespace pindle
