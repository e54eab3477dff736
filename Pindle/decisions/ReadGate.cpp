#include "decisions/ReadGate.h"

#include <algorithm>

namespace pindle::ReadGate {

namespace {

bool seenWhole(const Block& block, const SeenSpans& seen, const Span& line) {
    return seen.covers(line, block.height);
}

}  // namespace

Unread unread(const Block& block, const SeenSpans& seen) {
    const std::vector<Span>& lines = block.lines;
    if (lines.empty()) return Unread::nothing;
    if (!seenWhole(block, seen, lines.back())) return Unread::end;
    const std::size_t startLines = std::clamp<std::size_t>(block.startLines, 1, lines.size());
    const auto startEnd = lines.begin() + static_cast<std::ptrdiff_t>(startLines);
    const auto unseen = [&](const Span& line) { return !seenWhole(block, seen, line); };
    if (std::any_of(lines.begin(), startEnd, unseen)) return Unread::start;
    if (std::any_of(startEnd, lines.end(), unseen)) return Unread::middle;
    return Unread::nothing;
}

double onTo(const Block& block, const SeenSpans& seen, Span view, double end) {
    // The lines not wholly in the window, below it: the one its foot cuts comes whole to the top.
    auto line = std::upper_bound(block.lines.begin(), block.lines.end(), view.bottom,
                                 [](double at, const Span& l) { return at < l.bottom; });
    for (; line != block.lines.end(); ++line)
        if (!seenWhole(block, seen, *line)) return std::min(end, line->top);
    return end;
}

double backTo(const Block& block, const SeenSpans& seen, Span view) {
    const double height = view.bottom - view.top;
    // The lowest line above the window, wholly or in part, that was not seen.
    auto above = std::lower_bound(block.lines.begin(), block.lines.end(), view.top,
                                  [](const Span& l, double at) { return l.top < at; });
    while (above != block.lines.begin()) {
        --above;
        // The start's window shows it, and all above it.
        if (above->bottom <= height) return 0;
        if (!seenWhole(block, seen, *above))
            // Its bottom at the window's foot, no further than a window up: what lies between
            // it and this window was seen, and what lies above it shows on the next way up.
            return std::max(0.0, std::min(view.top, above->bottom) - height);
    }
    return 0;
}

}  // namespace pindle::ReadGate
