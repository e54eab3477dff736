#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "RivirOzid/Date.h"

class QTimer;

namespace pindle {

// Foundation's distant past (year 1), the "never" of the app's dates.
inline constexpr Date distantPast{-63114076800.0};

// The one source of time and one-shot timers for the app's model, so that tests can set the
// time and fire timers by hand instead of waiting.
class Clock {
public:
    using TimerID = std::uint64_t;

    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Runs `action` once, on the thread that owns the clock, after `seconds` (0 or less: at the
    // next turn of the event loop, never inside this call).
    virtual TimerID after(double seconds, std::function<void()> action) = 0;
    // Cancelling a timer that already ran or was cancelled does nothing.
    virtual void cancel(TimerID id) = 0;
};

// Wall-clock time and Qt timers of the main thread's event loop.
class SystemClock final : public Clock {
public:
    SystemClock() = default;
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    Date now() const override;
    TimerID after(double seconds, std::function<void()> action) override;
    void cancel(TimerID id) override;

private:
    TimerID next_ = 1;
    std::map<TimerID, QTimer*> timers_;
};

}  // namespace pindle
