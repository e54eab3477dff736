#pragma once
#include <iosfwd>
#include <optional>
#include <string_view>

namespace pindle {

// Where a session stands. The panel shows each state by its label, and the session archive
// keeps the label, so the labels are also what the archive reads and writes.
enum class SessionState { idle, working, waiting, finished, sending, delivered };

// The Turkish text a session in this state shows.
std::string_view label(SessionState state);
// The state whose label this is.
std::optional<SessionState> sessionStateFromLabel(std::string_view text);
// Writes the label.
std::ostream& operator<<(std::ostream& out, SessionState state);

}  // namespace pindle
