#pragma once
#include <optional>
#include <string_view>

#include <QPainterPath>
#include <QRectF>

// The small symbols the panel's rows and badges show, drawn as our own vector shapes: each is
// one path to fill, fitted into a square box. Shapes meant to sit on a backing (the marks on a
// badge's corner) have their details cut out, so the backing shows through them.
namespace pindle::Symbols {

enum class Symbol {
    exclamationCircle,  // a filled disc with an exclamation mark cut out
    checkCircle,        // a filled disc with a tick cut out
    xmark,              // a diagonal cross
    textBubble,         // a speech bubble outline with two lines of text
    textBubbleFill,     // the same bubble filled, its lines cut out
    replyArrow,         // a filled arrow turning back up and to the left
};

// The symbol fitted into `box` (its smaller side), centred. `weight` thickens the strokes:
// 1 regular, larger for bolder text.
QPainterPath path(Symbol symbol, const QRectF& box, double weight = 1);

// A symbol by the name the cards use for it ("checkmark", "circle", "terminal.fill", …),
// fitted like path(); none for a name the table does not hold.
std::optional<QPainterPath> named(std::string_view name, const QRectF& box, double weight = 1);

// The side of the box a symbol takes beside text of `fontSize` units.
inline double side(double fontSize) { return fontSize * 1.1; }

}  // namespace pindle::Symbols
