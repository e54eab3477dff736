#include "ui/TextStyle.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include "RivirOzid/WebAddress.h"
#include "ui/Memo.h"
#include "ui/SystemColours.h"

namespace pindle::TextStyle {

namespace {

constexpr double measuringDpi = 96;

const QPaintDevice& measuringDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(qRound(measuringDpi / 0.0254));
        image.setDotsPerMeterY(qRound(measuringDpi / 0.0254));
        return image;
    }();
    return device;
}

const QFontMetricsF& fontMetrics(double size, int weight, bool mono = false) {
    static std::map<std::tuple<double, int, bool>, QFontMetricsF> cache;
    const auto key = std::make_tuple(size, weight, mono);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, QFontMetricsF(font(size, weight, mono), &measuringDevice())).first;
    return found->second;
}

// Where the whole characters of `text` end, in order, as far as `limit` code units: the
// first that ends past it too when none ends before.
std::vector<int> characterEnds(const QString& text, qsizetype limit) {
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (at > limit && !ends.empty()) break;
        ends.push_back(static_cast<int>(at));
        if (at > limit) break;
    }
    return ends;
}

// Where the whole characters of `text` start, from its end backwards, as far back as `limit`
// code units before the end: the first that starts before that too when none starts after.
std::vector<int> characterStarts(const QString& text, qsizetype limit) {
    std::vector<int> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype from = text.size() - limit;
    for (qsizetype at = finder.toPreviousBoundary(); at >= 0; at = finder.toPreviousBoundary()) {
        if (at < from && !starts.empty()) break;
        starts.push_back(static_cast<int>(at));
        if (at < from) break;
    }
    return starts;
}

// The largest k in 0 … n for which `fits` holds; `fits` holds for 0 and, once it fails, fails
// for every larger k. Doubling from the start, then halving between the last k that fitted and
// the first that did not: about 2 log2 k tries, none of them much longer than the answer.
template <class Fits>
std::size_t largestFitting(std::size_t n, Fits fits) {
    std::size_t low = 0;
    std::size_t high = n;
    for (std::size_t next = 1; low < n; next *= 2) {
        const std::size_t tried = std::min(n, next);
        if (!fits(tried)) {
            high = tried - 1;
            break;
        }
        low = tried;
    }
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

const QString ellipsis = QStringLiteral("\u2026");

std::uint64_t layouts = 0;
std::uint64_t measures = 0;
std::uint64_t laidOut = 0;
std::uint64_t measuredLength = 0;

// The start of the text that `count` lines `room` wide can hold, and whether that is all of it.
std::pair<QString, bool> linesCap(const QString& text, double room, std::size_t count) {
    const qsizetype cap = (lineCap(room) + 1) * static_cast<qsizetype>(count);
    if (text.size() <= cap) return {text, true};
    const std::vector<int> ends = characterEnds(text, cap);
    return {text.left(ends.empty() ? cap : ends.back()), false};
}

// The start of `text` measured first: long enough that text of visible characters is wider
// than `room`, so that a long text is cut from its start without measuring the rest.
qsizetype probeLength(double room) { return 64 + static_cast<qsizetype>(std::ceil(std::clamp(room, 0.0, 1e5) / 2)); }

// Where a whole character of `text` ends at or before `at` (after at least one character):
// only the text up to a little past `at` is looked at. 0 when no such end is found.
qsizetype characterEndBefore(const QString& text, qsizetype at) {
    // A break is decided by the characters before it and the one after: within the part looked
    // at, every break before its end is one of the whole text.
    const QString part = text.left(at + 32);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    qsizetype last = 0;
    for (qsizetype b = finder.toNextBoundary(); b > 0 && b < part.size() && b <= at; b = finder.toNextBoundary())
        last = b;
    return last;
}

// Whether `text` fits `room`: its width when it does; else `over`, the start of it (up to the
// whole of it) within which it stops fitting.
struct Fit {
    std::optional<double> width;
    QString over;
};

Fit fitOf(const QString& text, double size, int weight, double room, bool mono) {
    const qsizetype cap = lineCap(room);
    const qsizetype probe = probeLength(room);
    if (text.size() > probe + 32)
        if (const qsizetype end = characterEndBefore(text, probe); end > 0) {
            QString start = text.left(end);
            if (width(start, size, weight, mono) > room) return {std::nullopt, std::move(start)};
        }
    if (text.size() <= cap) {
        const double whole = width(text, size, weight, mono);
        if (whole <= room) return {whole, {}};
    }
    return {std::nullopt, text};
}

}  // namespace

std::uint64_t layoutCount() { return layouts; }
std::uint64_t measureCount() { return measures; }
std::uint64_t laidOutUnits() { return laidOut; }
std::uint64_t measuredUnits() { return measuredLength; }

qsizetype lineCap(double room) { return 64 + 8 * static_cast<qsizetype>(std::ceil(std::clamp(room, 0.0, 1e5))); }

QFont deviceFont(double size, int weight, double dpi, bool mono) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    f.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : measuringDpi));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QFont font(double size, int weight, bool mono) { return deviceFont(size, weight, measuringDpi, mono); }

Metrics metrics(double size, int weight, bool mono) {
    const QFontMetricsF& m = fontMetrics(size, weight, mono);
    return {m.ascent(), m.descent(), m.lineSpacing()};
}

double width(const QString& text, double size, int weight, bool mono) {
    ++measures;
    measuredLength += static_cast<std::uint64_t>(text.size());
    return fontMetrics(size, weight, mono).horizontalAdvance(text);
}

QRectF inkBox(const QString& text, double size, int weight, bool mono) {
    return fontMetrics(size, weight, mono).boundingRect(text);
}

namespace {

// The cut of a text that does not fit, found within `over`, the start of it that does not.
QString elideOver(const QString& over, double size, int weight, double room, bool mono) {
    ++layouts;
    const double left = room - width(ellipsis, size, weight, mono);
    const std::vector<int> ends = characterEnds(over, lineCap(room));
    const auto head = [&](std::size_t k) { return over.left(k == 0 ? 0 : ends[k - 1]); };
    QString best = head(largestFitting(ends.size(), [&](std::size_t k) {
        return width(head(k), size, weight, mono) <= left;
    }));
    // A cut never leaves a space hanging before the ellipsis.
    while (best.endsWith(' ')) best.chop(1);
    return best + ellipsis;
}

// A text fitted to a room: its width when it fits whole, else its cut.
struct Cut {
    std::optional<double> width;
    QString shown;
};

Cut cutOf(const QString& text, double size, int weight, double room, bool mono) {
    Fit fit = fitOf(text, size, weight, room, mono);
    if (fit.width) return {fit.width, text};
    return {std::nullopt, elideOver(fit.over, size, weight, room, mono)};
}

struct CutKey {
    QString text;
    double size;
    int weight;
    double room;
    bool mono;
    bool operator==(const CutKey&) const = default;
};
struct CutKeyHash {
    std::size_t operator()(const CutKey& k) const {
        return qHashMulti(0, k.text, k.size, k.weight, k.room, k.mono);
    }
};

// Texts at least this long are cut once for a room and kept: the panel's rows cut the same
// long titles and folders for every frame it draws.
constexpr qsizetype keptFrom = 256;

Cut cut(const QString& text, double size, int weight, double room, bool mono) {
    if (text.size() < keptFrom) return cutOf(text, size, weight, room, mono);
    static MemoMap<CutKey, Cut, CutKeyHash> kept(512, std::size_t{16} << 20);
    const std::size_t bytes = 2 * sizeof(QChar) * static_cast<std::size_t>(text.size());
    return kept.get(CutKey{text, size, weight, room, mono}, bytes,
                    [&] { return cutOf(text, size, weight, room, mono); });
}

}  // namespace

QString elide(const QString& text, double size, int weight, double room, bool mono) {
    return cut(text, size, weight, room, mono).shown;
}

QString elideMiddle(const QString& text, double size, int weight, double room, bool mono) {
    const qsizetype cap = lineCap(room);
    if (text.size() <= cap && width(text, size, weight, mono) <= room) return text;
    ++layouts;
    // A text not much longer than a line is taken whole; of a longer one, only as much of its
    // start and of its end as a line can hold.
    const bool all = text.size() <= 2 * cap;
    const std::vector<int> ends = characterEnds(text, all ? text.size() : cap);
    const std::vector<int> starts = characterStarts(text, all ? text.size() : cap);
    // Keeping k characters: the first (k + 1) / 2 and the last k / 2, never one of them twice
    // and never all of them.
    const auto apart = [&](std::size_t k) {
        const std::size_t front = (k + 1) / 2;
        const std::size_t back = k / 2;
        if (front > ends.size() || back > starts.size() || (all && k >= ends.size())) return false;
        return front == 0 || back == 0 || ends[front - 1] <= starts[back - 1];
    };
    std::size_t most = std::min(2 * ends.size(), 2 * starts.size() + 1);
    if (all) most = std::min(most, ends.empty() ? 0 : ends.size() - 1);
    while (most > 0 && !apart(most)) --most;
    const auto shown = [&](std::size_t k) {
        const std::size_t front = (k + 1) / 2;
        const std::size_t back = k / 2;
        return text.left(front == 0 ? 0 : ends[front - 1]) + ellipsis +
               text.mid(back == 0 ? text.size() : starts[back - 1]);
    };
    const std::size_t keep =
        largestFitting(most, [&](std::size_t k) { return k == 0 || width(shown(k), size, weight, mono) <= room; });
    return keep == 0 ? ellipsis : shown(keep);
}

std::vector<TextRun> fitRuns(std::vector<TextRun> runs, double room) {
    std::vector<TextRun> placed;
    double x = 0;
    for (TextRun& r : runs) {
        r.x = x;
        Cut fit = cut(r.text, r.size, r.weight, room - x, r.mono);
        r.text = std::move(fit.shown);
        placed.push_back(r);
        if (!fit.width) break;
        x += *fit.width;
    }
    return placed;
}

std::vector<QString> wrap(const QString& text, double size, int weight, double room, bool mono) {
    ++layouts;
    laidOut += static_cast<std::uint64_t>(text.size());
    std::vector<QString> lines;
    const QStringList paragraphs = text.split('\n');
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font(size, weight, mono), &measuringDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(room);
            lines.push_back(paragraph.mid(l.textStart(), l.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines.emplace_back();
    }
    return lines;
}

Limited wrapAtMost(const QString& text, double size, int weight, double room, std::size_t count, const QString& mark,
                   bool mono) {
    const auto [start, whole] = linesCap(text, room, count + 1);
    std::vector<QString> lines = wrap(start, size, weight, room, mono);
    if (lines.size() <= count && whole) return {std::move(lines), false};
    lines.resize(std::min(lines.size(), count));
    if (!lines.empty()) lines.back() = elide(lines.back() + mark, size, weight, room, mono);
    return {std::move(lines), true};
}

std::vector<QString> wrapLimited(const QString& text, double size, int weight, double room, std::size_t count,
                                 const QString& mark, bool mono) {
    return wrapAtMost(text, size, weight, room, count, mark, mono).lines;
}

std::vector<QString> breakAnywhere(const QString& text, double size, int weight, double firstRoom, double room,
                                   bool mono) {
    std::vector<QString> lines;
    QString rest = text;
    double here = firstRoom;
    while (!rest.isEmpty()) {
        ++layouts;
        const std::vector<int> ends = characterEnds(rest, lineCap(here));
        const auto head = [&](std::size_t k) { return rest.left(ends[k - 1]); };
        const std::size_t k = std::max<std::size_t>(
            1, largestFitting(ends.size(), [&](std::size_t n) { return n == 0 || width(head(n), size, weight, mono) <= here; }));
        lines.push_back(head(k));
        rest = rest.mid(ends[k - 1]);
        here = room;
    }
    return lines;
}

std::vector<QString> fitTarget(const QString& text, double size, int weight, double room, bool mono) {
    if (text.size() <= lineCap(room) && width(text, size, weight, mono) <= room) return {text};
    const std::optional<WebAddress::Parts> parts = WebAddress::split(text.toStdString());
    if (!parts) return {elideMiddle(text, size, weight, room, mono)};
    const QString lead = qt(parts->lead);
    const QString before = lead.isEmpty() ? lead : elideMiddle(lead, size, weight, room / 2, mono);
    std::vector<QString> lines =
        breakAnywhere(qt(parts->origin), size, weight, room - width(before, size, weight, mono), room, mono);
    lines.front().prepend(before);
    const QString rest = qt(parts->rest);
    if (rest.isEmpty()) return lines;
    // The rest goes on after the host, or on a line of its own when none of it would show there.
    const double left = room - width(lines.back(), size, weight, mono);
    const QString tail = elide(rest, size, weight, left, mono);
    if ((tail == rest || tail.size() > ellipsis.size()) && width(tail, size, weight, mono) <= left)
        lines.back() += tail;
    else
        lines.push_back(elide(rest, size, weight, room, mono));
    return lines;
}

constexpr char16_t markOpen = 0x27EA, markClose = 0x27EB;

bool endsInMark(const QString& line, bool inMark) {
    for (const QChar c : line) {
        if (c == markOpen) inMark = true;
        if (c == markClose) inMark = false;
    }
    return inMark;
}

std::vector<TextRun> markedRuns(const QString& line, double size, int weight, QColor colour, bool mono, bool inMark) {
    std::vector<TextRun> runs;
    qsizetype start = 0;
    auto cut = [&](qsizetype end, bool mark) {
        if (end > start) {
            TextRun r = run(line.mid(start, end - start), size, weight, mark ? SystemColours::orange() : colour, mono);
            r.x = start > 0 ? width(line.left(start), size, weight, mono) : 0;
            runs.push_back(std::move(r));
        }
        start = end;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == markOpen && !inMark) {
            cut(i, false);
            inMark = true;
        } else if (line[i] == markClose && inMark) {
            cut(i + 1, true);
            inMark = false;
        }
    }
    cut(line.size(), inMark);
    if (runs.empty()) runs.push_back(run(line, size, weight, colour, mono));
    return runs;
}

PaintOp line(std::vector<TextRun> runs, QPointF origin) {
    PaintOp op;
    op.kind = PaintOp::Kind::text;
    op.runs = std::move(runs);
    op.origin = origin;
    return op;
}

TextRun run(QString text, double size, int weight, QColor colour, bool mono) {
    return {std::move(text), size, weight, colour, 0, mono};
}

QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace pindle::TextStyle
