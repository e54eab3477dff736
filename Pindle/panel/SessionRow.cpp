/*
 * Builds the picture and the click, scroll and swipe areas of one session row. draw() works
 * inwards from the right edge, each trailing button taking its room from x, and the title and
 * subtitle get what is left. The row is laid out undragged; the drag then reaches its layers
 * through a transform and its hits by translation, and the two must agree. An interim message is
 * measured first, as the piece's height and clip depend on it.
 */
#include "panel/SessionRow.h"

#include <algorithm>
#include <cmath>

#include "RivirOzid/ProjectName.h"
#include "RivirOzid/ShownText.h"
#include "RivirOzid/Text.h"
#include "panel/AgentBadge.h"
#include "panel/NotchSurface.h"
#include "ui/PaintOps.h"
#include "panel/ReplyButton.h"
#include "panel/SessionSubtitle.h"
#include "ui/Symbols.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "store/AgentTraits.h"

namespace pindle::SessionRow {

namespace {

constexpr double padding = 8;
constexpr double spacing = 10;
constexpr double corner = 9;
constexpr double veilStrength = 0.85;
constexpr double titleSize = 13;
constexpr double buttonSide = 24;
constexpr double buttonSymbol = 12.5;
constexpr double revealWidth = 72;
constexpr double revealHeight = 38;
constexpr double messageSize = 12.5;
constexpr double messageLeading = 2.5;
constexpr double boxIndent = 44;
constexpr double boxPadX = 10;
constexpr double boxPadY = 8;
constexpr double boxBottom = 6;

using PaintOps::white;

// The interim message wrapped for one row width. textHeight is the whole text, viewHeight the part
// that shows at a time.
struct Message {
    std::vector<QString> lines;
    double lineHeight = 0;
    double textHeight = 0;
    double viewHeight = 0;
};

Message message(const Session& s, double width) {
    Message m;
    const double room = width - boxIndent - 2 * boxPadX;
    m.lines = TextStyle::wrap(TextStyle::qt(ShownText::plain(s.message)), messageSize, TextStyle::regular, room);
    m.lineHeight = TextStyle::metrics(messageSize, TextStyle::regular).lineHeight;
    const double n = static_cast<double>(m.lines.size());
    // Leading goes between lines only, so three lines have two gaps; the max keeps an empty list
    // from counting a negative one.
    m.textHeight = n * m.lineHeight + std::max(0.0, n - 1) * messageLeading;
    m.viewHeight = std::min(m.textHeight, interimMaxHeight);
    return m;
}

PaintOp symbolOp(std::string_view symbol, QPointF centre, QColor colour) {
    const double s = Symbols::side(buttonSymbol);
    return PaintOps::fill(
        Symbols::path(symbol, QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), 1.1), colour);
}

void drawReveal(ContentPiece& piece, const Input& in, const QPainterPath& clip) {
    const QRectF rect(in.width - revealWidth, (height - revealHeight) / 2, revealWidth, revealHeight);
    const QString word = QStringLiteral("Temizle");
    const TextStyle::Metrics m = TextStyle::metrics(titleSize, TextStyle::regular);
    const double w = TextStyle::width(word, titleSize, TextStyle::regular);
    // The empty transform keeps the button still while the row slides off it.
    Layer reveal("row:" + in.session.id() + ":reveal", 1, {},
                 {PaintOps::fill(PaintOps::rounded(rect, corner), SystemColours::red()),
                  TextStyle::line({TextStyle::run(word, titleSize, TextStyle::regular, Qt::white)},
                                  {rect.center().x() - w / 2, rect.center().y() + (m.ascent - m.descent) / 2})});
    reveal.clip = clip;
    piece.layers.push_back(std::move(reveal));
}

void drawInterim(ContentPiece& piece, const Input& in, const Message& m, double boxHeight) {
    const double r = std::clamp(in.interimReveal, 0.0, 1.0);
    const std::string name = "row:" + in.session.id() + ":interim";
    // The box slides down from under the row as it unfolds.
    const QRectF area(0, height, in.width, (boxHeight + boxBottom) * r);
    // With a boxHeight of 108 and r at 0.5 the box spans y -8 to 100, and the clip starting at y
    // 46 hides its upper part.
    const QRectF box(boxIndent, height - (1 - r) * boxHeight, in.width - boxIndent, boxHeight);
    Layer back(name, r, {}, {PaintOps::fill(PaintOps::rounded(box, corner), white(0.05))});
    back.clip = PaintOps::rounded(area, 0);
    piece.layers.push_back(std::move(back));

    const QRectF view(box.left() + boxPadX, box.top() + boxPadY, box.width() - 2 * boxPadX, m.viewHeight);
    const double scroll = std::clamp(in.interimScroll, 0.0, std::max(0.0, m.textHeight - m.viewHeight));
    const double ascent = TextStyle::metrics(messageSize, TextStyle::regular).ascent;
    Layer text(name + ":text", r, {}, {});
    text.clip = PaintOps::rounded(area.intersected(view), 0);
    for (std::size_t i = 0; i < m.lines.size(); ++i) {
        const double top = view.top() - scroll + static_cast<double>(i) * (m.lineHeight + messageLeading);
        // Lines wholly outside the view are skipped; a partly visible one is drawn and cut by the
        // clip.
        if (top + m.lineHeight < view.top() || top > view.bottom()) continue;
        text.ops.push_back(TextStyle::line(
            {TextStyle::run(m.lines[i], messageSize, TextStyle::regular, white(0.78))},
            {view.left(), top + ascent}));
    }
    piece.layers.push_back(std::move(text));
    // Only a text taller than its view can scroll, by the height that is hidden: 130 units in a
    // view of 92 move by 38.
    if (m.textHeight > m.viewHeight)
        piece.scrolls.push_back({"interim:" + in.session.id(), view, m.textHeight - m.viewHeight});
}

}  // namespace

bool hasInterim(const Session& s) {
    // Ruling out finished sessions also keeps the speech bubble and the reply button out of the
    // same row, as offersReply() needs a finished one.
    return s.interim && s.state != SessionState::finished && !s.message.empty();
}

QString title(const Session& s) {
    // A title of only zero-width characters would leave the row nameless, as an empty one would.
    if (!Text::drawsNothing(s.title)) return SessionSubtitle::shownName(s.title, false);
    return SessionSubtitle::shownName(ProjectName::display(s.desktopProject, s.cwd, s.origin), false);
}

int ageMinutes(const Session& s, Date now) {
    const double minutes = (now - s.updated) / 60;
    // Fractions are dropped, so 119 seconds count as 1 minute.
    return minutes > 0 ? static_cast<int>(std::trunc(minutes)) : 0;
}

bool offersReply(const Session& s) {
    return !s.isDecision() && s.state == SessionState::finished && !s.run;
}

QString help(const Session& s) {
    if (!s.run) return {};
    const QString name = s.launcher ? TextStyle::qt(displayName(s.launcher->agent)) : QStringLiteral("başlatan");
    return "Yalnız bilgi. Yanıt, " + name + " sohbetine gider; tıkla, orası açılsın.";
}

// Only a leftward drag moves the row: a total of -130 stops at -110, and 20 stays at 0.
double dragWhileSwiping(double total) { return std::clamp(total, -maxDrag, 0.0); }

std::optional<double> dragAfterSwipe(double total) {
    // Both limits are strict: -101 clears, -100 and -36 come to rest at -75, and -35 closes the
    // row.
    if (total < -clearPast) return std::nullopt;
    return total < -stayOpen ? -openAt : 0.0;
}

ContentPiece draw(const Input& in) {
    ContentPiece piece;
    const Session& s = in.session;
    const std::string id = s.id();
    // A reveal above 0 keeps the box drawn while it folds up, after interimShown has gone false.
    const bool interim = hasInterim(s) && (in.interimShown || in.interimReveal > 0);
    const Message m = interim ? message(s, in.width) : Message{};
    const double boxHeight = m.viewHeight + 2 * boxPadY;
    // drawInterim() clamps the reveal the same way for its clip, so the height and the visible box
    // grow together: a box of 108 at 0.5 adds 57.
    const double extra = interim ? (boxHeight + boxBottom) * std::clamp(in.interimReveal, 0.0, 1.0) : 0;
    piece.height = height + extra;
    const QPainterPath clip = PaintOps::rounded(QRectF(0, 0, in.width, piece.height), 0);

    // Pushed before the row's layer, so the row covers the button until it is dragged aside.
    if (in.drag < -revealFrom) drawReveal(piece, in, clip);

    const QTransform moved = QTransform::fromTranslate(in.drag, 0);
    const QRectF rowRect(0, 0, in.width, height);
    Layer row("row:" + id, 1, moved, {});
    // The clip is mapped back through the drag: at -75 it starts at x 75, and lands on 0 again
    // once the layer is moved.
    row.clip = moved.inverted().map(clip);
    row.ops.push_back(veilOp(rowRect, corner, veilStrength, in.glassTint));
    if (in.hover) row.ops.push_back(PaintOps::fill(PaintOps::rounded(rowRect, corner), white(0.06)));

    const QPointF badgeAt(padding, (height - AgentBadge::side) / 2);
    const std::optional<Agent> launcher = s.launcher ? std::optional(s.launcher->agent) : std::nullopt;
    for (PaintOp& op : AgentBadge::ops(s.agent, s.state, launcher, in.spinElapsed, badgeAt))
        row.ops.push_back(std::move(op));
    // Moving areas are in the piece's coordinates, unlike the row's ops, so the drag is added
    // here, with a margin of 1 around the badge.
    if (AgentBadge::corner(s.state) == AgentBadge::Corner::spinner)
        piece.moving.push_back(QRectF(badgeAt, QSizeF(AgentBadge::side, AgentBadge::side))
                                   .translated(in.drag, 0)
                                   .adjusted(-1, -1, 1, 1));

    // The trailing buttons, right to left.
    std::vector<ContentHit> buttons;
    std::vector<Layer> replyLayers;
    // The right edge still free. At width 496 a clear button takes 464 to 488 and leaves x at 454.
    double x = in.width - padding;
    const double buttonTop = (height - buttonSide) / 2;
    if (in.hover && in.canClear) {
        const QRectF b(x - buttonSide, buttonTop, buttonSide, buttonSide);
        row.ops.push_back(symbolOp("xmark", b.center(), SystemColours::primary()));
        buttons.push_back({b, Act::Clear{id}, QStringLiteral("Temizle"), true});
        x = b.left() - spacing;
    }
    const double replyShown = std::clamp(in.replyShown.value_or(in.hover ? 1 : 0), 0.0, 1.0);
    // Without hover no clear button has moved x, so the place is worked out afresh: at width 496
    // with canClear, both ways give a right edge of 454.
    if (replyShown > 0 && offersReply(s)) {
        // Fading out after the pointer left, it stays where it was, beside the clear button.
        const double right = in.hover ? x : in.width - padding - (in.canClear ? buttonSide + spacing : 0);
        const QSizeF size = ReplyButton::size(true);
        const QRectF b(right - size.width(), (height - size.height()) / 2, size.width(), size.height());
        const double scale = replyButtonFrom + (1 - replyButtonFrom) * replyShown;
        const QPointF anchor(b.right(), b.center().y());
        // Qt applies the leftmost transform first: the anchor goes to the origin, the button is
        // scaled there and goes back, which holds its right edge still. The drag has to follow the
        // scaling, as in grow * moved.
        const QTransform grow = QTransform::fromTranslate(-anchor.x(), -anchor.y()) *
                                QTransform::fromScale(scale, scale) *
                                QTransform::fromTranslate(anchor.x(), anchor.y());
        replyLayers = ReplyButton::layers("row:" + id + ":reply", tint(s.agent), true, b, in.replyPress, grow * moved);
        for (Layer& l : replyLayers) l.opacity *= replyShown;
        // A button that is fading out takes no clicks and gives its room back to the title at
        // once.
        if (in.hover) {
            buttons.push_back({b, Act::OpenReply{id}, {}, true});
            x = b.left() - spacing;
        }
    }
    // This button does not wait for the pointer, and stands left of the clear button when there is
    // one.
    if (hasInterim(s)) {
        const QRectF b(x - buttonSide, buttonTop, buttonSide, buttonSide);
        const auto symbol = in.interimShown ? "text.bubble.fill" : "text.bubble";
        row.ops.push_back(symbolOp(symbol, b.center(), PaintOps::withAlpha(tint(s.agent), in.interimShown ? 1 : 0.8)));
        row.ops.push_back(accessibleElement(b, Accessible::Role::button, QStringLiteral("Ara mesaj")));
        buttons.push_back({b, Act::TogglePeek{id}, QStringLiteral("Ara mesajı göster"), true});
        x = b.left() - spacing;
    }

    // Title over subtitle, centred in the row.
    const double textLeft = padding + AgentBadge::side + spacing;
    const double room = std::max(0.0, x - textLeft);
    const TextStyle::Metrics tm = TextStyle::metrics(titleSize, TextStyle::semibold);
    const TextStyle::Metrics sm = TextStyle::metrics(SessionSubtitle::fontSize, TextStyle::regular);
    const double top = (height - (tm.lineHeight + 1 + sm.lineHeight)) / 2;
    const QString fullTitle = title(s);
    const QString shown = TextStyle::elide(fullTitle, titleSize, TextStyle::semibold, room);
    row.ops.push_back(TextStyle::line(TextStyle::markedRuns(shown, titleSize, TextStyle::semibold, Qt::white),
                                      {textLeft, top + tm.ascent}));
    const SessionSubtitle::Text subtitle = SessionSubtitle::text(s, ageMinutes(s, in.now), in.now);
    row.ops.push_back(TextStyle::line(SessionSubtitle::runs(subtitle, room),
                                      {textLeft, top + tm.lineHeight + 1 + sm.ascent}));
    // Measured on the elided title, so the help area ends where the visible text does.
    const double titleWidth = TextStyle::width(shown, titleSize, TextStyle::semibold);

    piece.layers.push_back(std::move(row));
    for (Layer& l : replyLayers) {
        l.clip = moved.inverted().map(clip);
        piece.layers.push_back(std::move(l));
    }
    if (interim) drawInterim(piece, in, m, boxHeight);

    // Hits, front first: the buttons, the title's help, then the row itself.
    for (ContentHit& b : buttons) {
        b.rect.translate(in.drag, 0);
        piece.hits.push_back(b);
    }
    piece.hits.push_back({QRectF(textLeft + in.drag, top, titleWidth, tm.lineHeight),
                          Act::None{}, fullTitle, true});
    piece.hits.push_back({rowRect.translated(in.drag, 0), Act::OpenAgentApp{id}, help(s), true});
    // Added last, behind the row's own hit: at width 496 and a drag of -30 the row keeps the
    // clicks up to x 466, and the button gets the strip beyond.
    if (in.drag < -revealFrom)
        piece.hits.push_back({QRectF(in.width - revealWidth, (height - revealHeight) / 2, revealWidth, revealHeight),
                              Act::Clear{id}, {}, true});
    piece.swipes.push_back({id, rowRect, in.canClear});
    return piece;
}

}  // namespace pindle::SessionRow
