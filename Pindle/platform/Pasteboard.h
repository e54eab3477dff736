#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pindle {

// One item of the clipboard: each of its types (a MIME type) with its bytes, in order.
using PasteboardItem = std::vector<std::pair<std::string, std::string>>;

// The system clipboard. A reply that could not be sent is left there for the user to paste;
// a reply typed into another app passes through it, and the user's own contents are put back.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces whatever the clipboard held with `text` as plain text.
    virtual void setText(const std::string& text) = 0;
    // What the clipboard holds now: its items, each with every type whose data can be read.
    virtual std::vector<PasteboardItem> items() = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Adds the items to the clipboard.
    virtual void write(const std::vector<PasteboardItem>& items) = 0;
    // Goes up by at least one with every change of the clipboard's contents, by anyone.
    virtual std::int64_t changeCount() = 0;
};

// The desktop's clipboard (Qt's), which holds at most one item; writing several items merges
// their types into it, the first item's data winning. The change count counts the clipboard's
// changes since this object was made. Without a GUI application object it reads and writes
// nothing.
std::unique_ptr<Pasteboard> systemPasteboard();

}  // namespace pindle
