/*
 * Shows a drawing made by a callback and lets its targets react to pointer and keyboard. Results
 * are kept by width, and input handlers refer to targets by their index in the drawing for the
 * current width. Events change the hovered, pressed, focused and key-held fields, then settle()
 * works out from them which target is lit and which is held, and starts the eased changes.
 * Painting asks layersAt() for the layers at that moment, fits them to the palette and stops the
 * frames once nothing moves. Indices outlive a redraw, so live() checks them before an action
 * runs.
 */
#include "settings/DrawingHost.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>

#include "panel/FrameDriver.h"
#include "panel/PaintOps.h"
#include "panel/SystemColours.h"
#include "panel/TextStyle.h"

namespace pindle {

namespace DrawingColours {

namespace {

// How far apart a colour's channels may be for it to count as grey: the dark table's quiet
// text is faintly blue.
constexpr int greySpread = 24;

// Channels are compared after conversion to RGB, whatever form the colour came in. (200, 205, 220)
// has a spread of 20 and becomes (55, 50, 35); (255, 80, 60) has a spread of 195 and stays. Alpha
// is carried over, so a faint fill stays as faint.
QColor opposite(QColor colour) {
    const QColor rgb = colour.toRgb();
    const int spread = std::max({rgb.red(), rgb.green(), rgb.blue()}) - std::min({rgb.red(), rgb.green(), rgb.blue()});
    if (spread > greySpread) return colour;
    return QColor(255 - rgb.red(), 255 - rgb.green(), 255 - rgb.blue(), rgb.alpha());
}

void turnStops(GradientStops& stops) {
    for (auto& stop : stops) stop.second = opposite(stop.second);
}

void turn(Brush& brush) {
    std::visit(
        [](auto& value) {
            using T = std::decay_t<decltype(value)>;
            // A brush is either a plain colour or a kind with gradient stops; a new kind without a
            // stops member would not compile here.
            if constexpr (std::is_same_v<T, QColor>)
                value = opposite(value);
            else
                turnStops(value.stops);
        },
        brush);
}

}  // namespace

std::vector<Layer> forPalette(std::vector<Layer> layers, const QPalette& palette) {
    // A window colour with lightness 127 or less counts as dark, and the layers go back untouched.
    if (palette.color(QPalette::Window).lightness() < 128) return layers;
    for (Layer& layer : layers)
        for (PaintOp& op : layer.ops) {
            // A picture keeps its own pixels, so neither its brush nor its runs are turned.
            if (op.kind == PaintOp::Kind::image) continue;
            turn(op.brush);
            for (TextRun& run : op.runs) run.colour = opposite(run.colour);
        }
    return layers;
}

}  // namespace DrawingColours

namespace {

using Levels = std::map<std::size_t, Transition>;

// Starts a target's change towards 0 or 1. A change already recorded is the starting point, so a
// pointer that leaves halfway through does not make the look jump. With none recorded, the target
// is taken to rest at the other end: going to 0 starts from 1.
void ease(Levels& levels, std::optional<std::size_t> target, double to, double now) {
    if (!target) return;
    const auto found = levels.find(*target);
    const Transition from = found != levels.end() ? found->second : Transition::resting(1 - to);
    levels[*target] = from.easeTo(to, now, DrawingHost::pointerEase, Transition::Curve::easeOut);
}

// How far a target's change has eased; none once it has settled and been let go.
std::optional<double> level(const Levels& levels, std::size_t target, double time) {
    const auto found = levels.find(target);
    if (found == levels.end()) return std::nullopt;
    return found->second.value(time);
}

// False for an empty map. Changes that have ended stay in the map until a paint clears them.
bool easing(const Levels& levels, double time) {
    return std::any_of(levels.begin(), levels.end(), [time](const auto& entry) { return time < entry.second.endTime(); });
}

// The keyboard's ring around a target that draws no look of its own.
Layer ring(const QRectF& rect) {
    return Layer("focus-ring", 1, {},
                 {PaintOps::stroke(PaintOps::rounded(rect.adjusted(-2, -2, 2, 2), 4),
                                   PaintOps::withAlpha(SystemColours::accent(), 0.8), 2)});
}

}  // namespace

DrawingHost::DrawingHost(Draw draw, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), frames_(new FrameDriver(*this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts call heightForWidth() only when the size policy says the height depends on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, Qt reports moves only while a button is down, and nothing would light up
    // on hover.
    setMouseTracking(true);
    // Reached with Tab like the window's buttons; a click focuses only when it lands on a target.
    setFocusPolicy(Qt::TabFocus);
    clock_.start();
    PanelAccessibility::install();
}

void DrawingHost::redraw() {
    // Cleared first, because the layout asks for the height again after updateGeometry() and must
    // get the new drawing's. References obtained from drawing() end here.
    drawn_.clear();
    updateGeometry();
    update();
    PanelAccessibility::contentChanged(this);
}

// Makes the drawing for a width on first request and keeps it. A fifth width empties the map
// before it is added, so at most four are held. A returned reference lasts until the map is next
// cleared, by a redraw or by such a request.
const HostedDrawing& DrawingHost::at(int width) const {
    constexpr std::size_t kept = 4;
    if (const auto found = drawn_.find(width); found != drawn_.end()) return found->second;
    if (drawn_.size() >= kept) drawn_.clear();
    return drawn_.emplace(width, draw_(width)).first->second;
}

const HostedDrawing& DrawingHost::drawing() const { return at(width() > 0 ? width() : preferredWidth); }

int DrawingHost::heightForWidth(int width) const {
    // Rounded up so the last row is not cut: a height of 100.2 asks for 101.
    return static_cast<int>(std::ceil(at(width).height));
}

QSize DrawingHost::sizeHint() const { return {preferredWidth, heightForWidth(preferredWidth)}; }

QSize DrawingHost::minimumSizeHint() const { return {0, 0}; }

// Seconds since the constructor started the clock. Changes are started and painted on this one
// time base.
double DrawingHost::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

// The range is tested before the target is read, since an index kept from an earlier drawing may
// lie past the end of a shorter one.
bool DrawingHost::live(std::optional<std::size_t> target) const {
    const auto& targets = drawing().targets;
    return target && *target < targets.size() && targets[*target].enabled;
}

// Where enabled targets overlap, the one listed first takes the point.
std::optional<std::size_t> DrawingHost::targetAt(QPointF point) const {
    const auto& targets = drawing().targets;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].enabled && targets[i].rect.contains(point)) return i;
    return std::nullopt;
}

// Steps over disabled targets and does not wrap around. With no starting point it begins just
// outside the list, so with three targets a backward search starts at 3 and looks at 2 first. The
// index is signed so that -1 can stand for the place before the first.
std::optional<std::size_t> DrawingHost::neighbour(std::optional<std::size_t> from, bool forward) const {
    const auto count = static_cast<std::ptrdiff_t>(drawing().targets.size());
    std::ptrdiff_t i = from ? static_cast<std::ptrdiff_t>(*from) : (forward ? -1 : count);
    for (i += forward ? 1 : -1; i >= 0 && i < count; i += forward ? 1 : -1)
        if (live(static_cast<std::size_t>(i))) return static_cast<std::size_t>(i);
    return std::nullopt;
}

// The target must be in range. An empty lit_, held_ or focused_ equals no index. The two levels
// are set only while a change is recorded; otherwise the look has just the flags to go by.
OnboardingLook::ButtonState DrawingHost::stateOf(std::size_t target, double time) const {
    OnboardingLook::ButtonState state;
    state.enabled = drawing().targets[target].enabled;
    state.hover = lit_ == target;
    state.pressed = held_ == target;
    state.focused = ringShown_ && hasFocus() && focused_ == target;
    state.hoverLevel = level(hovers_, target, time);
    state.pressLevel = level(presses_, target, time);
    return state;
}

// Works on a copy, so the kept drawing stays free of hover and focus. A target with its own look
// has its layer replaced in place, which keeps the stacking order; one without gets a ring on top
// while it is focused.
std::vector<Layer> DrawingHost::layersAt(double time) const {
    const HostedDrawing& drawn = drawing();
    std::vector<Layer> layers = drawn.layers;
    for (std::size_t i = 0; i < drawn.targets.size(); ++i) {
        const HostedDrawing::Target& target = drawn.targets[i];
        const OnboardingLook::ButtonState state = stateOf(i, time);
        if (target.look && target.layer && *target.layer < layers.size())
            layers[*target.layer] = target.look(state);
        else if (state.focused)
            layers.push_back(ring(target.rect));
    }
    return layers;
}

std::vector<PlacedElement> DrawingHost::accessibleElements() {
    DisplayList list;
    list.layers = layersAt(now());
    return list.elements();
}

// Acts at once, without touching hover, hold or focus.
void DrawingHost::pressAt(QPointF position) { activate(targetAt(position)); }

bool DrawingHost::moving(double time) const { return easing(hovers_, time) || easing(presses_, time); }

// Every handler that changes the raw fields ends up here, so lit_ and held_ are set in one place.
// Pressing a target and dragging off it lets it go; dragging back holds it again, because pressed_
// is kept until the release.
void DrawingHost::settle() {
    const std::optional<std::size_t> lit = live(hovered_) ? hovered_ : std::nullopt;
    // Held while the pointer stays on the target it pressed, or while Space is down.
    const std::optional<std::size_t> held = live(pressed_) && pressed_ == hovered_ ? pressed_
                                            : keyHeld_ && live(focused_)         ? focused_
                                                                                 : std::nullopt;
    const double time = now();
    // Only a difference starts a change, so repeated calls do not restart one. When the pointer
    // goes from target 1 to 2, 1 eases to 0 and 2 to 1 from the same moment.
    if (lit != lit_) {
        ease(hovers_, lit_, 0, time);
        ease(hovers_, lit, 1, time);
        lit_ = lit;
    }
    if (held != held_) {
        ease(presses_, held_, 0, time);
        ease(presses_, held, 1, time);
        held_ = held;
    }
    if (moving(time)) frames_->start();
    // Asked for even when nothing moves, as the focus ring can come or go without an eased change.
    update();
}

void DrawingHost::setHovered(std::optional<std::size_t> target) {
    hovered_ = target;
    setCursor(target ? Qt::PointingHandCursor : Qt::ArrowCursor);
    settle();
}

void DrawingHost::focusTarget(std::size_t target) {
    focused_ = target;
    ringShown_ = true;
    reveal(target);
    settle();
}

// Looks upwards for the nearest scroll area that has this widget in its content, and scrolls just
// that one. The target must be in range.
void DrawingHost::reveal(std::size_t target) {
    const QRect rect = drawing().targets[target].rect.toAlignedRect();
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const QPoint centre = mapTo(area->widget(), rect.center());
        // The margins are counted from the centre, so half the size plus 12 shows the whole target
        // with some room: 80 wide gives 52 to each side.
        area->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 12, rect.height() / 2 + 12);
        return;
    }
}

void DrawingHost::activate(std::optional<std::size_t> target) {
    // No target, an index out of range and a disabled target are all ignored here, so callers may
    // pass whatever they hold.
    if (!live(target)) return;
    // The action may redraw, which replaces the targets.
    const std::function<void()> press = drawing().targets[*target].press;
    if (press) press();
}

bool DrawingHost::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Disabled targets show their tips too, as enabled is not asked.
        for (const HostedDrawing::Target& target : drawing().targets)
            if (!target.tip.isEmpty() && target.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), TextStyle::plainToolTip(target.tip), this,
                                   target.rect.toAlignedRect());
                return true;
            }
        QToolTip::hideText();
        // An ignored help event is offered to the parent widget, which may have a tip of its own.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void DrawingHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // One moment serves both the layers and the test below, so the frame that ends the motion
    // shows the final levels.
    const double time = now();
    DisplayList list;
    list.layers = DrawingColours::forPalette(layersAt(time), palette());
    paintDisplayList(painter, list);
    if (!moving(time)) {
        frames_->stop();
        // With the entries gone, level() gives none and the looks follow the plain flags until the
        // next change.
        hovers_.clear();
        presses_.clear();
    }
    frames_->framePainted();
}

void DrawingHost::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<std::size_t> target = targetAt(event->position());
    if (target != hovered_) setHovered(target);
}

void DrawingHost::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void DrawingHost::mousePressEvent(QMouseEvent* event) {
    // Any other button also forgets a press that was under way.
    pressed_ = event->button() == Qt::LeftButton ? targetAt(event->position()) : std::nullopt;
    if (!pressed_) {
        QWidget::mousePressEvent(event);
        return;
    }
    // As with the window's buttons, a click moves the focus there without the keyboard's ring.
    focused_ = pressed_;
    ringShown_ = false;
    setFocus(Qt::MouseFocusReason);
    // A press can arrive without a move before it, and settle() holds a target only when it is
    // also the hovered one.
    hovered_ = pressed_;
    settle();
}

void DrawingHost::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Emptied before the action runs, so the target is let go first. Pressing target 2 and
    // releasing on 3 does nothing.
    const std::optional<std::size_t> pressed = std::exchange(pressed_, std::nullopt);
    settle();
    if (pressed && targetAt(event->position()) == pressed) activate(pressed);
}

void DrawingHost::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            // Space only holds the target here; the action waits for the key's release. Repeats
            // are dropped so that a key kept down is one press.
            if (!event->isAutoRepeat() && live(focused_)) {
                keyHeld_ = true;
                ringShown_ = true;
                settle();
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (live(focused_)) {
                ringShown_ = true;
                activate(focused_);
                return;
            }
            break;
        default: break;
    }
    QWidget::keyPressEvent(event);
}

void DrawingHost::keyReleaseEvent(QKeyEvent* event) {
    // Without keyHeld_, the press went elsewhere or the focus left in between, and the release
    // must not act.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !keyHeld_) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    keyHeld_ = false;
    settle();
    activate(focused_);
}

void DrawingHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason) return;
    const bool backwards = reason == Qt::BacktabFocusReason;
    std::optional<std::size_t> target = focused_;
    // Tab enters at the first enabled target and Backtab at the last. For other reasons, such as
    // the window becoming active again, the earlier target is kept if it can still be used.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || !live(target))
        target = neighbour(std::nullopt, !backwards);
    if (!target) {
        // Nothing here takes a press: the focus goes on to the next widget.
        QWidget::focusNextPrevChild(!backwards);
        return;
    }
    focused_ = target;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        ringShown_ = true;
    // After the scroll area has shown this widget as a whole, show the target itself.
    QMetaObject::invokeMethod(this, [this] { if (hasFocus() && live(focused_)) reveal(*focused_); }, Qt::QueuedConnection);
    settle();
}

void DrawingHost::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The release of Space will go to another widget, so the hold ends here without acting.
    // focused_ stays, for when the focus returns.
    keyHeld_ = false;
    settle();
}

// Tab walks the targets inside this widget first and moves on to the next widget only after the
// last one, or before the first when going backwards.
bool DrawingHost::focusNextPrevChild(bool next) {
    if (hasFocus())
        // From the target the keyboard is on, even one that went disabled under it.
        if (const std::optional<std::size_t> target =
                neighbour(focused_ && *focused_ < drawing().targets.size() ? focused_ : std::nullopt, next)) {
            focusTarget(*target);
            return true;
        }
    return QWidget::focusNextPrevChild(next);
}

void DrawingHost::changeEvent(QEvent* event) {
    // The kept drawing holds its colours as drawn, and they are fitted at each paint, so a new
    // palette needs only a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace pindle
