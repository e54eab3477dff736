#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>

#include "mascot/Script.h"
#include "platform/ScreenCapture.h"

// The arrival wave's pictures of the screen without the app's own windows: a live band under
// the notch, its frames handed to the view on the main thread, and one still picture.
namespace pindle {

class Clock;

// One captured picture.
struct BandFrame {
    QImage image;
};

// The latest picture of a live band; main thread only.
class BandFrames : public QObject {
    Q_OBJECT

public:
    const QImage& image() const { return image_; }
    void setImage(QImage image);
    // Sets `*arrived` to whether a picture is there within `timeout` seconds, looking every
    // 15 ms.
    Script awaitImage(Clock& clock, double timeout, bool* arrived);

signals:
    void imageChanged();

private:
    QImage image_;
};

// What a band's capture asks the capture service for, from what the service lists: the band
// `rect` (display points from its top-left corner) of `display` at `scale` pixels a point,
// leaving out the window `excluding` and every window of process `self`. Nothing when the
// display is not listed, or `excluding` is not among the windows: the capture only runs when
// the window it will feed is known to be left out.
std::optional<CaptureRequest> bandRequest(const CaptureContent& content, std::uint32_t display,
                                          std::uint32_t excluding, std::int32_t self, double scale,
                                          const QRectF& rect);
// What a still picture asks for: the whole display (`screen` points) or `rect` of it, at
// `scale` pixels a point, without every window of process `self` unless `includeSelf`.
CaptureRequest stillRequest(const CaptureContent& content, std::uint32_t display, QSizeF screen,
                            double scale, const std::optional<QRectF>& rect, bool includeSelf,
                            std::int32_t self);

// A live capture of a band of the screen, up to 60 pictures a second, each handed to
// `onFrame` on the capture's own thread. Starting and stopping happen off the main thread;
// their replies come on it.
class BandStream : public QObject {
    Q_OBJECT

public:
    explicit BandStream(std::shared_ptr<ScreenCapture> capture, QObject* parent = nullptr);
    ~BandStream() override;

    // Set before start(), not changed while capturing.
    std::function<void(const BandFrame&)> onFrame;

    // `done(true)` once pictures are coming.
    void start(std::uint32_t display, std::uint32_t excluding, double scale, QRectF rect,
               std::function<void(bool)> done);
    // Ends a running capture; harmless when none runs.
    void stop(std::function<void()> done);
    bool capturing() const { return loop_ != nullptr; }

    static constexpr double frameInterval = 1.0 / 60;

private:
    struct Loop {
        std::atomic<bool> stopping = false;
        // A grab threw once already (logged once, not at every frame).
        std::atomic<bool> failed = false;
        std::thread thread;
    };
    std::shared_ptr<ScreenCapture> capture_;
    std::shared_ptr<Loop> loop_;
};

// One picture of `display` (a screen of `screen` points at `backingScale`): the whole of it or
// `rect`, at one pixel a point when `pointScale`, without the app's windows unless
// `includeSelf`; taken off the main thread, `reply` gets it (null when it could not be made)
// on the main thread, unless `context` is gone by then.
void captureStill(QObject* context, std::shared_ptr<ScreenCapture> capture, std::uint32_t display,
                  QSizeF screen, double backingScale, std::optional<QRectF> rect, bool includeSelf,
                  bool pointScale, std::function<void(QImage)> reply);

}  // namespace pindle
