#pragma once
#include <functional>

// Turns horizontal two-finger scrolls (and mouse drags) over a row or card into drag
// callbacks: `changed` with the horizontal delta summed over the gesture so far, `ended` with
// the final sum. Negative sums push the content to the left. A gesture that is mostly
// horizontal is taken from the scroll view around it, and once it has moved more than 10
// sideways it stays taken even when the fingers turn; the inertia that follows a taken
// gesture is swallowed too. Plain state; the view feeds it events.
namespace pindle {

class HorizontalSwipe {
public:
    enum class Phase { none, began, changed, ended, cancelled };

    struct Event {
        double dx = 0;  // horizontal delta in the content's direction (right is positive)
        double dy = 0;
        Phase phase = Phase::none;
        Phase momentum = Phase::none;
        bool inside = true;  // over this swipe's bounds (events reach only their own panel)
    };

    bool enabled = true;
    std::function<void(double)> changed;
    std::function<void(double)> ended;

    // Whether the event is taken (the scroll view around must not see it).
    bool handle(const Event& event);

    double total() const { return total_; }
    bool owning() const { return owning_; }

    // Beyond this sideways travel a gesture stays taken whichever way it turns.
    static constexpr double lockDistance = 10;

private:
    double total_ = 0;
    bool owning_ = false;
};

// Wheel events without phases (X11 gives none) made into gestures: an event after a quiet
// spell begins one, and the gesture ends `quiet` seconds after its last event. Events that
// carry their own phases pass as they are.
class WheelGesture {
public:
    static constexpr double quiet = 0.12;

    // The phase to give an event arriving at `now` that came without one.
    HorizontalSwipe::Phase phaseAt(double now);
    // When the running gesture ends if nothing else comes; none when no gesture runs.
    bool running() const { return running_; }
    double endsAt() const { return last_ + quiet; }
    // The gesture is over (the end has been delivered).
    void finish() { running_ = false; }

private:
    bool running_ = false;
    double last_ = 0;
};

}  // namespace pindle
