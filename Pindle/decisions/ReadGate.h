#pragma once
#include <cstddef>
#include <vector>

#include "ui/SeenSpans.h"

// When a permission request whose code block scrolls may be allowed: once every line of the
// block has been on screen, so that nothing of what would run, and nothing of a name or an
// argument the card's own lines cut, is allowed unseen, whichever way the block was scrolled.
// Only what the panel kept on screen long enough to be read counts (ReadRecord): a line scrolled
// into the block's window while the panel hid it was not seen, a line a jump passed over (a
// fling, End, the bar dragged at once) never showed, and one a fast wheel swept past showed too
// briefly.
namespace pindle::ReadGate {

using Span = SeenSpans::Span;

// A code block's content, in its own units from its top.
struct Block {
    double height = 0;          // the content's whole height, its padding included
    std::vector<Span> lines;    // every line, top to bottom
    std::size_t startLines = 1; // the first lines, which make its start (what the header cut)
};

// The part of a block still to be read, the end first: a reader sent on to the end may pass
// what lies between; then the start, then whatever lies unseen between.
enum class Unread { nothing, end, start, middle };

Unread unread(const Block& block, const SeenSpans& seen);

// Where a block whose window stands at `view` goes on its way on to its end: the first line
// below the window not yet seen comes to the window's top, so going on, a press at a time,
// passes no line unseen; once none is left, the end itself, at `end`.
double onTo(const Block& block, const SeenSpans& seen, Span view, double end);

// Where a block whose window stands at `view` goes on its way back to its start: the start
// itself, unless lines lie unseen between the start's window and this one; then up to the
// lowest of them, so that going back, a press at a time, passes none of them.
double backTo(const Block& block, const SeenSpans& seen, Span view);

}  // namespace pindle::ReadGate
