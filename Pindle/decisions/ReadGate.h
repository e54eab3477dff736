#pragma once
#include <optional>

#include "ui/SeenSpans.h"

// When a permission request whose code block scrolls may be allowed: once everything the user
// must read before allowing it has been in view. That is the block's last line, so the request
// is read to its end, and the lines at the block's top that hold what the card's header cut (a
// tool's name, where it runs), so no part of a name is allowed unseen, whichever way the block
// was scrolled to its end.
namespace pindle::ReadGate {

using Span = SeenSpans::Span;

// A code block's content, in its own units from its top.
struct Block {
    double height = 0;               // the content's whole height, its padding included
    Span end;                        // its last line
    std::optional<Span> headerCut;   // the lines that hold what the header cut, when it cut any
};

// Whether `block` has had all that must be read in view: what `seen` holds, or what shows now.
bool read(const Block& block, const SeenSpans& seen, Span shown);

}  // namespace pindle::ReadGate
