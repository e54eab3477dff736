/*
 * Finds a session's message box by walking an app's accessibility tree, posts keys to an app only
 * while it is in front, and brings text to one comparable form. The functions keep no state
 * between calls, so each answer holds only for the moment it was asked.
 */
#include "decisions/MessageBox.h"

#include <deque>
#include <utility>
#include <vector>

#include "RivirOzid/DeliveryProof.h"
#include "RivirOzid/Text.h"

namespace pindle::MessageBox {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never matched again. `from`
    // must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The text without the white space and line breaks at its ends (Unicode White_Space).
std::string_view trimmed(std::string_view text) {
    // npos means that no visible character was met yet. For "  a b " begin becomes 2 and end 5,
    // which keeps the inner space.
    std::size_t begin = std::string::npos;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Text::utf8SequenceAt(text, i).length;
        if (!Text::isWhitespace(Text::firstCodePoint(text.substr(i, length)))) {
            if (begin == std::string::npos) begin = i;
            end = i + length;
        }
        i += length;
    }
    if (begin == std::string::npos) return {};
    return text.substr(begin, end - begin);
}

}  // namespace

Element findTextArea(Accessibility& accessibility, std::int32_t pid, std::string_view identity) {
    const Element window = accessibility.focusedWindow(pid);
    if (!window) return nullptr;
    // Each entry: an element, and whether it or an ancestor names the session.
    std::deque<std::pair<Element, bool>> queue{{window, false}};
    std::vector<Element> matches;
    std::size_t visited = 0;
    while (!queue.empty() && visited < searchLimit) {
        auto [element, inside] = std::move(queue.front());
        queue.pop_front();
        // Children inherit the flag, so below a matching element no address is compared again.
        if (!inside) inside = DeliveryProof::targetURL(element->url(), identity);
        if (inside && element->isTextArea() && hasArea(*element)) matches.push_back(element);
        for (Element& child : element->children())
            if (child) queue.emplace_back(std::move(child), inside);
        ++visited;
    }
    // Two candidates give null rather than a guess at which is meant.
    return matches.size() == 1 ? matches.front() : nullptr;
}

bool hasArea(AccessibleElement& element) {
    const auto size = element.size();
    return size && size->width > 1 && size->height > 1;
}

bool postKey(AppWindows& windows, Keyboard& keyboard, Key key, std::int32_t pid) {
    const auto front = windows.front();
    if (!front || front->pid != pid) return false;
    return keyboard.press(key);
}

std::string normalized(std::string_view text) {
    std::string form(text);
    replaceAll(form, "\u00A0", " ");
    replaceAll(form, "\u200B", "");
    // CR LF goes first; otherwise its CR would turn into a second line break.
    replaceAll(form, "\r\n", "\n");
    replaceAll(form, "\r", "\n");
    return std::string(trimmed(form));
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

}  // namespace pindle::MessageBox
