#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QRect>
#include <QTimer>

#include "platform/ServerPictures.h"

class QWindow;

namespace pindle {

// A short loop of frames that the display server shows over an area of a window, round and
// round: each frame is drawn the first time it is due; after one round a step only tells the
// server which frame to show, and where the server can time pictures it is handed the next
// rounds at once, so the app wakes a few times a second rather than at every frame.
class FrameLoop {
public:
    // Draws frame `index` of the loop: an image of the area's size in device pixels.
    using Draw = std::function<QImage(int index)>;

    explicit FrameLoop(std::unique_ptr<ServerPictures> pictures);

    // Shows `frames` frames over `area` (the window's own coordinates), one after the other in
    // `period` seconds; `elapsed` seconds of the loop have already gone by. Returns false,
    // showing nothing, when the server cannot take the area.
    bool play(const QRect& area, int frames, double period, double elapsed, Draw draw);
    // Takes the frames away: the window's own drawing shows again.
    void stop();
    bool playing() const { return pictures_->covering(); }
    QImage::Format format() const { return pictures_->format(); }
    int framesKept() const { return pictures_->kept(); }
    // Shows the frame due now; the loop's timer does this at every step.
    void step();
    // What the window draws under the loop may have changed: the shown frame is drawn again, and
    // when it differs every frame is drawn anew as it comes due.
    void recheck();
    // Whether the server was handed frames to show by itself.
    bool queued() const { return queuedUntil_.has_value(); }

    // How far ahead the server is handed frames, and how long before they run out the loop
    // hands it more.
    static constexpr double queueAhead = 2.4;
    static constexpr double queueLead = 0.5;

    // The frame due `elapsed` seconds into a loop of `frames` frames over `period` seconds.
    static int frameAt(double elapsed, int frames, double period);

    // A loop over `window` when its display server keeps pictures; otherwise none.
    static std::unique_ptr<FrameLoop> create(QWindow* window);

private:
    using Steady = std::chrono::steady_clock;

    double elapsed() const;
    // Hands the server the frames due from `from` (loop seconds) to `queueAhead` past now.
    bool queueFrom(double from, double now);

    std::unique_ptr<ServerPictures> pictures_;
    QTimer timer_;
    int frames_ = 1;
    double period_ = 1;
    Steady::time_point origin_;
    Draw draw_;
    QRect area_;
    int shown_ = 0;
    std::optional<double> queuedUntil_;  // loop seconds up to which the server has frames
};

}  // namespace pindle
