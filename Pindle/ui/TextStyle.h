#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include <QFont>
#include <QRectF>
#include <QString>

#include "ui/DisplayList.h"

// The panel's text in its own units: the system font at a size given in units (points at
// scale 1), measured on a 96-dpi device where one point of a font is one unit, so the views
// lay text out the same whatever screen they end up on. Main thread only.
namespace pindle::TextStyle {

inline constexpr int regular = 400;
inline constexpr int medium = 500;
inline constexpr int semibold = 600;
inline constexpr int bold = 700;

// The system font `size` units high for measuring.
QFont font(double size, int weight, bool mono = false);
// The same font for a device of `dpi` dots per inch, so it draws `size` logical pixels high.
QFont deviceFont(double size, int weight, double dpi, bool mono = false);

struct Metrics {
    double ascent = 0;
    double descent = 0;
    double lineHeight = 0;  // ascent + descent + leading
};
// `mono`: the monospaced face of the same size, for code.
Metrics metrics(double size, int weight, bool mono = false);
double width(const QString& text, double size, int weight, bool mono = false);
// Where the text's ink lies, from the start of its baseline.
QRectF inkBox(const QString& text, double size, int weight, bool mono = false);

// A tooltip that shows `text` as it is: tooltips read anything that looks like markup as
// markup, so such text is escaped into a paragraph; any other text is left as it is.
QString plainToolTip(const QString& text);

// The text cut at its end to fit `room` units, with "…" after the last whole character that
// fits (a character here is what the reader sees as one: a letter with its marks, an emoji
// with its joiners); the whole text when it fits.
QString elide(const QString& text, double size, int weight, double room);
// Runs placed one after another from x = 0 and cut the same way where they stop fitting;
// runs after the cut are left out.
std::vector<TextRun> fitRuns(std::vector<TextRun> runs, double room);
// The text broken into lines no wider than `room`, at spaces where it can, else between
// characters; explicit line breaks are kept.
std::vector<QString> wrap(const QString& text, double size, int weight, double room, bool mono = false);

// How many times text has been broken into lines or cut to fit, ever. Views keep what they
// laid out (ui/Memo.h) so that a frame lays out nothing; tests count with this.
std::uint64_t layoutCount();

// UTF-8 text as Qt holds it.
inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text op of one line whose baseline starts at `origin`.
PaintOp line(std::vector<TextRun> runs, QPointF origin);
TextRun run(QString text, double size, int weight, QColor colour, bool mono = false);

}  // namespace pindle::TextStyle
