#pragma once
#include <memory>
#include <string>

namespace pindle {

// The system clipboard, as far as the app writes to it: a reply that could not be sent is left
// there for the user to paste.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces whatever the clipboard held with `text` as plain text.
    virtual void setText(const std::string& text) = 0;
};

// The desktop's clipboard (Qt's). Without a GUI application object it writes nothing.
std::unique_ptr<Pasteboard> systemPasteboard();

}  // namespace pindle
