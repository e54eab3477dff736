#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pindle {

// Tells when the computer has woken from sleep.
class WakeSignal {
public:
    virtual ~WakeSignal() = default;
    // `woke` runs on the main thread after each wake-up; it replaces any earlier one.
    virtual void onWake(std::function<void()> woke) = 0;
};

// logind's PrepareForSleep(false) on the system bus, from logind itself only. Listens on the
// bus at `address` when given (tests run their own); without a bus it never fires, and the
// callers simply keep to their own schedule.
std::unique_ptr<WakeSignal> systemWakeSignal(std::optional<std::string> address = std::nullopt);

}  // namespace pindle
