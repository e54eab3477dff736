/*
 * Builds the display list of one session's card: a header, a body chosen by the session's state,
 * the reply button shown on hover and the strip behind a swiped card, together with their hit
 * areas, editor slots and scroll areas. draw stacks header and body from a zero origin, shifts
 * them in by the padding, then adds what is placed by the card's own edges. Fitted texts go
 * through a Layout, which drawKept takes from State before drawing; afterwards it notes the
 * height, so a later height question can be answered without drawing. State also holds the
 * transitions for hover, press, reply rows and pulses. drawer ties all this to the model and the
 * view, reading each transition at the frame's time.
 */
#include "panel/ReplyCard.h"

#include <algorithm>
#include <cmath>

#include <QDir>

#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/ProjectName.h"
#include "RivirOzid/ShownText.h"
#include "decisions/CardButtons.h"
#include "decisions/DecisionCard.h"
#include "decisions/PermissionSummary.h"
#include "mascot/MascotDirector.h"
#include "panel/AgentBadge.h"
#include "panel/AgentMarks.h"
#include "panel/NotchSurface.h"
#include "panel/NotchView.h"
#include "ui/PaintOps.h"
#include "panel/PanelStyle.h"
#include "panel/ReplyButton.h"
#include "panel/SessionRow.h"
#include "panel/SessionSubtitle.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "settings/Settings.h"
#include "store/AgentTraits.h"
#include "bridge/BridgeServer.h"
#include "store/PanelCommands.h"
#include "store/SessionModel.h"

namespace pindle::ReplyCard {

namespace {

using PaintOps::white;

constexpr double stackGap = 8;
constexpr double headerGap = 9;
constexpr double permissionGap = 12;
constexpr double titleSize = 14;
constexpr double headlineSize = 16;
constexpr double factsSize = 11;
constexpr double buttonSide = 24;
constexpr double buttonSymbol = 12.5;
constexpr double ringSide = 24;
constexpr double ringSize = 9;
constexpr double iconSide = 40;
constexpr double iconRadius = 10;
constexpr double toolBadgeSide = 20;
constexpr double messageSize = 12.5;
constexpr double messageLeading = 2.5;
constexpr double sentSize = 11;
constexpr double rowRadius = 10;
constexpr double rowPadLeading = 10;
constexpr double rowPadTrailing = 4;
constexpr double rowPadVertical = 4;
constexpr double rowSpacing = 8;
constexpr double sendSide = 24;
constexpr double placeholderTop = 4.5;
constexpr double replyButtonInset = 10;
constexpr double replyButtonGap = 8;  // between the closed body's text and "Yanıtla"
constexpr double pulseGlowRoom = 12;  // the sweep's blurred glow reaches this far out of the row
const QString waitingText = QStringLiteral("Uygulamada onay bekliyor");
const QString doneText = QStringLiteral("İş tamamlandı.");

QString qt(const std::string& s) { return TextStyle::qt(s); }

ContentHit hit(const QRectF& rect, ContentHit::Action action, QString help = {}, bool enabled = true) {
    return {rect, std::move(action), std::move(help), enabled};
}

// replyLineHeight counts the leading below a line as part of it; this is the line alone.
double lineUnit() { return replyLineHeight() - messageLeading; }
// The last line has no leading after it, hence one is taken off. If a line with its leading were
// 17.5, three lines would need ceil(52.5 - 2.5) = 50.
double lines(int n) { return std::ceil(n * replyLineHeight() - messageLeading); }

// The symbol keeps the size given by buttonSymbol and is centred in the box, whatever the box's
// size. A name without a symbol draws an empty path rather than failing.
PaintOp symbolOp(std::string_view name, const QRectF& box, QColor colour, double weight = 1) {
    const double side = Symbols::side(buttonSymbol);
    const QRectF fitted(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    return PaintOps::fill(Symbols::named(name, fitted, weight).value_or(QPainterPath()), colour);
}

std::vector<PaintOp> ringOps(const Ring& r, QPointF centre, QColor tint) {
    // The 2 point stroke is centred on the circle, so the radius is 11 in a box of 24 and the
    // outer edge just touches it.
    const double radius = (ringSide - 2) / 2;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // Qt counts angles counterclockwise from three o'clock, so 90 is the top and a negative sweep
    // runs clockwise. A fraction of 0.25 sweeps -90 degrees, from the top to three o'clock.
    arc.arcTo(circle, 90, -360 * r.fraction);
    PaintOp track = PaintOps::stroke(PaintOps::ellipse(circle), white(0.12), 2);
    PaintOp progress = PaintOps::stroke(arc, tint, 2);
    progress.roundCap = true;
    const TextStyle::Metrics m = TextStyle::metrics(ringSize, TextStyle::regular, true);
    const double w = TextStyle::width(r.seconds, ringSize, TextStyle::regular, true);
    return {track, progress,
            TextStyle::line({TextStyle::run(r.seconds, ringSize, TextStyle::regular, Qt::white, true)},
                            {centre.x() - w / 2, centre.y() + (m.ascent - m.descent) / 2})};
}

// The trailing buttons of a header, right to left from `right`; returns the left edge left.
double trailing(ContentPiece& piece, Layer& layer, const Input& in, double right, double midY, bool openApp) {
    const std::string id = in.card->id();
    const QColor tint = pindle::tint(in.card->agent);
    double x = right;
    // Takes the next square from the right and moves x one gap past it, so the order of the calls
    // is the order of the buttons from right to left.
    auto place = [&](double side) {
        const QRectF box(x - side, midY - side / 2, side, side);
        x = box.left() - headerGap;
        return box;
    };
    const QRectF close = place(buttonSide);
    layer.ops.push_back(symbolOp("xmark", close, white(0.55)));
    layer.ops.push_back(accessibleElement(close, Accessible::Role::button, QStringLiteral("Kapat")));
    // A demo card keeps its close button visible, but the hit is disabled.
    piece.hits.push_back(hit(close, Act::Dismiss{id}, QStringLiteral("Kapat"), !in.demo));
    if (openApp) {
        const QRectF open = place(buttonSide);
        layer.ops.push_back(symbolOp("arrow.up.right.square", open, white(0.55)));
        layer.ops.push_back(accessibleElement(open, Accessible::Role::button, QStringLiteral("Sohbeti aç")));
        piece.hits.push_back(hit(open, Act::OpenAgentApp{id}, QStringLiteral("Sohbeti aç")));
    }
    // A long request's ring runs over the longer hold it was given.
    const double window = in.card->isDecision() ? DecisionOutput::window(in.decisionWindow, in.card->toolInput.size())
                                                : in.replyWindow;
    // The ring's room stays once its deadline has passed: the header's texts keep their lines,
    // so the card is as tall as it was measured (at rest, after the deadline) while it counts.
    if (in.card->deadline) {
        const QRectF box = place(ringSide);
        if (const auto r = ring(in.card->deadline, in.now, window))
            for (PaintOp& op : ringOps(*r, box.center(), tint)) layer.ops.push_back(std::move(op));
    }
    // x already stands one gap beyond the last box, so the gap is added back. With right at 300,
    // the close button takes 276 to 300, the open button 243 to 267, and without a ring the result
    // is 243.
    return x + headerGap;
}

// Draws the badge, the title and the subtitle with the trailing buttons, and returns the header's
// height. The tallest of badge, text block and button sets that height, and each of them is
// centred in it.
double standardHeader(ContentPiece& piece, Layer& layer, const Input& in, Layout& layout, double width) {
    const Session& s = *in.card;
    const TextStyle::Metrics tm = TextStyle::metrics(titleSize, TextStyle::semibold);
    const TextStyle::Metrics sm = TextStyle::metrics(SessionSubtitle::fontSize, TextStyle::regular);
    const double height = std::max({AgentBadge::side, tm.lineHeight + 1 + sm.lineHeight, buttonSide});
    const std::optional<Agent> launcher = s.launcher ? std::optional(s.launcher->agent) : std::nullopt;
    for (PaintOp& op : AgentBadge::ops(s.agent, s.state, launcher, 0, {0, (height - AgentBadge::side) / 2}))
        layer.ops.push_back(std::move(op));
    // The buttons are placed before the texts, because the edge they leave decides how wide the
    // title and the subtitle may be.
    const double right = trailing(piece, layer, in, width, height / 2, true);
    const double left = AgentBadge::side + headerGap;
    // On a very narrow card the buttons can reach past the badge; the room then is zero instead of
    // negative.
    const double room = std::max(0.0, right - headerGap - left);
    const double top = (height - (tm.lineHeight + 1 + sm.lineHeight)) / 2;
    const QString title = SessionRow::title(s);
    // The arguments after the lambda are the values its result depends on. Whoever makes the
    // lambda read something else that can change has to pass that too, or a kept text may no
    // longer match its card.
    const QString& shown =
        layout.title.get([&] { return TextStyle::elide(title, titleSize, TextStyle::semibold, room); }, title, room);
    layer.ops.push_back(TextStyle::line(TextStyle::markedRuns(shown, titleSize, TextStyle::semibold, Qt::white),
                                        {left, top + tm.ascent}));
    layer.ops.push_back(TextStyle::line(SessionSubtitle::runs(SessionSubtitle::text(s, std::nullopt, in.now), room),
                                        {left, top + tm.lineHeight + 1 + sm.ascent}));
    // The hit is as wide as the title as drawn, not as the room, so the empty space after a short
    // title does not open the app. The help text carries the title unelided.
    piece.hits.push_back(hit(QRectF(left, top, TextStyle::width(shown, titleSize, TextStyle::semibold), tm.lineHeight),
                             Act::OpenAgentApp{s.id()}, title));
    return height;
}

// Who asks and where it runs: each name marked as the request's names are, and isolated from
// the others.
QString factsLine(const Session& s) {
    std::vector<std::string> parts;
    // A launched session is named by its launcher and the project label; without a launcher the
    // agent's own name and the displayed project take their places.
    if (const auto launcher = s.launcherLabel()) {
        parts = {*launcher, s.projectLabel()};
    } else {
        parts = {std::string(displayName(s.agent)), ProjectName::display(s.desktopProject, s.cwd, s.origin)};
    }
    QString out;
    for (const std::string& p : parts) {
        // An empty name is skipped before the separator is added, so the line never starts or ends
        // with a dot or shows two in a row.
        if (p.empty()) continue;
        if (!out.isEmpty()) out += QStringLiteral(" · ");
        out += qt(ShownText::isolatedName(p));
    }
    return out;
}

// The permission header's texts fitted to `room`: the headline on two lines at most, the facts
// line on one, each kept whole among what was cut when it does not fit.
Layout::PermissionHeader fittedHeader(const QString& headline, const QString& facts, double room) {
    Layout::PermissionHeader h;
    TextStyle::Limited lines =
        TextStyle::wrapAtMost(headline, headlineSize, TextStyle::semibold, room, 2, QStringLiteral(" …"));
    h.headline = std::move(lines.lines);
    if (lines.cut) h.cut.push_back(headline);
    const std::vector<TextRun> whole = TextStyle::markedRuns(facts, factsSize, TextStyle::medium, white(0.7));
    h.facts = TextStyle::fitRuns(whole, room);
    // A shortened line has either fewer runs than the whole one or a last run with different text.
    // Three runs fitted to two are caught by the count, three with the third shortened by the
    // comparison. The emptiness test comes first because size() - 1 would wrap around on an empty
    // list.
    if (h.facts.size() < whole.size() || (!h.facts.empty() && h.facts.back().text != whole[h.facts.size() - 1].text))
        h.cut.push_back(facts);
    return h;
}

// The permission header; `cut` gets what of it could not be shown whole, each text whole.
double permissionHeader(ContentPiece& piece, Layer& layer, const Input& in, Layout& layout, double width,
                        std::vector<QString>& cut) {
    const Session& s = *in.card;
    const QColor tint = pindle::tint(s.agent);
    const PermissionSummary& summary = layout.decision.summary(s, in.home);
    // The buttons are centred on half the icon's side rather than half the header: the header's
    // height depends on how the headline wraps, that on the room, and the room on the edge
    // returned here.
    const double right = trailing(piece, layer, in, width, iconSide / 2, false);
    const double left = iconSide + permissionGap;
    const double room = std::max(0.0, right - 4 - left);
    const QString facts = factsLine(s);
    // summary has to be asked before this call, as the headline comes from it and reads() is taken
    // as one of the values the fitted texts depend on.
    const Layout::PermissionHeader& fitted = layout.headline.get(
        [&] { return fittedHeader(qt(summary.headline), facts, room); }, layout.decision.reads(), room, facts);
    const std::vector<QString>& headline = fitted.headline;
    // The cut texts travel through body to the decision card as its headerCut, so they are handed
    // over as whole texts and not as the shortened lines.
    cut = fitted.cut;
    const TextStyle::Metrics hm = TextStyle::metrics(headlineSize, TextStyle::semibold);
    const TextStyle::Metrics fm = TextStyle::metrics(factsSize, TextStyle::medium);
    // The headline's lines, 2 points of air and the facts line. When this is taller than the icon,
    // the icon is centred beside the texts; otherwise the texts are centred beside the icon.
    const double textHeight = static_cast<double>(headline.size()) * hm.lineHeight + 2 + fm.lineHeight;
    const double height = std::max(iconSide, textHeight);

    // The agent's mark with the tool's badge on its corner, glowing in the agent's colour.
    const QRectF icon(0, (height - iconSide) / 2, iconSide, iconSide);
    // The badge hangs 5 points out of the icon's lower right corner: with the icon at 0 to 40 it
    // spans 25 to 45, which leaves 7 points before the texts at 52.
    const QRectF badge(icon.right() - toolBadgeSide + 5, icon.bottom() - toolBadgeSide + 5, toolBadgeSide, toolBadgeSide);
    PaintOp glow;
    glow.kind = PaintOp::Kind::shadow;
    // Icon and badge cast their glow as one outline. Two translucent shadows would add up where
    // the shapes overlap.
    glow.path = AgentMarks::tile(icon, iconRadius).united(PaintOps::ellipse(badge));
    glow.brush = PaintOps::withAlpha(tint, 0.35);
    glow.blur = 8;
    layer.ops.push_back(glow);
    for (PaintOp& op : AgentMarks::ops(s.agent, icon, iconRadius)) layer.ops.push_back(std::move(op));
    // The black disc is 22 wide and the tinted one on it 18, which leaves a dark ring 2 points
    // wide between the badge and the icon behind it. The order of these two fills matters.
    layer.ops.push_back(PaintOps::fill(PaintOps::ellipse(badge.adjusted(-1, -1, 1, 1)), Qt::black));
    layer.ops.push_back(PaintOps::fill(PaintOps::ellipse(badge.adjusted(1, 1, -1, -1)), tint));
    const double mark = 10 * 1.1;
    if (auto path = Symbols::named(summary.symbol, QRectF(badge.center().x() - mark / 2, badge.center().y() - mark / 2,
                                                          mark, mark), 1.3))
        layer.ops.push_back(PaintOps::fill(*path, Qt::black));

    double y = (height - textHeight) / 2;
    // A marked stretch of the headline can begin on one line and end on the next, so the state at
    // the end of a line is handed on to the one after it.
    bool inMark = false;
    for (const QString& l : headline) {
        layer.ops.push_back(TextStyle::line(TextStyle::markedRuns(l, headlineSize, TextStyle::semibold, Qt::white,
                                                                  false, inMark),
                                            {left, y + hm.ascent}));
        inMark = TextStyle::endsInMark(l, inMark);
        y += hm.lineHeight;
    }
    y += 2;
    layer.ops.push_back(TextStyle::line(fitted.facts, {left, y + fm.ascent}));
    return height;
}

// Wraps the text to the width and gives the height of its lines with leading between them but not
// after the last. No lines give a height of 0, as the guard keeps the count of gaps from going
// negative.
Paragraph message(const QString& text, double width) {
    Paragraph p;
    p.lines = TextStyle::wrap(text, messageSize, TextStyle::regular, width);
    const double n = static_cast<double>(p.lines.size());
    p.height = n * lineUnit() + std::max(0.0, n - 1) * messageLeading;
    return p;
}

// The paragraph's lines stacked from `top`; with `view` (from, to), only those that show
// between those heights.
void addParagraph(Layer& layer, const std::vector<QString>& lines, double size, QColor colour, double top,
                  double leading, std::optional<std::pair<double, double>> view = std::nullopt) {
    const TextStyle::Metrics m = TextStyle::metrics(size, TextStyle::regular);
    const double step = m.lineHeight + leading;
    std::size_t first = 0;
    std::size_t end = lines.size();
    if (view && step > 0) {
        // A line a whole line beyond the view's edges shows nothing of its ink.
        const double from = std::floor((view->first - top) / step) - 1;
        const double to = std::ceil((view->second - top) / step) + 1;
        first = static_cast<std::size_t>(std::clamp(from, 0.0, static_cast<double>(lines.size())));
        end = static_cast<std::size_t>(std::clamp(to, static_cast<double>(first), static_cast<double>(lines.size())));
    }
    for (std::size_t i = first; i < end; ++i) {
        // The height comes from the line's index in the whole text, so leaving out lines above the
        // view does not move the ones drawn.
        const double y = top + static_cast<double>(i) * step;
        layer.ops.push_back(
            TextStyle::line({TextStyle::run(lines[i], size, TextStyle::regular, colour)}, {0, y + m.ascent}));
    }
}

// The message wrapped in full, used by the open and the closed body alike. A session that finished
// without a message shows doneText instead of an empty body.
const Paragraph& wholeMessage(Layout& layout, const Session& s, double width) {
    return layout.message.get(
        [&] { return message(s.message.empty() ? doneText : qt(ShownText::plain(s.message)), width); }, s.message,
        width);
}

// How far "Yanıtla" has come in (0: it is not there); only a finished card with its reply box
// closed shows it, and not for a run another agent started.
double replyButtonShown(const Input& in) {
    if (!offersReply(*in.card) || in.card->run) return 0;
    // The debug setting overrides everything, then comes the animated value, and the plain hover
    // flag serves where no animation is kept for the card.
    return in.debugHover ? 1 : in.hoverShown.value_or(in.hover ? 1 : 0);
}

// The closed body is two lines of message at most, and the sent line, and "Yanıtla" stands
// taller than two of them at its bottom: while it shows, every line stops short of it. The lines stay as many as
// without it, so the card keeps its height under the pointer; what no longer fits is cut.
double besideReplyButton(double width) {
    // width is the room inside the padding, while the button is placed from the card's outer edge.
    // Its left edge in inner coordinates is therefore width + padding - replyButtonInset - its own
    // width, and the gap comes off that.
    return width + (padding - replyButtonInset) - ReplyButton::size(false).width() - replyButtonGap;
}

// Draws the message and the sent line of a card whose reply box is closed, and returns their
// height. Both texts exist in a full and a narrow version made together, so a hover merely
// switches between them.
double closedBody(Layer& layer, const Input& in, Layout& layout, double width, double top) {
    const Session& s = *in.card;
    const bool offers = offersReply(s) && !s.run;
    const bool beside = replyButtonShown(in) > 0;
    const Paragraph& whole = wholeMessage(layout, s, width);
    const auto& [full, narrow] = layout.closedMessage.get(
        [&] {
            Paragraph cut = whole;
            if (cut.lines.size() > 2) {
                cut.lines.resize(2);
                // The dots are appended before the line is fitted, so a second line that had room
                // to spare still shows that more text follows.
                cut.lines[1] =
                    TextStyle::elide(cut.lines[1] + QStringLiteral(" …"), messageSize, TextStyle::regular, width);
                // The same sum as in message, for two lines: two line units and the one leading
                // between them.
                cut.height = 2 * lineUnit() + messageLeading;
            }
            // The narrow version starts as a copy and replaces just the lines, so it keeps the
            // height of the full one even if the narrower wrap should give fewer lines.
            Paragraph clear = cut;
            if (offers && !cut.lines.empty())
                clear.lines = TextStyle::wrapLimited(s.message.empty() ? doneText : qt(ShownText::plain(s.message)),
                                                     messageSize, TextStyle::regular, besideReplyButton(width),
                                                     cut.lines.size(), QStringLiteral(" …"));
            return std::pair(cut, clear);
        },
        layout.message.made(), width, offers);
    const Paragraph& p = beside ? narrow : full;
    addParagraph(layer, p.lines, messageSize, white(0.75), top, messageLeading);
    double h = p.height;
    if (!s.sentText.empty()) {
        const TextStyle::Metrics m = TextStyle::metrics(sentSize, TextStyle::regular);
        const auto& [line, clearLine] = layout.sentLine.get(
            [&] {
                // Line breaks in the sent text become spaces, as it has a single line here.
                const QString oneLine = "Sen: " + qt(ShownText::plain(s.sentText)).replace('\n', ' ');
                const QString cut = TextStyle::elide(oneLine, sentSize, TextStyle::regular, width);
                // A card that does not offer the button never switches to the narrow version, so
                // the same text fills both places.
                return std::pair(cut, offers ? TextStyle::elide(oneLine, sentSize, TextStyle::regular,
                                                                besideReplyButton(width))
                                             : cut);
            },
            s.sentText, width, offers);
        const QString& sent = beside ? clearLine : line;
        layer.ops.push_back(TextStyle::line({TextStyle::run(sent, sentSize, TextStyle::regular, white(0.7))},
                                            {0, top + h + m.ascent}));
        h += m.lineHeight;
    }
    return h;
}

// A scrolled block of paragraph text `height` high at `top`; fades at its end when `fades`.
void scrolledText(ContentPiece& piece, const std::string& name, const std::string& key, const Paragraph& p,
                  QColor colour, const Input& in, double width, double top, double height, bool fades) {
    const auto found = in.scrolls.find(key);
    const double overflow = std::max(0.0, p.height - height);
    // The kept offset may stem from a longer text or a lower area, so it is clamped to what can be
    // scrolled now. A key without an entry starts at the top.
    const double scroll = std::clamp(found == in.scrolls.end() ? 0.0 : found->second, 0.0, overflow);
    // The layer moves up by the scroll, so its clip and mask, given in its own coordinates, have
    // to begin at scroll. With top 60, scroll 30 and height 50 the layer is shifted by 30, and its
    // stretch from 30 to 80 shows at 60 to 110.
    Layer layer(name, 1, QTransform::fromTranslate(0, top - scroll), {});
    addParagraph(layer, p.lines, messageSize, colour, 0, messageLeading, std::pair(scroll, scroll + height));
    layer.clip = PaintOps::rounded(QRectF(0, scroll, width, height), 0);
    if (fades)
        layer.mask = VerticalGradient{scroll, scroll + height,
                                      {{0, Qt::black}, {0.85, Qt::black}, {1, Qt::transparent}}};
    piece.layers.push_back(std::move(layer));
    // Text that fits registers no scroll area.
    if (overflow > 0) piece.scrolls.push_back({key, QRectF(0, top, width, height), overflow});
}

// The state of a pulse that has long followed `input`: lit and sweeping as it says.
ReplyPulseState settledPulse(const ReplyPulseInput& input, double t) {
    // Following from an empty state sets the targets; replacing both transitions by resting ones
    // then skips their animation. It serves a draw that was given no kept pulse state.
    ReplyPulseState state = followReplyPulse({}, input, t);
    state.lit = Transition::resting(state.lit.target());
    state.sweep = Transition::resting(state.sweep.target());
    return state;
}

// The pulse over the reply row: its light when the mascot points at the card, its sweep
// while the row waits, its ring while the box has the keyboard. A turning sweep keeps its
// area moving.
void addPulse(ContentPiece& piece, const ReplyPulseInput& pulse, const Input& in, const QRectF& row) {
    const ReplyPulseState state = in.pulse.value_or(settledPulse(pulse, in.t));
    for (Layer& l : replyPulseLayers(row, pulse, state, in.t)) {
        // Layers that would not show are left out. The rest get the card's id in their names,
        // because several cards can pulse in the same panel.
        if (l.opacity <= 0) continue;
        l.name = "card:" + in.card->id() + ":" + l.name;
        piece.layers.push_back(std::move(l));
    }
    // With reduced motion, or once the sweep has faded to 0, no area is reported as moving, so
    // none is asked to be redrawn for it.
    if (!pulse.reduceMotion && state.sweep.value(in.t) > 0)
        piece.moving.push_back(row.adjusted(-pulseGlowRoom, -pulseGlowRoom, pulseGlowRoom, pulseGlowRoom));
}

// The reply row at `top`, `shown` of the way in: it comes down from its top edge as it fades
// in, and goes back up fading when it leaves (`leaving`: drawn only, nothing to act on).
double replyRow(ContentPiece& piece, const Input& in, double width, double top, double shown, bool leaving) {
    const Session& s = *in.card;
    const std::string id = s.id();
    const QColor tint = pindle::tint(s.agent);
    // The reported height of the editor never makes the row lower than minReplyHeight. The
    // vertical padding is added on both sides of it.
    const double inputHeight = std::max(in.replyHeight, minReplyHeight);
    const QRectF row(0, top, width, inputHeight + 2 * rowPadVertical);
    const QRectF send(row.right() - rowPadTrailing - sendSide, row.center().y() - sendSide / 2, sendSide, sendSide);
    // The editor takes what the button leaves: in a row 300 wide the button spans 272 to 296 and
    // the box 10 to 264.
    const QRectF box(rowPadLeading, top + rowPadVertical, send.left() - rowSpacing - rowPadLeading, inputHeight);
    const bool sendable = canSend(s.draft);
    ContentPiece part;
    Layer layer("card:" + id + ":reply-row", 1, {}, {PaintOps::fill(PaintOps::rounded(row, rowRadius), white(0.07))});
    // The placeholder is drawn here, while the draft itself goes to the editor slot. Drawn beside
    // a draft, it would lie under the typed text.
    if (s.draft.empty()) {
        const TextStyle::Metrics m = TextStyle::metrics(messageSize, TextStyle::regular);
        layer.ops.push_back(TextStyle::line(
            {TextStyle::run(placeholder.toString(), messageSize, TextStyle::regular, white(0.6))},
            {box.left(), box.top() + placeholderTop + m.ascent}));
    }
    Layer button("card:" + id + ":send", sendable ? 1 : 0.5, {},
                 {PaintOps::fill(PaintOps::ellipse(send), tint), symbolOp("arrow.up", send, Qt::black, 1.4),
                  accessibleElement(send, Accessible::Role::button,
                                    QStringLiteral("Gönder ") + qt(std::string(rawValue(s.agent))), {}, sendable)});
    part.layers.push_back(std::move(layer));
    part.layers.push_back(std::move(button));
    // pulseInput gives none for a card whose reply box is closed, so a row that is leaving fades
    // out without a pulse.
    if (const std::optional<ReplyPulseInput> pulse = pulseInput(s, in.attentionID, in.attentionPulse, in.reduceMotion))
        addPulse(part, *pulse, in, row);
    if (!leaving) {
        // The send button lies inside the row, and its hit goes in ahead of the row's, so a search
        // from the front meets the button first.
        part.hits.push_back(hit(send, Act::SendReply{id},
                                QStringLiteral("Gönder ") + qt(std::string(rawValue(s.agent))), sendable));
        part.hits.push_back(hit(row, Act::FocusReply{id}, {}, !in.demo));
        EditorSlot slot;
        slot.id = id;
        slot.rect = box;
        slot.text = s.draft;
        slot.label = qt(std::string(rawValue(s.agent))) + QStringLiteral(" yanıtı");
        slot.enabled = !in.demo;
        slot.focusNow = in.replyFocus;
        part.editors.push_back(slot);
    }
    // The value comes from a transition, so it is held to 0 to 1 before it is used as an opacity.
    const double p = std::clamp(shown, 0.0, 1.0);
    if (p < 1) {
        for (Layer& l : part.layers) l.opacity *= p;
        // At 0.25 of the way in, a row 40 high is drawn 30 above its place at a quarter of its
        // opacity. The height returned is the full one regardless; a caller that wants the room to
        // shrink has to scale it.
        part.shift(0, -(1 - p) * row.height());
    }
    piece.append(std::move(part));
    return row.height();
}

// Stacks the message, the sent text and, for a finished session, the reply row, and returns the
// height they take. Message and sent text scroll under separate keys, so moving one leaves the
// other in place.
double openBody(ContentPiece& piece, const Input& in, Layout& layout, double width, double top) {
    const Session& s = *in.card;
    const std::string id = s.id();
    const Paragraph& p = wholeMessage(layout, s, width);
    double y = top;
    const double area = messageAreaHeight(p.height);
    scrolledText(piece, "card:" + id + ":message", "message:" + id, p, white(0.85), in, width, y, area,
                 messageFades(p.height));
    // The mascot reads along while the pointer rests on the message.
    piece.hits.push_back(hit(QRectF(0, y, width, area), Act::Reading{}));
    y += area;
    if (!s.sentText.empty()) {
        y += stackGap;
        const Paragraph& sent =
            layout.sent.get([&] { return message("Sen: " + qt(ShownText::plain(s.sentText)), width); }, s.sentText,
                            width);
        // The sent text has the height of two lines even when it is shorter, and scrolls when it
        // is longer.
        scrolledText(piece, "card:" + id + ":sent", "sent:" + id, sent, Qt::white, in, width, y, lines(2), false);
        y += lines(2);
    }
    if (s.state == SessionState::finished) {
        y += stackGap - 2;
        // Without a kept transition the row counts as fully in, so a card drawn without one shows
        // its row at once.
        y += replyRow(piece, in, width, y, in.replyRowShown.value_or(1), false);
    }
    return y - top;
}

// `headerCut`: what the card's header could not show whole (permissionHeader).
double body(ContentPiece& piece, Layer& layer, const Input& in, Layout& layout, double width, double top,
            const std::vector<QString>& headerCut) {
    // The order of the cases matters: a decision is drawn as one whatever its state, a waiting
    // session gets a single line, and only then does replyOpen choose between the open and the
    // closed body.
    const Session& s = *in.card;
    if (s.isDecision()) {
        DecisionCard::Input d;
        d.headerCut = headerCut;
        d.layout = &layout.decision;
        d.width = width;
        d.home = in.home;
        d.hovered = in.hoveredButton;
        d.pressed = in.pressedButton;
        d.lit = in.lit;
        const std::string id = s.id();
        // Without a kept offset the decision card's own default stands.
        if (auto f = in.scrolls.find(DecisionCard::questionsScrollKey(id)); f != in.scrolls.end())
            d.questionScroll = f->second;
        if (auto f = in.scrolls.find(DecisionCard::codeScrollKey(id)); f != in.scrolls.end()) d.codeScroll = f->second;
        d.codeSeen = in.codeSeen;
        ContentPiece decision = DecisionCard::draw(s, d);
        const double h = decision.height;
        // The decision card is drawn from a zero origin, so its height is read first and the piece
        // is then moved below the header.
        decision.shift(0, top);
        piece.append(std::move(decision));
        return h;
    }
    if (s.state == SessionState::waiting) {
        const TextStyle::Metrics m = TextStyle::metrics(messageSize, TextStyle::regular);
        layer.ops.push_back(TextStyle::line({TextStyle::run(waitingText, messageSize, TextStyle::regular,
                                                            pindle::tint(s.agent))},
                                            {0, top + m.ascent}));
        return m.lineHeight;
    }
    if (s.replyOpen) return openBody(piece, in, layout, width, top);
    const double closed = closedBody(layer, in, layout, width, top);
    // A reply row that just left goes on fading under the message, in the room it gives back.
    const double leaving = std::clamp(in.replyRowShown.value_or(0), 0.0, 1.0);
    if (leaving <= 0) return closed;
    const double gap = stackGap - 2;
    ContentPiece ghost;
    const double row = replyRow(ghost, in, width, top + closed + gap, leaving, true);
    // The clip ends where the returned height ends, so the row cannot show below the room it has
    // left. With a closed body of 40, a gap of 6 and a row of 36, halfway out gives 40 + 42 * 0.5
    // = 61.
    ghost.clipTo(QRectF(0, top, width, closed + (gap + row) * leaving));
    piece.append(std::move(ghost));
    return closed + (gap + row) * leaving;
}

}  // namespace

// The share of the window still left and the whole seconds to show with it; none without a
// deadline or once it is reached. With 90.7 seconds left of 120 the fraction is about 0.76 and the
// text "90".
std::optional<Ring> ring(std::optional<Date> deadline, Date now, double windowSeconds) {
    if (!deadline) return std::nullopt;
    const double remaining = *deadline - now;
    if (remaining <= 0) return std::nullopt;
    // More time left than the window counts as a full ring, and so does a window of zero or less,
    // which could not be divided by.
    const double fraction = windowSeconds > 0 ? std::min(remaining / windowSeconds, 1.0) : 1.0;
    return Ring{fraction, QString::number(static_cast<long long>(std::trunc(remaining)))};
}

// Shares its conditions with showsReplyRow except for replyOpen, so a card never offers the button
// and shows the row together.
bool offersReply(const Session& s) { return !s.isDecision() && s.state == SessionState::finished && !s.replyOpen; }

bool showsReplyRow(const Session& s) {
    return !s.isDecision() && s.state == SessionState::finished && s.replyOpen;
}

std::optional<ReplyPulseInput> pulseInput(const Session& card, const std::optional<std::string>& attentionID,
                                          bool pulse, bool reduceMotion) {
    if (!showsReplyRow(card)) return std::nullopt;
    ReplyPulseInput input;
    // The request names the pulse where there is one, so a new request on the same card comes with
    // a new id. Cards without a request fall back to their own id.
    input.id = card.request.value_or(card.id());
    input.color = pindle::tint(card.agent);
    input.focused = card.focused;
    // The early return has already ruled out cards without an open reply row, so a row that gets
    // here is waiting for an answer.
    input.waiting = true;
    input.reduceMotion = reduceMotion;
    input.attentionID = attentionID;
    input.pulse = pulse;
    return input;
}

// A draft of spaces or line breaks alone does not count as a reply; the send button is then dimmed
// and its hit disabled.
bool canSend(const std::string& draft) { return !QString::fromStdString(draft).trimmed().isEmpty(); }

// Between one and three lines high. If a line with its leading were 17.5, the limits would be 15
// and 50: a text of 10 gets 15, one of 30 stays at 30, and one of 80 gets 50 and scrolls.
double messageAreaHeight(double textHeight) { return std::min(std::max(lines(1), textHeight), lines(3)); }

// One point of slack keeps a text that overshoots three lines by a fraction from being faded. A
// fourth line exceeds it.
bool messageFades(double textHeight) { return textHeight > lines(3) + 1; }

// Swipes go to the left alone: a drag to the right gives 0, and one to the left stops at maxDrag.
double dragWhileSwiping(double total) { return std::clamp(total, -maxDrag, 0.0); }

// A swipe of exactly removePast does not remove the card yet.
bool removesAfterSwipe(double total) { return total < -removePast; }

ContentPiece draw(const Input& in) {
    ContentPiece piece;
    const Session& s = *in.card;
    const std::string id = s.id();
    const double inner = in.width - 2 * padding;
    Layer content("card:" + id, 1, {}, {});
    ContentPiece parts;
    Layout fresh;
    // Without a kept layout a local one serves this draw. The body reads texts by reference from
    // it, so it has to live as long as the drawing does.
    Layout& layout = in.layout ? *in.layout : fresh;
    // The header goes by the event while the body goes by isDecision, so a decision with another
    // event gets the standard header above a decision body.
    const bool permission = s.decisionEvent == "PermissionRequest";
    std::vector<QString> headerCut;
    const double header = permission ? permissionHeader(parts, content, in, layout, inner, headerCut)
                                     : standardHeader(parts, content, in, layout, inner);
    // The header is drawn first, because its height places the body and its cut texts are part of
    // the body's input.
    const double bodyHeight = body(parts, content, in, layout, inner, header + stackGap, headerCut);
    const double height = header + stackGap + bodyHeight + 2 * padding;
    piece.height = height;
    const QRectF card(0, 0, in.width, height);
    const double hovered = in.hoverShown.value_or(in.hover ? 1 : 0);
    // Only a card that offers the reply button lightens under the pointer, from a white of 0.065
    // to 0.085 at full hover.
    const double lighten = offersReply(s) ? std::clamp(hovered, 0.0, 1.0) : 0;
    Layer back("card:" + id + ":back", 1, {},
               {veilOp(card, radius, 1.0, in.glassTint),
                PaintOps::fill(PaintOps::rounded(card, radius), white(0.065 + 0.02 * lighten))});
    // The content layer holds the header and the plain lines and was filled during the whole pass,
    // so it is put in front of the list now, beneath the scrolled texts and the reply row.
    parts.layers.insert(parts.layers.begin(), std::move(content));
    // Header and body were laid out from zero, and this one shift moves them inside the padding.
    // It has to come before they join the background, which already stands at the card's edges.
    parts.shift(padding, padding);
    piece.layers.push_back(std::move(back));
    piece.append(std::move(parts));

    // "Yanıtla" fades in growing out of the bottom-trailing corner as the hover springs in.
    if (const double shown = replyButtonShown(in); shown > 0) {
        const QSizeF size = ReplyButton::size(false);
        const QRectF b(in.width - replyButtonInset - size.width(), height - replyButtonInset - size.height(),
                       size.width(), size.height());
        const double scale = replyButtonFrom + (1 - replyButtonFrom) * shown;
        // Qt applies the left factor first: the lower right corner moves to the origin, the scale
        // acts there, and the corner moves back, so it stays put while the button grows from
        // replyButtonFrom to its full size.
        const QTransform grow = QTransform::fromTranslate(-b.right(), -b.bottom()) * QTransform::fromScale(scale, scale) *
                                QTransform::fromTranslate(b.right(), b.bottom());
        for (Layer& l : ReplyButton::layers("card:" + id + ":reply", pindle::tint(s.agent), false, b, in.replyPress, grow)) {
            l.opacity *= std::clamp(shown, 0.0, 1.0);
            piece.layers.push_back(std::move(l));
        }
        // The button can be clicked only while the card is really hovered, not while it fades out.
        // Its hit goes to the front because it lies over the card's body.
        if (in.hover || in.debugHover) piece.hits.insert(piece.hits.begin(), hit(b, Act::OpenReply{id}));
    }

    // A swipe moves the whole card over a red "Kaldır" strip.
    if (in.drag < 0) {
        const double d = -in.drag;
        // The shift is multiplied on the right, so it acts after each layer's own transform and
        // moves a scaled or scrolled layer by the same distance as the others.
        for (Layer& l : piece.layers) l.transform = l.transform * QTransform::fromTranslate(in.drag, 0);
        for (ContentHit& h : piece.hits) h.rect.translate(in.drag, 0);
        for (EditorSlot& e : piece.editors) e.rect.translate(in.drag, 0);
        for (QRectF& r : piece.moving) r.translate(in.drag, 0);
        const QRectF strip(in.width - d, 0, d, height);
        const QString word = QStringLiteral("Kaldır");
        const double side = Symbols::side(messageSize);
        const double w = side + 4 + TextStyle::width(word, messageSize, TextStyle::semibold);
        const TextStyle::Metrics m = TextStyle::metrics(messageSize, TextStyle::semibold);
        const QPointF c = strip.center();
        // The red deepens with the drag, 0.425 at 30 points and 0.85 from 60 points on.
        Layer label("card:" + id + ":swipe", 1, {},
                    {PaintOps::fill(PaintOps::rounded(strip, radius), QColor::fromRgbF(1, 0.23f, 0.19f, static_cast<float>(std::min(d / 60 * 0.85, 0.85))))});
        // The label stays invisible for the first 60 points and is fully there at 100.
        Layer text("card:" + id + ":swipe-label", std::clamp((d - 60) / 40, 0.0, 1.0), {},
                   {PaintOps::fill(Symbols::named("xmark", QRectF(c.x() - w / 2, c.y() - side / 2, side, side)).value_or(QPainterPath()), Qt::white),
                    TextStyle::line({TextStyle::run(word, messageSize, TextStyle::semibold, Qt::white)},
                                    {c.x() - w / 2 + side + 4, c.y() + (m.ascent - m.descent) / 2})});
        // The symbol and the word can be wider than the strip while it is narrow, so they are cut
        // at its edges.
        text.clip = PaintOps::rounded(strip, 0);
        // Both go beneath the card's layers, the strip first and the label on top of it.
        piece.layers.insert(piece.layers.begin(), std::move(label));
        piece.layers.insert(piece.layers.begin() + 1, std::move(text));
    }
    const QPainterPath clip = PaintOps::rounded(card, radius);
    for (Layer& l : piece.layers) {
        // A clip is given in its layer's own coordinates, so the card's outline is mapped back
        // through the transform. As the drag is already part of the transform, the outline stays
        // at the card's resting place and a swiped card is cut off at its left edge.
        const QPainterPath local = l.transform.inverted().map(clip);
        l.clip = l.clip ? l.clip->intersected(local) : local;
    }
    // The swipe area is the card at rest, so it does not move away under a drag in progress.
    piece.swipes.push_back({id, card, s.draft.empty()});
    // Every button of the card answers the request it shows, or acts on the card without one.
    for (ContentHit& h : piece.hits) h.request = s.request.value_or("");
    return piece;
}

// Moves the hover to another button, or to none. The old key is copied before it is overwritten,
// since relight has to dim that button as well as light the new one.
void State::hover(const std::optional<std::string>& key, double now) {
    if (key == hoveredButton) return;
    const std::optional<std::string> was = hoveredButton;
    hoveredButton = key;
    relight({was, key}, now);
}

void State::press(const std::optional<std::string>& key, double now) {
    const std::optional<std::string> was = pressedButton;
    pressedButton = key;
    relight({was, key}, now);
}

// Brings the light of the given buttons in line with the hovered and pressed keys, so both have to
// be set before the call.
void State::relight(std::initializer_list<std::optional<std::string>> keys, double now) {
    for (const std::optional<std::string>& key : keys) {
        if (!key) continue;
        // Either reason is enough: a button the pointer has left stays lit while it is still the
        // pressed one.
        const double on = *key == hoveredButton || *key == pressedButton ? 1 : 0;
        Transition& t = lit.try_emplace(*key, Transition::resting(0)).first->second;
        // A button already on its way to this value keeps its running transition; starting it
        // again would stretch the fade with each call.
        if (t.target() != on) t = t.easeTo(on, now, CardButtons::litSeconds, Transition::Curve::easeOut);
    }
}

void State::hoverCard(const std::optional<std::string>& id, double now) {
    // A card hovered for the first time starts from 0, so the loop below springs it up like the
    // others.
    if (id) hovers.try_emplace(*id, Transition::resting(0));
    for (auto it = hovers.begin(); it != hovers.end();) {
        // With no card hovered the comparison fails for each entry, and they all head for 0.
        const double target = it->first == id ? 1 : 0;
        Transition& spring = it->second;
        if (spring.target() != target) spring = spring.springTo(target, now, hoverResponse, hoverDamping);
        // A card long left holds nothing worth keeping.
        if (target == 0 && spring.endTime() <= now)
            it = hovers.erase(it);
        else
            ++it;
    }
}

// A rough size of a card's texts in bytes, which Layouts uses as the weight of its layout. The
// fixed part makes a card without text count too, so many small cards also use up the budget.
std::size_t textWeight(const Session& card) {
    // The rest of a card's layout (its header, its few short lines) is small beside its texts.
    constexpr std::size_t fixed = 1024;
    return fixed + card.toolInput.size() + card.message.size() + card.sentText.size() + card.title.size();
}

// Gives the kept layout of a card, or a new one, and stamps it as the latest used. weight_ is the
// sum of the entries' weights, which the branches here and both ways of removing an entry have to
// preserve.
Layout& Layouts::of(const std::string& id, std::size_t weight, double t) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        found = entries_.try_emplace(id).first;
        found->second.weight = weight;
        weight_ += weight;
    } else if (found->second.weight != weight) {
        // Exchanges the old weight for the new: with a sum of 5000, an entry going from 1500 to
        // 1800 gives 5300. The subtraction cannot wrap, as the old weight is part of the sum.
        weight_ = weight_ - found->second.weight + weight;
        found->second.weight = weight;
    }
    found->second.used = ++uses_;
    found->second.at = t;
    // The stamps are set before this, and evictFor passes over the given id, so the entry returned
    // below is not the one removed.
    if (weight_ > budget) evictFor(id, t);
    return found->second.layout;
}

// Removes the least recently used layouts one at a time until the sum is within the budget. Each
// round searches all entries again, as the one found before is gone.
void Layouts::evictFor(const std::string& id, double t) {
    while (weight_ > budget) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // An entry stamped with this frame's time may still be in use by the draw that asked
            // for it, so it is not a candidate.
            const bool drawnNow = it->first == id || it->second.at >= t;
            if (!drawnNow && (oldest == entries_.end() || it->second.used < oldest->second.used)) oldest = it;
        }
        // Everything else is drawn at this frame: it stays, over the budget.
        if (oldest == entries_.end()) return;
        // The weight is taken off first, because the iterator is no longer valid after the erase.
        weight_ -= oldest->second.weight;
        entries_.erase(oldest);
    }
}

void Layouts::keepOnly(const std::map<std::string, bool>& cards) {
    std::erase_if(entries_, [&](const auto& entry) {
        if (cards.contains(entry.first)) return false;
        // The predicate also does the bookkeeping, taking the weight of an entry off the sum just
        // before that entry is removed.
        weight_ -= entry.second.weight;
        return true;
    });
}

// Gathers what besides the session itself a card's height is compared by. The offsets of code and
// questions are included, as the decision card gets them for its drawing; those of the message and
// the sent text are not, since their areas have the same height at any offset.
Measure measure(const std::string& id, double width, double replyHeight, std::optional<double> replyRowShown,
                const std::map<std::string, double>& scrolls) {
    Measure m{width, replyHeight, replyRowShown};
    if (scrolls.empty()) return m;
    if (auto f = scrolls.find(DecisionCard::codeScrollKey(id)); f != scrolls.end()) m.codeScroll = f->second;
    if (auto f = scrolls.find(DecisionCard::questionsScrollKey(id)); f != scrolls.end()) m.questionScroll = f->second;
    return m;
}

// The height noted for a card, or none if it has to be drawn to find out. Card, measure and
// reading all have to agree with what was noted.
std::optional<double> Heights::of(const Session& card, const std::string& id, const Measure& m,
                                  std::uint64_t reading) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.measure != m) return std::nullopt;
    Entry& e = found->second;
    // A new reading is compared once: a card that stayed as it was keeps its height.
    if (e.reading != reading) {
        // The sessions are compared in full just on the first question of a new reading. An equal
        // one takes over the reading, so later questions in it skip the comparison; a changed one
        // gives none until note stores it.
        if (!(e.card == card)) return std::nullopt;
        e.reading = reading;
    }
    return e.height;
}

void Heights::note(const Session& card, const std::string& id, const Measure& m, std::uint64_t reading,
                   double height) {
    auto [it, added] = entries_.try_emplace(id);
    Entry& e = it->second;
    // Within a reading the card is the one kept: a large request is not copied at every frame.
    if (added || e.reading != reading) {
        if (added || !(e.card == card)) e.card = card;
        e.reading = reading;
    }
    // There is one entry per card and it holds the last measure alone: a height noted at width 400
    // is no longer found after one was noted at 420.
    e.measure = m;
    e.height = height;
}

void Heights::keepOnly(const std::map<std::string, bool>& cards) {
    std::erase_if(entries_, [&cards](const auto& entry) { return !cards.contains(entry.first); });
}

// Draws with the card's kept layout and notes the height that came out. The input is taken by
// value, because the layout is put into it here. State is const for the caller, yet its layouts
// and heights are written.
ContentPiece drawKept(Input in, const State& state, std::uint64_t reading) {
    const Session& card = *in.card;
    const std::string id = card.id();
    in.layout = &state.layouts.of(id, textWeight(card), in.t);
    ContentPiece piece = draw(in);
    // The measure is made from the very values the card was drawn with, so a question with the
    // same values finds this height.
    state.heights.note(card, id, measure(id, in.width, in.replyHeight, in.replyRowShown, in.scrolls), reading,
                       piece.height);
    return piece;
}

// Answers without drawing. The measure has to be built by measure from the values a draw would
// use, or the height is not found.
std::optional<double> keptHeight(const Session& card, const Measure& m, const State& state, std::uint64_t reading) {
    return state.heights.of(card, card.id(), m, reading);
}

// Brings the kept state in line with the cards now present, where the flag of each says whether it
// shows its reply row. Layouts and heights of cards that are gone are dropped here too, so this
// has to run when cards come or go.
void State::followReplyRows(const std::map<std::string, bool>& cards, double now, bool animate) {
    layouts.keepOnly(cards);
    heights.keepOnly(cards);
    std::erase_if(replyRows, [&cards](const auto& entry) { return !cards.contains(entry.first); });
    for (const auto& [id, shows] : cards) {
        const double target = shows ? 1 : 0;
        // A card that comes brings its row with it; only a card that stays moves its row.
        const auto [it, added] = replyRows.try_emplace(id, Transition::resting(target));
        // A row already heading for this value is left alone, so calling this repeatedly does not
        // restart its spring.
        if (added || it->second.target() == target) continue;
        it->second = animate ? it->second.springTo(target, now) : Transition::resting(target);
    }
}

void State::followPulses(const std::map<std::string, ReplyPulseInput>& rows, double now) {
    std::erase_if(pulses, [&rows](const auto& entry) { return !rows.contains(entry.first); });
    // A row seen for the first time starts from an empty state, which the index operator creates.
    // A row that leaves loses its state, so coming back starts anew.
    for (const auto& [id, input] : rows) pulses[id] = followReplyPulse(pulses[id], input, now);
}

// The latest end among the kept transitions, after which they ask for no further frames. Ends at
// 10.2 and 10.5 give 10.5, and without any transition the result is 0.
double State::restsAt() const {
    double t = 0;
    for (const auto& [key, l] : lit) t = std::max(t, l.endTime());
    for (const auto& [id, h] : hovers) t = std::max(t, h.endTime());
    for (const auto& [id, r] : replyRows) t = std::max(t, r.endTime());
    // The sweep's turning is redrawn in its own area, not with the panel's frames.
    for (const auto& [id, p] : pulses) t = std::max({t, p.lit.endTime(), p.sweep.endTime()});
    return t;
}

// Makes the two functions of a CardDrawer, one that draws a card and one that looks up its height.
// Both hold references to the arguments and copy none of them, so model, commands, view and state
// have to outlive the drawer.
CardDrawer drawer(const SessionModel& model, const PanelCommands& commands, const NotchView& view,
                  const State& state) {
    // The cards' sessions are the content's reading: they change only with a new one.
    const auto reading = [&view] { return static_cast<std::uint64_t>(view.contentReads()); };
    // A card whose editor has not reported a height yet counts with the least one, in drawing and
    // measuring alike.
    const auto replyHeight = [&state](const std::string& id) {
        const auto h = state.replyHeights.find(id);
        return h != state.replyHeights.end() ? h->second : minReplyHeight;
    };
    const auto replyRowShown = [&state](const std::string& id, double t) -> std::optional<double> {
        const auto r = state.replyRows.find(id);
        // No entry is passed on as none rather than 0, because the open and the closed body each
        // have their own default for it.
        if (r == state.replyRows.end()) return std::nullopt;
        return r->second.value(t);
    };
    auto draw = [&model, &commands, &view, &state, reading, replyHeight, replyRowShown](const Session& card,
                                                                                       double width, double t) {
        const ContentState& content = view.contentState();
        const std::string id = card.id();
        Input in;
        in.card = &card;
        in.width = width;
        // The frame's own time, not the store's clock of its last tick (up to 5 s old when the
        // panel was closed): a countdown shows its card's time left from the first frame.
        in.now = Date{t};
        // The configured windows are clamped to the bridge's limits before the rings are drawn
        // from them.
        in.decisionWindow = Bridge::decisionHold.clamp(commands.decisionWindow());
        in.replyWindow = Bridge::stopHold.clamp(commands.replyWindow());
        in.hover = content.hovered == id;
        // Without a transition for this card the value stays unset, and drawing falls back to the
        // plain hover flag.
        if (auto h = state.hovers.find(id); h != state.hovers.end()) in.hoverShown = h->second.value(t);
        in.debugHover = view.services().settings->flag(SettingKey::debugHover);
        in.demo = model.isDemo();
        in.replyFocus = model.replyFocus() == id;
        in.replyHeight = replyHeight(id);
        if (auto d = content.drags.find(id); d != content.drags.end()) in.drag = d->second.value(t);
        if (content.pressed == id) in.replyPress = content.press.value(t);
        in.glassTint = view.services().settings->real(SettingKey::glassTint);
        in.home = QDir::homePath().toStdString();
        in.scrolls = content.scrolls;
        in.codeSeen = content.read.readBy(DecisionCard::codeScrollKey(id), t);
        in.hoveredButton = state.hoveredButton;
        in.pressedButton = state.pressedButton;
        // The transitions are read at the frame's time here, so the drawing gets plain numbers and
        // does not depend on the state's clock.
        for (const auto& [key, l] : state.lit) in.lit[key] = l.value(t);
        if (const MascotDirector* director = view.mascotDirector()) {
            in.attentionID = director->attentionID();
            in.attentionPulse = director->pulse();
        }
        in.reduceMotion = view.reading().reduceMotion;
        if (auto p = state.pulses.find(id); p != state.pulses.end()) in.pulse = p->second;
        // The height function below takes this value from the same helper. If the two differed,
        // the noted measure would not match and the height would not be found.
        in.replyRowShown = replyRowShown(id, t);
        in.t = t;
        return drawKept(std::move(in), state, reading());
    };
    // Looks up the height and never draws. While a reply row moves, its value changes with t, so a
    // height noted at another moment does not match and the answer is none.
    auto height = [&view, &state, reading, replyHeight, replyRowShown](const Session& card, double width,
                                                                       double t) {
        const std::string id = card.id();
        return state.heights.of(
            card, id, measure(id, width, replyHeight(id), replyRowShown(id, t), view.contentState().scrolls),
            reading());
    };
    return CardDrawer(std::move(draw), std::move(height));
}

}  // namespace pindle::ReplyCard
