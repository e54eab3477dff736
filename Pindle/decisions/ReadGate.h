#pragma once
#include <vector>

#include "ui/SeenSpans.h"

// When a permission request whose code block scrolls may be allowed: once everything the user
// must read before allowing it has been on screen. That is the block's last line, so the
// request is read to its end, and the lines that hold what the card's own lines cut (a tool's
// name, where it runs, the target of a tool), so no part of a name is allowed unseen, whichever
// way the block was scrolled to its end. Only what the panel showed counts: a line scrolled into
// the block's window while the panel hid it was not seen.
namespace pindle::ReadGate {

using Span = SeenSpans::Span;

// A code block's content, in its own units from its top.
struct Block {
    double height = 0;          // the content's whole height, its padding included
    Span end;                   // its last line
    std::vector<Span> start;    // lines at its top that must be read
    std::vector<Span> middle;   // lines further down that must be read
};

// The part of a block still to be read, the end first: a reader sent on to the end may pass
// what lies between.
enum class Unread { nothing, end, start, middle };

Unread unread(const Block& block, const SeenSpans& seen);

// Where a block whose window stands at `view` goes on its way back to its start: the start
// itself, unless lines that must be read lie unseen between the start's window and this one;
// then up to the lowest of them, so that going back, a press at a time, passes none of them.
double backTo(const Block& block, const SeenSpans& seen, Span view);

}  // namespace pindle::ReadGate
