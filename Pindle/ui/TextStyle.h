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

// The most code units one line `room` units wide can show: a character the reader can see is
// wider than an eighth of a unit per code unit, so text longer than this is never shown whole
// (zero-width characters aside, which show nothing) and is cut to this length before it is
// measured or laid out, whoever wrote it.
qsizetype lineCap(double room);

// The text cut at its end to fit `room` units, with "…" after the last whole character that
// fits (a character here is what the reader sees as one: a letter with its marks, an emoji
// with its joiners); the whole text when it fits. The cut is found by halving, so it takes a
// number of measurements that grows with the logarithm of the text's length.
QString elide(const QString& text, double size, int weight, double room, bool mono = false);
// The text cut in its middle to fit `room`: as many whole characters from its start as from
// its end (one more from the start when odd) around "…"; the whole text when it fits.
QString elideMiddle(const QString& text, double size, int weight, double room, bool mono = false);
// Runs placed one after another from x = 0 and cut the same way where they stop fitting;
// runs after the cut are left out.
std::vector<TextRun> fitRuns(std::vector<TextRun> runs, double room);
// The text broken into lines no wider than `room`, at spaces where it can, else between
// characters; explicit line breaks are kept.
std::vector<QString> wrap(const QString& text, double size, int weight, double room, bool mono = false);
// At most `count` lines of the wrapped text; when the text goes on, the last one ends with
// `mark` and is cut to fit. Only the start of the text that such lines can hold is laid out.
std::vector<QString> wrapLimited(const QString& text, double size, int weight, double room, std::size_t count,
                                 const QString& mark, bool mono = false);
// wrapLimited()'s lines, and whether the text went on past them (then the last one ends in
// its mark).
struct Limited {
    std::vector<QString> lines;
    bool cut = false;
};
Limited wrapAtMost(const QString& text, double size, int weight, double room, std::size_t count, const QString& mark,
                   bool mono = false);
// The text broken into lines no wider than `room` between any two characters, the first line
// `firstRoom` wide; each line takes as much as fits, and at least one character.
std::vector<QString> breakAnywhere(const QString& text, double size, int weight, double firstRoom, double room,
                                   bool mono = false);

// One line of text fitted to `room`, on as many lines as that takes: the whole line when it
// fits. A line that holds a web address keeps the address's scheme and host whole, wrapping
// them onto further lines where they are wider than the room, then as much of the rest as
// fits on the last, cut at its end; the text before the address takes at most half a line.
// Any other line is cut in its middle.
std::vector<QString> fitTarget(const QString& text, double size, int weight, double room, bool mono = false);

// How many times text has been measured, and how many code units have been handed to line
// layout, ever: tests count the cost of fitting with these.
std::uint64_t measureCount();
std::uint64_t laidOutUnits();
// How many code units have been measured, ever.
std::uint64_t measuredUnits();

// How many times text has been broken into lines or cut to fit, ever. Views keep what they
// laid out (ui/Memo.h) so that a frame lays out nothing; tests count with this.
std::uint64_t layoutCount();

// A line of outside text as runs: the marks that stand for characters it cannot show as
// themselves (RivirOzid/ShownText.h, "⟪…⟫") stand out in the marks' orange from the text
// around them, each run placed where the line's own text puts it. `inMark`: the line begins
// inside a mark wrapped from the line before.
std::vector<TextRun> markedRuns(const QString& line, double size, int weight, QColor colour, bool mono = false,
                                bool inMark = false);
// Whether a line that begins inside a mark (or not) ends inside one.
bool endsInMark(const QString& line, bool inMark);

// UTF-8 text as Qt holds it.
inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text op of one line whose baseline starts at `origin`.
PaintOp line(std::vector<TextRun> runs, QPointF origin);
TextRun run(QString text, double size, int weight, QColor colour, bool mono = false);

}  // namespace pindle::TextStyle
