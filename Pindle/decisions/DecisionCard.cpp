#include "decisions/DecisionCard.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QLocale>

#include "RivirOzid/ShownText.h"
#include "decisions/CardButtons.h"
#include "decisions/PermissionSummary.h"
#include "decisions/ReadGate.h"
#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "store/AgentTraits.h"

namespace pindle::DecisionCard {

namespace {

using PaintOps::white;

constexpr double questionSize = 13;
constexpr double optionSize = 13;
constexpr double descriptionSize = 11;
constexpr double optionPad = 6;
constexpr double optionGap = 8;     // between an option's mark and its label
constexpr double optionRadius = 8;
constexpr double fallbackSize = 11;
constexpr double detailSize = 13;
constexpr double targetSize = 11.5;
constexpr double codeSize = 11.5;
constexpr double codePad = 10;
constexpr double codeRadius = 10;
// A why is shown whole above the code up to this many lines; a longer one stands whole in the
// code block too.
constexpr int detailLines = 10;
constexpr double moreSize = 11;  // the mark under code that goes on out of sight
constexpr double moreGap = 4;
constexpr double unreadOpacity = 0.45;  // the allow bar while the request is not yet read
// The code block's bar: the track takes the pointer over this width at the block's right edge,
// the thumb drawn narrower in its middle, clear of the block's rounded corners.
constexpr double trackWidth = 12;
constexpr double trackInset = 2;
constexpr double thumbWidth = 5;
const QString toEndText = QStringLiteral("Sonuna git");
const QString toStartText = QStringLiteral("Başa git");
const QString fallbackText = QStringLiteral("Uygulamada cevapla");
constexpr double cutMarkGap = 6;  // between the cut notice's mark and its text
const std::string noText;

QString qt(const std::string& s) { return TextStyle::qt(s); }

ContentHit button(const QRectF& rect, ContentHit::Action action, bool enabled = true) {
    return {rect, std::move(action), {}, enabled};
}

using TextStyle::endsInMark;
using TextStyle::markedRuns;

// Lines of text stacked from `top`, each a text op; returns the height they take.
double addLines(std::vector<PaintOp>& ops, const std::vector<QString>& lines, double size, int weight,
                QColor colour, double left, double top, bool mono = false) {
    const TextStyle::Metrics m = TextStyle::metrics(size, weight, mono);
    double y = top;
    bool inMark = false;
    for (const QString& l : lines) {
        ops.push_back(TextStyle::line(markedRuns(l, size, weight, colour, mono, inMark), {left, y + m.ascent}));
        inMark = endsInMark(l, inMark);
        y += m.lineHeight;
    }
    return y - top;
}

// Code lines as they are drawn: long lines wrap, the indentation of a line stays, and a diff
// line's continuations stand under its text, clear of its "−" or "+" mark.
std::vector<Layout::CodeLine> codeLines(const QString& line, double room, bool diff, QColor colour) {
    if (TextStyle::width(line, codeSize, TextStyle::regular, true) <= room) return {{line, colour}};
    const bool marked = diff && (line.startsWith(QStringLiteral("\u2212 ")) || line.startsWith(QStringLiteral("+ ")));
    const QString mark = marked ? line.left(2) : QString();
    const double under = marked ? TextStyle::width(mark, codeSize, TextStyle::regular, true) : 0;
    const QString text = line.mid(mark.size());
    std::vector<Layout::CodeLine> out;
    for (QString& l : TextStyle::wrap(text, codeSize, TextStyle::regular, room - under, true))
        out.push_back({std::move(l), colour, 0, under});
    qsizetype indent = 0;
    while (indent < text.size() && text[indent].isSpace()) ++indent;
    if (!out.empty()) {
        out.front().text.prepend(mark + text.left(indent));
        out.front().x = 0;
    }
    return out;
}

// Lines of a notice or warning that line up with the header's headline, an exclamation mark
// hanging before the first; returns the height they take.
double markedLines(Layer& layer, const std::vector<QString>& lines, QColor colour, double top) {
    const double side = Symbols::side(detailSize);
    const TextStyle::Metrics m = TextStyle::metrics(detailSize, TextStyle::regular);
    const QRectF mark(detailIndent - cutMarkGap - side, top + (m.lineHeight - side) / 2, side, side);
    layer.ops.push_back(PaintOps::fill(Symbols::path("exclamationmark.triangle.fill", mark), SystemColours::orange()));
    return addLines(layer.ops, lines, detailSize, TextStyle::regular, colour, detailIndent, top);
}

double lit(const Input& in, const std::string& key) {
    if (auto found = in.lit.find(key); found != in.lit.end()) return found->second;
    return in.hovered == key || in.pressed == key ? 1 : 0;
}

void fallbackButton(ContentPiece& piece, Layer& layer, const Session& card, const Input& in, double top,
                    bool fullWidth) {
    const TextStyle::Metrics m = TextStyle::metrics(fallbackSize, TextStyle::regular);
    const double w = TextStyle::width(fallbackText, fallbackSize, TextStyle::regular);
    const QRectF rect = fullWidth ? QRectF(0, top, in.width, m.lineHeight) : QRectF(0, top, w, m.lineHeight);
    layer.ops.push_back(TextStyle::line({TextStyle::run(fallbackText, fallbackSize, TextStyle::regular, white(0.5))},
                                        {rect.center().x() - w / 2, top + m.ascent}));
    layer.ops.push_back(accessibleElement(rect, Accessible::Role::button, fallbackText));
    piece.hits.push_back(button(rect, Act::Decide{card.id(), DecisionAction::fallback}));
    piece.height = rect.bottom();
}

ContentPiece questionCard(const Session& card, const Input& in, Layout& layout) {
    ContentPiece piece;
    const std::string id = card.id();
    const QColor tint = pindle::tint(card.agent);
    const std::vector<AgentQuestion>& questions = layout.questions(card);
    const std::vector<Layout::Question>& text = layout.questionText(card, in.width);

    Layer list("decision:" + id + ":questions", 1, {}, {});
    std::vector<ContentHit> optionHits;
    double y = 0;
    bool first = true;
    auto gap = [&] {
        if (!first) y += spacing;
        first = false;
    };
    const TextStyle::Metrics om = TextStyle::metrics(optionSize, TextStyle::regular);
    const TextStyle::Metrics dm = TextStyle::metrics(descriptionSize, TextStyle::regular);
    for (std::size_t q = 0; q < questions.size(); ++q) {
        const AgentQuestion& question = questions[q];
        gap();
        y += addLines(list.ops, text[q].text, questionSize, TextStyle::semibold, Qt::white, 0, y);
        const auto chosen = card.selections.find(question.question);
        for (std::size_t o = 0; o < question.options.size(); ++o) {
            const AgentQuestion::Option& option = question.options[o];
            gap();
            const double side = Symbols::side(optionSize);
            const double textLeft = optionPad + side + optionGap;
            const std::vector<QString>& labelLines = text[q].options[o].label;
            const std::vector<QString>& descLines = text[q].options[o].description;
            const double textHeight = static_cast<double>(labelLines.size()) * om.lineHeight +
                                      static_cast<double>(descLines.size()) * dm.lineHeight;
            const QRectF row(0, y, in.width, std::max(textHeight, side) + 2 * optionPad);
            list.ops.push_back(PaintOps::fill(PaintOps::rounded(row, optionRadius), white(0.06)));
            const bool ticked = chosen != card.selections.end() &&
                                std::find(chosen->second.begin(), chosen->second.end(), option.label) !=
                                    chosen->second.end();
            const QRectF mark(optionPad, y + optionPad + (om.lineHeight - side) / 2, side, side);
            if (auto path = Symbols::named(ticked ? "checkmark.circle.fill" : "circle", mark))
                list.ops.push_back(PaintOps::fill(*path, tint));
            const double after = addLines(list.ops, labelLines, optionSize, TextStyle::regular, tint, textLeft,
                                          y + optionPad);
            addLines(list.ops, descLines, descriptionSize, TextStyle::regular, white(0.5), textLeft,
                     y + optionPad + after);
            list.ops.push_back(accessibleElement(row, Accessible::Role::button, QString::fromStdString(option.label),
                                                 {}, true, ticked));
            optionHits.push_back(button(row, Act::ToggleOption{id, q, o}));
            y = row.bottom();
        }
    }
    const double listHeight = y;
    const double area = std::min(listHeight, questionsMaxHeight);
    const double scroll = std::clamp(in.questionScroll, 0.0, listHeight - area);
    list.transform = QTransform::fromTranslate(0, -scroll);
    list.clip = PaintOps::rounded(QRectF(0, scroll, in.width, area), 0);
    piece.layers.push_back(std::move(list));
    const QRectF view(0, 0, in.width, area);
    for (ContentHit& hit : optionHits) {
        hit.rect = hit.rect.translated(0, -scroll).intersected(view);
        if (!hit.rect.isEmpty()) piece.hits.push_back(hit);
    }
    if (listHeight > area) piece.scrolls.push_back({questionsScrollKey(id), view, listHeight - area});

    double top = area > 0 ? area + spacing : 0;
    const QString send = QStringLiteral("Gönder");
    const bool enabled = canSend(questions, card.selections);
    const ContentHit sendHit = button(QRectF(QPointF(0, top), CardButtons::pillSize(send)),
                                      Act::Decide{id, DecisionAction::answers}, enabled);
    piece.layers.push_back(CardButtons::pill("decision:" + id + ":send", sendHit.rect, tint, Qt::black, send,
                                             enabled && in.pressed == sendHit.key(), enabled));
    piece.hits.push_back(sendHit);
    top = sendHit.rect.bottom() + spacing;
    Layer rest("decision:" + id + ":fallback", 1, {}, {});
    fallbackButton(piece, rest, card, in, top, false);
    piece.layers.push_back(std::move(rest));
    return piece;
}

// How many code lines lie below an area `height` high scrolled by `scroll`, wholly or cut by
// its edge. Found by search, however long the code is.
std::size_t linesBelow(const std::vector<Layout::CodeLine>& code, double scroll, double height, double lineHeight) {
    // 1e-6: a line whose bottom meets the area's edge shows whole.
    const auto end = std::upper_bound(code.begin(), code.end(), scroll + height - lineHeight + 1e-6,
                                      [](double at, const Layout::CodeLine& l) { return at < l.top; });
    return static_cast<std::size_t>(code.end() - end);
}

// The room under a code block that scrolls, kept whether or not it shows the mark, so that the
// buttons below stay where they are while it scrolls.
double hiddenLinesRoom() { return moreGap + TextStyle::metrics(moreSize, TextStyle::regular).lineHeight; }

// Under a code block that scrolls, buttons at the right that move it. While lines lie below its
// window, "… N satır daha" and "Sonuna git" with an arrow down, which goes on a window at a
// time to the first line not yet seen, and to the end once every line below was seen
// (ReadGate::onTo): nobody has to wheel through a long request, and no press passes a line
// unseen. While lines lie above, "Başa git" with an arrow up, back towards the start
// (ReadGate::backTo), so that a reader with only buttons, an assistive tool's, can bring into
// view all that lies above too.
// Returns where its box begins at the left.
double jumpButton(ContentPiece& piece, Layer* layer, const QString& label, bool down, ContentHit::Action action,
                  double right, double top) {
    const TextStyle::Metrics m = TextStyle::metrics(moreSize, TextStyle::regular);
    const double y = top + moreGap;
    const double side = Symbols::side(moreSize);
    const QRectF cue(right - side, y + (m.lineHeight - side) / 2, side, side);
    const double labelLeft = cue.left() - 4 - TextStyle::width(label, moreSize, TextStyle::medium);
    const QRectF rect(labelLeft - 4, top, right + codePad - labelLeft + 4, hiddenLinesRoom());
    if (!layer) return rect.left();
    layer->ops.push_back(TextStyle::line({TextStyle::run(label, moreSize, TextStyle::medium, white(0.75))},
                                         {labelLeft, y + m.ascent}));
    const QPointF centre = cue.center();
    QTransform turn;
    if (down) turn.translate(centre.x(), centre.y()).rotate(180).translate(-centre.x(), -centre.y());
    layer->ops.push_back(PaintOps::fill(turn.map(Symbols::path("arrow.up", cue)), white(0.75)));
    layer->ops.push_back(accessibleElement(rect, Accessible::Role::button, label));
    piece.hits.push_back(button(rect, std::move(action)));
    return rect.left();
}

// `on` and `back` where the block moves on down to and back up to, when it is scrolled at all.
void jumpMarks(ContentPiece& piece, const std::string& id, const std::string& area, std::size_t below,
               bool scrolled, double on, double back, double width, double top) {
    if (below == 0 && !scrolled) return;
    Layer more("decision:" + id + ":code-more", 1, {}, {});
    if (below > 0) {
        const TextStyle::Metrics m = TextStyle::metrics(moreSize, TextStyle::regular);
        const QString count = QLocale(QLocale::Turkish, QLocale::Turkey).toString(qulonglong(below));
        const QString text = QStringLiteral("\u2026 %1 satır daha").arg(count);
        more.ops.push_back(TextStyle::line({TextStyle::run(text, moreSize, TextStyle::regular, white(0.5))},
                                           {codePad, top + moreGap + m.ascent}));
    }
    // Each keeps its place whether or not the other shows: a pointer resting on one never finds
    // the other under it after a press.
    const double toEndLeft = jumpButton(piece, below > 0 ? &more : nullptr, toEndText, true,
                                        Act::ScrollToEnd{id, area, on}, width - codePad, top);
    if (scrolled) jumpButton(piece, &more, toStartText, false, Act::ScrollBack{id, area, back}, toEndLeft - codePad, top);
    piece.layers.push_back(std::move(more));
}

// The bar at the right edge of a code block that scrolls: a faint track and a thumb whose
// place and length show where the view stands in the code; the view drags it.
ScrollArea codeArea(const std::string& id, const QRectF& box, double overflow) {
    ScrollArea area{codeScrollKey(id), box, overflow};
    area.keepsSeen = true;
    area.track = QRectF(box.right() - trackInset - trackWidth, box.top() + codeRadius / 2, trackWidth,
                        box.height() - codeRadius);
    return area;
}

Layer codeBar(const std::string& id, const ScrollArea& area, double scroll) {
    const auto narrow = [](const QRectF& r) {
        return QRectF(r.center().x() - thumbWidth / 2, r.top(), thumbWidth, r.height());
    };
    const QRectF track = narrow(area.track), thumb = narrow(area.thumb(scroll));
    return Layer("decision:" + id + ":code-bar", 1, {},
                 {PaintOps::fill(PaintOps::rounded(track, thumbWidth / 2), white(0.06)),
                  PaintOps::fill(PaintOps::rounded(thumb, thumbWidth / 2), white(0.4))});
}

// The why and the what, then the code; returns the height, and what of the request is still to
// be read: what its code block must have shown on screen and has not (ReadGate). The code block
// holds only the lines that show through its area, however long the code is.
double permissionBody(ContentPiece& piece, const Session& card, const Input& in, Layout& layout,
                      ReadGate::Unread& unread) {
    const std::string id = card.id();
    const QColor tint = pindle::tint(card.agent);
    const Layout::Body& b = layout.body(card, in.home, in.width, in.headerCut);
    double y = 0;
    if (!b.detail.empty() || !b.target.empty()) {
        Layer detail("decision:" + id + ":detail", 1, {}, {});
        y += addLines(detail.ops, b.detail, detailSize, TextStyle::regular, white(0.75), detailIndent, y);
        if (!b.target.empty()) {
            if (!b.detail.empty()) y += 3;
            y += addLines(detail.ops, b.target, targetSize, TextStyle::medium, PaintOps::withAlpha(tint, 0.9),
                          detailIndent, y, true);
        }
        piece.layers.push_back(std::move(detail));
    }
    if (!b.code.empty()) {
        if (y > 0) y += 8;
        Layer code("decision:" + id + ":code", 1, {}, {});
        const TextStyle::Metrics m = TextStyle::metrics(codeSize, TextStyle::regular, true);
        const double contentHeight = b.codeContent;
        const double height = codeHeight(card.toolName, contentHeight);
        const QRectF box(0, y, in.width, height);
        const double scroll = std::clamp(in.codeScroll, 0.0, contentHeight - height);
        // A line a whole line height beyond the area's edges shows nothing of its ink.
        const auto first = std::lower_bound(b.code.begin(), b.code.end(), scroll - 2 * m.lineHeight,
                                            [](const Layout::CodeLine& l, double at) { return l.top < at; });
        for (auto l = first; l != b.code.end() && l->top < scroll + height + m.lineHeight; ++l)
            code.ops.push_back(
                TextStyle::line(markedRuns(l->text, codeSize, TextStyle::regular, l->colour, true, l->inMark),
                                {codePad + l->x, l->top + m.ascent}));
        code.transform = QTransform::fromTranslate(0, y - scroll);
        code.clip = PaintOps::rounded(QRectF(0, scroll, in.width, height), codeRadius);
        // Assistive tools read the block's whole text, however little of it shows.
        piece.layers.push_back(Layer("decision:" + id + ":code-box", 1, {},
                                     {PaintOps::fill(PaintOps::rounded(box, codeRadius), PaintOps::black(0.4)),
                                      accessibleElement(box, Accessible::Role::text, b.codeText)}));
        piece.layers.push_back(std::move(code));
        piece.layers.push_back(Layer("decision:" + id + ":code-edge", 1, {},
                                     {PaintOps::stroke(PaintOps::rounded(box, codeRadius), white(0.08), 1)}));
        y = box.bottom();
        if (contentHeight > height) {
            const ScrollArea area = codeArea(id, box, contentHeight - height);
            piece.layers.push_back(codeBar(id, area, scroll));
            piece.scrolls.push_back(area);
            // Only the padding out of sight is no line to count.
            const std::size_t below = linesBelow(b.code, scroll, height, m.lineHeight);
            const ReadGate::Span view{scroll, scroll + height};
            const double on = ReadGate::onTo(b.read, in.codeSeen, view, area.maxOffset);
            const double back = scroll > 0 ? ReadGate::backTo(b.read, in.codeSeen, view) : 0;
            jumpMarks(piece, id, area.key, below, scroll > 0, on, back, in.width, y);
            y += hiddenLinesRoom();
            // Only what the panel has shown counts, not the window as the card lays it out: the
            // panel may hide part of it.
            unread = ReadGate::unread(b.read, in.codeSeen);
        }
    }
    if (!b.warnings.empty()) {
        Layer warnings("decision:" + id + ":warnings", 1, {}, {});
        for (const std::vector<QString>& lines : b.warnings) {
            y += y > 0 ? 8 : 0;
            y += markedLines(warnings, lines, SystemColours::orange(), y);
        }
        piece.layers.push_back(std::move(warnings));
    }
    return y;
}

ContentPiece permissionCard(const Session& card, const Input& in, Layout& layout) {
    ContentPiece piece;
    const std::string id = card.id();
    ReadGate::Unread part = ReadGate::Unread::nothing;
    double y = permissionBody(piece, card, in, layout, part);
    const bool unread = part != ReadGate::Unread::nothing;
    if (y > 0) y += spacing;
    y += 2;
    const double half = (in.width - spacing) / 2;
    const ContentHit deny = button(QRectF(0, y, half, CardButtons::neonHeight), Act::Decide{id, DecisionAction::deny});
    // Until the end of a request longer than its block, and what the card's lines cut, have
    // been on screen, the allow bar says what is left to read and takes no press; denying and
    // handing back need no reading.
    const ContentHit allow = button(QRectF(half + spacing, y, half, CardButtons::neonHeight),
                                    Act::Decide{id, DecisionAction::allow}, !unread);
    piece.layers.push_back(CardButtons::neon("decision:" + id + ":deny", deny.rect, denyColour(), Qt::white,
                                             {QStringLiteral("Reddet"), "xmark"}, lit(in, deny.key()),
                                             in.pressed == deny.key()));
    if (unread) {
        const QString left = unreadText(part);
        Layer waiting = CardButtons::neon("decision:" + id + ":allow", allow.rect, allowColour(), Qt::black,
                                          {left, {}}, 0, false, {QStringLiteral("İzin ver"), left, false});
        waiting.opacity = unreadOpacity;
        piece.layers.push_back(std::move(waiting));
    } else {
        piece.layers.push_back(CardButtons::neon("decision:" + id + ":allow", allow.rect, allowColour(), Qt::black,
                                                 {QStringLiteral("İzin ver"), "checkmark"}, lit(in, allow.key()),
                                                 in.pressed == allow.key()));
    }
    piece.hits.push_back(deny);
    piece.hits.push_back(allow);
    Layer rest("decision:" + id + ":fallback", 1, {}, {});
    fallbackButton(piece, rest, card, in, allow.rect.bottom() + spacing, true);
    piece.layers.push_back(std::move(rest));
    return piece;
}

// A request the hook had to cut, or whose input is no object of keys: what the card could show
// is not all that would run, so it shows none of it and allows nothing. The request can be
// denied, or handed back to the agent's own window, which shows it whole.
ContentPiece cutCard(const Session& card, const Input& in) {
    ContentPiece piece;
    const std::string id = card.id();
    Layer notice("decision:" + id + ":cut", 1, {}, {});
    const std::vector<QString> lines = TextStyle::wrap(card.inputCut ? cutNotice() : unreadableNotice(), detailSize,
                                                       TextStyle::regular, std::max(0.0, in.width - detailIndent));
    double y = markedLines(notice, lines, white(0.75), 0);
    piece.layers.push_back(std::move(notice));
    const bool permission = mode(card) == Mode::permission;
    if (permission) {
        y += spacing + 2;
        const ContentHit deny =
            button(QRectF(0, y, in.width, CardButtons::neonHeight), Act::Decide{id, DecisionAction::deny});
        piece.layers.push_back(CardButtons::neon("decision:" + id + ":deny", deny.rect, denyColour(), Qt::white,
                                                 {QStringLiteral("Reddet"), "xmark"}, lit(in, deny.key()),
                                                 in.pressed == deny.key()));
        piece.hits.push_back(deny);
        y = deny.rect.bottom();
    }
    Layer rest("decision:" + id + ":fallback", 1, {}, {});
    fallbackButton(piece, rest, card, in, y + spacing, permission);
    piece.layers.push_back(std::move(rest));
    return piece;
}

// The code block's lines: what the header cut, a why or target too long for its lines whole,
// the code, then the input keys the summary's other fields do not show, each part a blank line
// apart.
void layCode(Layout::Body& b, const PermissionSummary& s, const std::vector<QString>& headerCut,
             const std::optional<QString>& wholeDetail, const std::optional<QString>& wholeTarget, QColor tint,
             double width) {
    const double room = width - 2 * codePad;
    const double lineHeight = TextStyle::metrics(codeSize, TextStyle::regular, true).lineHeight;
    double top = codePad;
    QStringList spoken;
    auto add = [&](const QString& line, bool diff, QColor colour) {
        spoken << line;
        bool inMark = false;
        for (Layout::CodeLine& l : codeLines(line, room, diff, colour)) {
            l.top = top;
            l.inMark = inMark;
            inMark = endsInMark(l.text, inMark);
            b.code.push_back(std::move(l));
            top += lineHeight;
        }
    };
    for (const QString& text : headerCut) add(text, false, Qt::white);
    b.headerLines = b.code.size();
    if (wholeDetail) {
        if (!b.code.empty()) top += lineHeight;
        for (const QString& line : wholeDetail->split('\n')) add(line, false, white(0.75));
    }
    if (wholeTarget) {
        if (!b.code.empty()) top += lineHeight;
        b.targetFrom = b.code.size();
        add(*wholeTarget, false, PaintOps::withAlpha(tint, 0.9));
        b.targetTo = b.code.size();
    }
    if (s.code) {
        if (!b.code.empty()) top += lineHeight;
        const QStringList source = qt(*s.code).split('\n');
        for (qsizetype i = 0; i < source.size(); ++i) {
            add(source[i], s.codeIsDiff, s.codeIsDiff ? diffLineColour(source[i]) : white(0.88));
            if (s.codeIsDiff && i + 1 < source.size()) top += 1;  // the diff's lines stand 1 apart
        }
    }
    if (s.others) {
        if (!b.code.empty()) top += lineHeight;
        add(othersHeading(), false, white(0.5));
        for (const QString& line : qt(*s.others).split('\n')) add(line, false, white(0.88));
    }
    b.codeContent = top + codePad;
    b.codeText = spoken.join('\n');
    b.read.height = b.codeContent;
    b.read.startLines = std::max<std::size_t>(b.headerLines, 1);
    b.read.lines.reserve(b.code.size());
    for (const Layout::CodeLine& l : b.code) b.read.lines.push_back({l.top, l.top + lineHeight});
}

}  // namespace

QString cutNotice() { return QStringLiteral("İstek tam gösterilemeyecek kadar uzun; uygulamada cevapla."); }
QString unreadableNotice() { return QStringLiteral("İstek burada gösterilemiyor; uygulamada cevapla."); }
QString othersHeading() { return QStringLiteral("Diğer girdiler:"); }
QString readOnText() { return QStringLiteral("Sonuna kadar oku"); }
QString readStartText() { return QStringLiteral("Başını oku"); }
QString readMiddleText() { return QStringLiteral("Ortasını oku"); }

QString unreadText(ReadGate::Unread part) {
    switch (part) {
        case ReadGate::Unread::start: return readStartText();
        case ReadGate::Unread::middle: return readMiddleText();
        case ReadGate::Unread::end:
        case ReadGate::Unread::nothing: break;
    }
    return readOnText();
}

QColor denyColour() { return QColor::fromRgbF(1.0f, 0.16f, 0.36f, 1.0f); }
QColor allowColour() { return QColor::fromRgbF(0.12f, 1.0f, 0.5f, 1.0f); }

Mode mode(const Session& card) {
    return card.decisionEvent == "PreToolUse" ? Mode::question : Mode::permission;
}

bool canSend(const std::vector<AgentQuestion>& questions,
             const std::map<std::string, std::vector<std::string>>& selections) {
    if (questions.empty()) return false;
    return std::all_of(questions.begin(), questions.end(), [&](const AgentQuestion& q) {
        const auto found = selections.find(q.question);
        return found != selections.end() && !found->second.empty();
    });
}

QColor diffLineColour(const QString& line) {
    return line.startsWith(QChar(0x2212)) ? QColor::fromRgbF(1.0f, 0.45f, 0.5f) : QColor::fromRgbF(0.45f, 1.0f, 0.65f);
}

double codeHeight(const std::string& toolName, double contentHeight) {
    return std::min(toolName == "Bash" ? bashCodeCap : codeCap, std::max(contentHeight, codeMinHeight));
}

const PermissionSummary& Layout::summary(const Session& card, const std::string& home) {
    return summary_.get(
        [&] { return PermissionSummary::make(card.toolName, parsedToolInput(card.toolInput), card.toolInput, home); },
        card.request, card.toolName, home, card.toolInput.size(), card.request ? noText : card.toolInput);
}

const std::vector<AgentQuestion>& Layout::questions(const Session& card) {
    return questions_.get([&] { return DecisionOutput::questions(card.toolInput); }, card.toolInput);
}

const Layout::Body& Layout::body(const Session& card, const std::string& home, double width,
                                 const std::vector<QString>& headerCut) {
    const PermissionSummary& s = summary(card, home);
    return body_.get(
        [&] {
            Body b;
            const double room = width - detailIndent;
            // A why too long for its lines stands whole in the code block too.
            std::optional<QString> wholeDetail;
            if (s.detail) {
                // Line breaks that end the why carry nothing to read.
                QString detail = qt(*s.detail);
                while (detail.endsWith('\n')) detail.chop(1);
                b.detail = TextStyle::wrapLimited(detail, detailSize, TextStyle::regular, room, detailLines,
                                                  QStringLiteral(" \u2026"));
                if (TextStyle::wrap(detail, detailSize, TextStyle::regular, room).size() > b.detail.size())
                    wholeDetail = detail;
            }
            std::optional<QString> wholeTarget;
            if (s.target && !s.target->empty()) {
                const QString target = qt(*s.target);
                b.target = TextStyle::fitTarget(target, targetSize, TextStyle::medium, room, true);
                const std::vector<QString>& fitted = b.target;
                if (QStringList(fitted.begin(), fitted.end()).join(QString()) != target) wholeTarget = target;
            }
            for (const std::string& w : s.warnings)
                b.warnings.push_back(TextStyle::wrap(qt(w), detailSize, TextStyle::regular, room));
            if (s.code || s.others || wholeDetail || wholeTarget || !headerCut.empty())
                layCode(b, s, headerCut, wholeDetail, wholeTarget, pindle::tint(card.agent), width);
            return b;
        },
        summary_.made(), width, headerCut);
}

const std::vector<Layout::Question>& Layout::questionText(const Session& card, double width) {
    const std::vector<AgentQuestion>& list = questions(card);
    return questionText_.get(
        [&] {
            std::vector<Question> out;
            const double room = width - optionPad - Symbols::side(optionSize) - optionGap - optionPad;
            for (const AgentQuestion& question : list) {
                Question q;
                // The agent's words as a request's are shown: nothing in them unseen. A label is
                // one line, the answer sent back, so a break in it is marked too.
                q.text = TextStyle::wrap(qt(ShownText::code(question.question)), questionSize, TextStyle::semibold,
                                         width);
                for (const AgentQuestion::Option& option : question.options) {
                    Option o;
                    o.label = TextStyle::wrap(qt(ShownText::name(option.label)), optionSize, TextStyle::regular, room);
                    if (option.description)
                        o.description = TextStyle::wrap(qt(ShownText::code(*option.description)), descriptionSize,
                                                        TextStyle::regular, room);
                    q.options.push_back(std::move(o));
                }
                out.push_back(std::move(q));
            }
            return out;
        },
        questions_.made(), width);
}

ContentPiece draw(const Input& in) { return draw(in.card, in); }

ContentPiece draw(const Session& card, const Input& in) {
    Layout fresh;
    Layout& layout = in.layout ? *in.layout : fresh;
    if (!card.showable()) return cutCard(card, in);
    return mode(card) == Mode::question ? questionCard(card, in, layout) : permissionCard(card, in, layout);
}

std::string questionsScrollKey(const std::string& id) { return "questions:" + id; }
std::string codeScrollKey(const std::string& id) { return "code:" + id; }

}  // namespace pindle::DecisionCard
