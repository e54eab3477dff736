#include "decisions/ReadGate.h"

namespace pindle::ReadGate {

bool read(const Block& block, const SeenSpans& seen, Span shown) {
    SeenSpans all = seen;
    all.see(shown, block.height);
    return all.covers(block.end, block.height) && (!block.headerCut || all.covers(*block.headerCut, block.height));
}

}  // namespace pindle::ReadGate
