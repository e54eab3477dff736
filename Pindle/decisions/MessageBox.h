#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"
#include "platform/AppWindows.h"
#include "platform/Keyboard.h"

// The small operations the real-message sender rests on: finding a session's one message box in
// a desktop app's window, posting a key to the app in front, and the form in which the sender
// compares the box's text with the reply. Stateless; main thread.
namespace pindle::MessageBox {

// One search looks at no more elements than this.
inline constexpr std::size_t searchLimit = 3000;

// The one visible text area of the focused window of the app run by `pid` that lies inside an
// element whose address names the session `identity` (the element itself or an ancestor).
// Breadth-first over at most `searchLimit` elements; none, or more than one, gives null.
Element findTextArea(Accessibility& accessibility, std::int32_t pid, std::string_view identity);

// Larger than 1 by 1.
bool hasArea(AccessibleElement& element);

// Posts the key only while the window in front belongs to `pid`, since a synthetic key goes to
// whatever has the keyboard. True when it was posted.
bool postKey(AppWindows& windows, Keyboard& keyboard, Key key, std::int32_t pid);

// No-break spaces as spaces, zero-width spaces removed, CR LF and lone CR as LF, white space
// and line breaks trimmed at both ends.
std::string normalized(std::string_view text);

// The text trimmed of white space and line breaks at both ends is empty.
bool blank(std::string_view text);

}  // namespace pindle::MessageBox
