/*
 * Maps each session state to its Turkish label and back. The way back compares against label()
 * itself, so both directions share one set of texts.
 */
#include "RivirOzid/SessionState.h"

#include <array>
#include <ostream>

namespace pindle {

namespace {

// A new state must be added here as well as in label(), or its label would not be read back.
constexpr std::array<SessionState, 6> all{SessionState::idle,     SessionState::working,
                                          SessionState::waiting,  SessionState::finished,
                                          SessionState::sending,  SessionState::delivered};

}  // namespace

std::string_view label(SessionState state) {
    switch (state) {
        case SessionState::idle: return "Dinleniyor";
        case SessionState::working: return "Çalışıyor";
        case SessionState::waiting: return "Seni bekliyor";
        case SessionState::finished: return "Bitti";
        case SessionState::sending: return "İletiliyor\u2026";
        case SessionState::delivered: return "İletildi ✓";
    }
    return {};
}

std::optional<SessionState> sessionStateFromLabel(std::string_view text) {
    // The match is byte for byte, so changing a label leaves text saved under the old one without
    // a state.
    for (SessionState state : all)
        if (label(state) == text) return state;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, SessionState state) { return out << label(state); }

}  // namespace pindle
