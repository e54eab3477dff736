#include "onboardingui/OnboardingLook.h"

#include <algorithm>

#include "ui/PaintOps.h"
#include "ui/TextStyle.h"

namespace pindle::OnboardingPalette {

QColor accent() { return QColor::fromRgbF(1.0f, 0.541f, 0.239f); }
QColor accentText() { return QColor::fromRgbF(0.1f, 0.04f, 0.01f); }
QColor good() { return QColor::fromRgbF(0.36f, 0.9f, 0.55f); }
QColor warn() { return QColor::fromRgbF(1.0f, 0.74f, 0.36f); }
QColor body() { return PaintOps::white(0.8); }
QColor dim() { return PaintOps::white(0.66); }

}  // namespace pindle::OnboardingPalette

namespace pindle::OnboardingLook {

namespace {

constexpr double leadSize = 16;
constexpr double leadSpacing = 3;
constexpr double leadWidth = 560;

constexpr double primaryFont = 16;
constexpr double primaryPadding = 34;
constexpr QSizeF primaryMinimum{168, 46};
constexpr double quietFont = 14;
constexpr double quietPadding = 14;
constexpr double quietMinimumHeight = 36;

// A layer drawn smaller about its centre while pressed.
void pressIn(Layer& layer, const QRectF& rect, double scale) {
    layer.transform.translate(rect.center().x(), rect.center().y());
    layer.transform.scale(scale, scale);
    layer.transform.translate(-rect.center().x(), -rect.center().y());
}

PaintOp centredLabel(const QString& label, double size, int weight, QColor colour, const QRectF& rect) {
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    const double width = TextStyle::width(label, size, weight);
    return TextStyle::line({TextStyle::run(label, size, weight, colour)},
                           {rect.center().x() - width / 2, rect.center().y() - m.lineHeight / 2 + m.ascent});
}

// Whether `text` up to `end` closes a phrase: a comma, colon, semicolon, full stop, question
// or exclamation mark, ellipsis or dash, with any closing quotes or brackets after it.
bool phraseEndsAt(const QString& text, qsizetype end) {
    static const QString closers = QStringLiteral("”’\"')]»");
    static const QString marks = QStringLiteral(",:;.!?…–—-");
    while (end > 0 && closers.contains(text[end - 1])) --end;
    return end > 0 && marks.contains(text[end - 1]);
}

// Every line of every paragraph but its last ends a phrase, and there are `lines` of them.
bool breaksBetweenPhrases(const QStringList& paragraphs, double size, int weight, double width, std::size_t lines) {
    std::size_t count = 0;
    for (const QString& paragraph : paragraphs) {
        const std::vector<QString> wrapped = TextStyle::wrap(paragraph, size, weight, width);
        count += wrapped.size();
        for (std::size_t i = 0; i + 1 < wrapped.size(); ++i)
            if (!phraseEndsAt(wrapped[i], wrapped[i].size())) return false;
    }
    return count == lines;
}

// The narrowest width, up to `maxWidth`, at which the text takes as few lines as at `maxWidth`
// and breaks only where a phrase ends: a wrapped paragraph's lines come out of about even
// length without a clause cut in two ("satırı yeşile / dönsün."). `maxWidth`, the natural
// wrap, when no such width exists.
double phraseWidth(const QString& text, double size, int weight, double maxWidth) {
    const std::size_t lines = TextStyle::wrap(text, size, weight, maxWidth).size();
    const QStringList paragraphs = text.split('\n');
    if (lines <= static_cast<std::size_t>(paragraphs.size())) return maxWidth;
    // The widest line of such a wrap runs from a paragraph's start or a phrase's end to a
    // phrase's end or the paragraph's end: those runs' widths are the only ones to try. A lead
    // is a sentence or two; only its first phrases count, so a long text costs no more.
    constexpr std::size_t maxEnds = 12;
    std::vector<double> widths;
    for (const QString& paragraph : paragraphs) {
        std::vector<qsizetype> ends{0};
        for (qsizetype i = 1; i < paragraph.size() && ends.size() < maxEnds; ++i)
            if (paragraph[i].isSpace() && phraseEndsAt(paragraph, i)) ends.push_back(i);
        ends.push_back(paragraph.size());
        for (std::size_t a = 0; a < ends.size(); ++a)
            for (std::size_t b = a + 1; b < ends.size(); ++b) {
                // Half a point over the run's own width, as no word is that narrow.
                const double width =
                    TextStyle::width(paragraph.mid(ends[a], ends[b] - ends[a]).trimmed(), size, weight) + 0.5;
                if (width < maxWidth) widths.push_back(width);
            }
    }
    std::sort(widths.begin(), widths.end());
    for (double width : widths)
        if (breaksBetweenPhrases(paragraphs, size, weight, width, lines)) return width;
    return maxWidth;
}

}  // namespace

PaintOp focusRing(const QRectF& rect, double radius) {
    const QRectF ring = rect.adjusted(-4, -4, 4, 4);
    const double r = std::min(radius + 3, std::min(ring.width(), ring.height()) / 2);
    return PaintOps::stroke(PaintOps::rounded(ring, r), PaintOps::white(0.9), 2);
}

Block paragraph(const QString& text, double size, int weight, QColor colour, double extraSpacing,
                double maxWidth, double centreX, double top, int maxLines) {
    Block block;
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    double y = top;
    bool first = true;
    // With a limit, only the start of the text that one line more can hold is laid out.
    std::vector<QString> lines =
        maxLines > 0 ? TextStyle::wrapLimited(text, size, weight, maxWidth, static_cast<std::size_t>(maxLines) + 1, {})
                     : TextStyle::wrap(text, size, weight, maxWidth);
    if (maxLines > 0 && lines.size() > static_cast<std::size_t>(maxLines)) {
        // The rest of the text runs on in the last line shown, cut where it no longer fits.
        QString rest;
        for (std::size_t i = static_cast<std::size_t>(maxLines) - 1; i < lines.size(); ++i)
            rest += (rest.isEmpty() ? QString() : QStringLiteral(" ")) + lines[i];
        lines.resize(static_cast<std::size_t>(maxLines));
        lines.back() = TextStyle::elide(rest, size, weight, maxWidth);
        block.cut = true;
    }
    for (const QString& line : lines) {
        if (!first) y += extraSpacing;
        first = false;
        const double width = TextStyle::width(line, size, weight);
        block.ops.push_back(TextStyle::line({TextStyle::run(line, size, weight, colour)},
                                            {centreX - width / 2, y + m.ascent}));
        block.size.setWidth(std::max(block.size.width(), width));
        y += m.lineHeight;
    }
    block.size.setHeight(y - top);
    return block;
}

Block leftParagraph(const QString& text, double size, int weight, QColor colour,
                    double extraSpacing, double maxWidth, QPointF topLeft) {
    Block block;
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    double y = topLeft.y();
    bool first = true;
    for (const QString& line : TextStyle::wrap(text, size, weight, maxWidth)) {
        if (!first) y += extraSpacing;
        first = false;
        block.ops.push_back(TextStyle::line({TextStyle::run(line, size, weight, colour)},
                                            {topLeft.x(), y + m.ascent}));
        block.size.setWidth(std::max(block.size.width(), TextStyle::width(line, size, weight)));
        y += m.lineHeight;
    }
    block.size.setHeight(y - topLeft.y());
    return block;
}

double put(Layer& layer, const Block& block) {
    layer.ops.insert(layer.ops.end(), block.ops.begin(), block.ops.end());
    return block.size.height();
}

Block headline(const QString& text, double size, double centreX, double top) {
    return paragraph(text, size, TextStyle::bold, Qt::white, size * -0.1, 10000, centreX, top);
}

Block lead(const QString& text, double centreX, double top) {
    return paragraph(text, leadSize, TextStyle::regular, OnboardingPalette::body(), leadSpacing,
                     phraseWidth(text, leadSize, TextStyle::regular, leadWidth), centreX, top);
}

QSizeF primarySize(const QString& label) {
    const double width = TextStyle::width(label, primaryFont, TextStyle::semibold) + 2 * primaryPadding;
    return {std::max(width, primaryMinimum.width()), primaryMinimum.height()};
}

QSizeF quietSize(const QString& label) {
    const double width = TextStyle::width(label, quietFont, TextStyle::medium) + 2 * quietPadding;
    return {width, std::max(quietMinimumHeight,
                            TextStyle::metrics(quietFont, TextStyle::medium).lineHeight)};
}

Layer primaryButton(const std::string& name, const QString& label, const QRectF& rect,
                    const ButtonState& state) {
    Layer layer(name, 1, {}, {});
    const QPainterPath capsule = PaintOps::capsule(rect);
    layer.ops.push_back(PaintOps::fill(capsule, PaintOps::withAlpha(OnboardingPalette::accent(),
                                                                     state.enabled ? 1 : 0.6)));
    if (state.hovered() > 0 && state.enabled)
        layer.ops.push_back(PaintOps::fill(capsule, PaintOps::white(0.18 * state.hovered())));
    layer.ops.push_back(centredLabel(label, primaryFont, TextStyle::semibold,
                                     OnboardingPalette::accentText(), rect));
    if (state.focused) layer.ops.push_back(focusRing(rect, 99));
    if (state.held() > 0 && state.enabled) pressIn(layer, rect, 1 - 0.03 * state.held());
    return layer;
}

Layer quietButton(const std::string& name, const QString& label, const QRectF& rect,
                  const ButtonState& state) {
    // Disabled, it fades as the toolkit's own buttons do.
    Layer layer(name, !state.enabled ? 0.45 : state.pressed ? 0.6 : 1, {}, {});
    layer.ops.push_back(centredLabel(label, quietFont, TextStyle::medium,
                                     PaintOps::white(state.enabled ? 0.8 + 0.2 * state.hovered() : 0.8), rect));
    if (state.focused) layer.ops.push_back(focusRing(rect, 99));
    return layer;
}

namespace {
constexpr double pillFont = 13;
constexpr double pillPadding = 16;
constexpr double pillHeight = 30;
constexpr double pillMark = 14;
}  // namespace

QSizeF pillSize(const QString& label, bool withMark) {
    return {TextStyle::width(label, pillFont, TextStyle::semibold) + 2 * pillPadding +
                (withMark ? pillMark + 6 : 0),
            pillHeight};
}

Layer pillButton(const std::string& name, const QString& label, const QRectF& rect,
                 const ButtonState& state, std::vector<PaintOp> mark) {
    Layer layer(name, state.enabled ? 1 : 0.5, {}, {});
    const QPainterPath capsule = PaintOps::capsule(rect);
    layer.ops.push_back(PaintOps::fill(capsule, PaintOps::white(state.enabled ? 0.17 + 0.09 * state.hovered() : 0.17)));
    const double markRoom = mark.empty() ? 0 : pillMark + 6;
    const double textWidth = TextStyle::width(label, pillFont, TextStyle::semibold);
    const double left = rect.center().x() - (textWidth + markRoom) / 2;
    layer.ops.insert(layer.ops.end(), mark.begin(), mark.end());
    const TextStyle::Metrics m = TextStyle::metrics(pillFont, TextStyle::semibold);
    layer.ops.push_back(TextStyle::line({TextStyle::run(label, pillFont, TextStyle::semibold, Qt::white)},
                                        {left + markRoom, rect.center().y() - m.lineHeight / 2 + m.ascent}));
    if (state.focused) layer.ops.push_back(focusRing(rect, 99));
    if (state.held() > 0 && state.enabled) pressIn(layer, rect, 1 - 0.03 * state.held());
    return layer;
}

// Where a pill's mark goes: left of its label, in a square of the mark's size.
QRectF pillMarkBox(const QString& label, const QRectF& rect) {
    const double textWidth = TextStyle::width(label, pillFont, TextStyle::semibold);
    const double left = rect.center().x() - (textWidth + pillMark + 6) / 2;
    return {left, rect.center().y() - pillMark / 2, pillMark, pillMark};
}

std::vector<PaintOp> card(const QRectF& rect, bool lit) {
    const QPainterPath shape = PaintOps::rounded(rect, 20);
    return {PaintOps::fill(shape, PaintOps::black(0.34)), PaintOps::fill(shape, PaintOps::white(lit ? 0.12 : 0.06)),
            PaintOps::stroke(PaintOps::rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), 19.5),
                             PaintOps::white(lit ? 0.24 : 0.1), 1)};
}

}  // namespace pindle::OnboardingLook
