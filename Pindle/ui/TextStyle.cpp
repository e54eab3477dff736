#include "ui/TextStyle.h"

#include <map>
#include <tuple>
#include <utility>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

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

// The end positions of the whole characters of `text`, in order.
std::vector<int> characterEnds(const QString& text) {
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) ends.push_back(static_cast<int>(finder.position()));
    return ends;
}

const QString ellipsis = QStringLiteral("\u2026");

std::uint64_t layouts = 0;

}  // namespace

std::uint64_t layoutCount() { return layouts; }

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
    return fontMetrics(size, weight, mono).horizontalAdvance(text);
}

QRectF inkBox(const QString& text, double size, int weight, bool mono) {
    return fontMetrics(size, weight, mono).boundingRect(text);
}

QString elide(const QString& text, double size, int weight, double room) {
    if (width(text, size, weight) <= room) return text;
    ++layouts;
    const double left = room - width(ellipsis, size, weight);
    QString best;
    for (int end : characterEnds(text)) {
        const QString head = text.left(end);
        if (width(head, size, weight) > left) break;
        best = head;
    }
    // A cut never leaves a space hanging before the ellipsis.
    while (best.endsWith(' ')) best.chop(1);
    return best + ellipsis;
}

std::vector<TextRun> fitRuns(std::vector<TextRun> runs, double room) {
    std::vector<TextRun> placed;
    double x = 0;
    for (TextRun& r : runs) {
        r.x = x;
        const double w = width(r.text, r.size, r.weight);
        if (x + w <= room) {
            placed.push_back(r);
            x += w;
            continue;
        }
        r.text = elide(r.text, r.size, r.weight, room - x);
        placed.push_back(r);
        break;
    }
    return placed;
}

std::vector<QString> wrap(const QString& text, double size, int weight, double room, bool mono) {
    ++layouts;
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
