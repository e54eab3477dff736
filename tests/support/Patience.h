#pragma once

#include <algorithm>

namespace pindle::test {

// A wait of a second or more waits for something to happen, and a loaded machine can take far
// longer than the figure its test was written with; a passing test never waits the whole time.
// Shorter figures are time the test lets pass on purpose and stay as they are.
inline int patientMs(int ms) {
    constexpr int second = 1000;
    constexpr int loadedMachine = 60 * second;
    return ms >= second ? std::max(ms, loadedMachine) : ms;
}

}  // namespace pindle::test
