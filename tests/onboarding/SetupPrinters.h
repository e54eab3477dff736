#pragma once
// Readable failures: gtest prints these values by their fields instead of their bytes.
#include <ostream>

#include "onboarding/SetupLine.h"
#include "onboarding/SetupStates.h"

namespace pindle {

inline void PrintTo(const LinkState& state, std::ostream* out) {
    *out << "LinkState(" << static_cast<int>(state.kind) << ", \"" << state.text << "\")";
}

inline void PrintTo(const LoginState& state, std::ostream* out) {
    *out << "LoginState(" << static_cast<int>(state.kind) << ", "
         << (state.text ? "\"" + *state.text + "\"" : std::string("none")) << ")";
}

inline void PrintTo(const SetupLine& line, std::ostream* out) {
    *out << "SetupLine(\"" << line.text << "\", tone " << static_cast<int>(line.tone)
         << ", action " << static_cast<int>(line.action) << ")";
}

}  // namespace pindle
