#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QTransform>

// The small symbols the views name by their platform names ("checkmark", "xmark.circle",
// "gearshape.fill", …), drawn as our own vector shapes: each is one path to fill, drawn in one
// square box `designSide` wide and scaled by its caller. Shapes meant to sit on a backing (the
// marks on a badge's corner) have their details cut out, so the backing shows through them.
namespace pindle::Symbols {

// Path operations flatten curves at a fixed tolerance, which a unit square would make coarse.
inline constexpr double designSide = 100;

// The symbol called `name` in the design box; none for a name the table does not hold.
// `weight` thickens the strokes of the symbols that have them: 1 regular, larger for bolder text.
std::optional<QPainterPath> unit(std::string_view name, double weight = 1);

// Every name the table holds, in order.
std::vector<std::string_view> names();

// Maps the design box onto the square of `box`'s smaller side, centred in it.
QTransform fit(const QRectF& box);

// The symbol fitted into `box`; none for a name the table does not hold.
std::optional<QPainterPath> named(std::string_view name, const QRectF& box, double weight = 1);

// named(), or an empty path (nothing drawn) for a name the table does not hold.
QPainterPath path(std::string_view name, const QRectF& box, double weight = 1);

// The symbol `side` points square in `colour`, for a label, at `scale` pixels per point;
// transparent for a name the table does not hold.
QPixmap pixmap(std::string_view name, const QColor& colour, double side, double scale);

// `line` stroked `width` wide into a path to fill, with round joins: how the symbols and the
// agents' marks draw their lines.
QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap);

// The side of the box a symbol takes beside text of `fontSize` units.
inline double side(double fontSize) { return fontSize * 1.1; }

}  // namespace pindle::Symbols
