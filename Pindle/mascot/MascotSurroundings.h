#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "RivirOzid/Date.h"

namespace pindle {

// What the mascot director reads of the panel and the desktop. The app shell hands in the
// panel's own (its clock and opening spring); standardMascotSurroundings() stands in until
// then.
struct MascotSurroundings {
    // The panel clock's frozen time, when something froze it.
    std::function<std::optional<Date>()> frozenTime;
    // Seconds from the panel's opening until it has nearly opened (0 under Reduce Motion).
    std::function<double(bool reduced)> openDelay;
    // The desktop's Reduce Motion switch.
    std::function<bool()> reduceMotion;
    // 64 bits from a secure random source.
    std::function<std::uint64_t()> randomBits;
};

// No frozen time, the panel's default opening spring's delay, the desktop's own animation
// switch and the kernel's random source.
MascotSurroundings standardMascotSurroundings();

}  // namespace pindle
