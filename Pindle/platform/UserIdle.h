#pragma once
#include <memory>
#include <optional>
#include <string>

namespace pindle {

// How long the user has left the keyboard alone.
class UserIdle {
public:
    virtual ~UserIdle() = default;
    // Seconds since the last key press in the user's session, or nothing when the desktop
    // cannot tell.
    virtual std::optional<double> sinceKey() = 0;
};

// The X server's screen-saver idle time. The server keeps no separate time for the keyboard,
// so the last input of any kind (a key, the pointer) stands for the last key press. Talks to
// `display`, or to the one in DISPLAY when not given; nothing without an X server or its
// screen-saver extension.
std::unique_ptr<UserIdle> systemUserIdle(std::optional<std::string> display = std::nullopt);

}  // namespace pindle
