/*
 * Maps a mark to a name in the shared symbol table and turns that symbol into a single filled
 * path, fitted to the caller's box and colour. Nothing is stored between calls.
 */
#include "onboardingui/OnboardingMarks.h"

#include "ui/PaintOps.h"
#include "ui/Symbols.h"

namespace pindle::OnboardingMarks {

std::string_view symbol(Mark mark) {
    switch (mark) {
        case Mark::check: return "checkmark";
        case Mark::checkCircle: return "checkmark.circle.fill";
        case Mark::warning: return "exclamationmark.triangle.fill";
        case Mark::refresh: return "arrow.clockwise";
        case Mark::arrowCircle: return "arrow.right.circle.fill";
        case Mark::signal: return "dot.radiowaves.left.and.right";
        case Mark::dotted: return "circle.dotted";
        case Mark::ring: return "circle";
        case Mark::info: return "info.circle";
        case Mark::list: return "checklist";
        case Mark::question: return "questionmark.circle";
        case Mark::key: return "person.badge.key";
        case Mark::bubble: return "text.bubble.fill";
        case Mark::waves: return "water.waves";
        case Mark::moon: return "moon.fill";
        case Mark::power: return "power";
    }
    // Reached when the value matches none of the cases above, for instance a mark added without a
    // case of its own; it then draws the same ring of dots as `dotted`.
    return "circle.dotted";
}

std::vector<PaintOp> draw(Mark mark, const QRectF& box, QColor colour) {
    return {PaintOps::fill(Symbols::path(symbol(mark), box), colour)};
}

}  // namespace pindle::OnboardingMarks
