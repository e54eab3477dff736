#pragma once
#include <cstdlib>
#include <string>

namespace pindle::test {

// The pindle-hook that tests run as a process: the one built beside them, or the one
// PINDLE_TEST_HOOK names (the optimised, static build users get is not the sanitized one).
inline std::string hookUnderTest() {
    const char* chosen = std::getenv("PINDLE_TEST_HOOK");
    return chosen && *chosen ? std::string(chosen) : std::string(PINDLE_BIN_DIR "/pindle-hook");
}

}  // namespace pindle::test
