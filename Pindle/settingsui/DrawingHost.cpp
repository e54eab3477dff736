/*
 * Shows a drawing made for the widget's width and lets its targets be hovered, pressed and
 * focused. The drawing function's result is kept per width; each paint copies its layers, puts the
 * targets' current looks in, and adapts the colours to the palette. Changes of the lit or held
 * target start eases that are keyed by target index, and frames run until a paint finds them all
 * settled. Whoever changes what the drawing function would return must call redraw(), since the
 * kept drawings are otherwise reused.
 */
#include "settingsui/DrawingHost.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include <QEvent>
#include <QPainter>
#include <QScrollArea>

#include "ui/FrameDriver.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle {

namespace DrawingColours {

namespace {

// How far apart a colour's channels may be for it to count as grey: the dark table's quiet
// text is faintly blue.
constexpr int greySpread = 24;

// Mirrors greys and leaves real colours alone, keeping the alpha: (200, 205, 215) has a spread of
// 15 and becomes (55, 50, 40), while (220, 60, 50) has a spread of 170 and stays.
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
            // A brush that is not a plain colour is taken to be a gradient, so another kind added
            // to the variant must have stops or this will not compile.
            if constexpr (std::is_same_v<T, QColor>)
                value = opposite(value);
            else
                turnStops(value.stops);
        },
        brush);
}

}  // namespace

// The incoming colours are taken to suit a dark window, so a window lightness below 128 returns
// them untouched. Images keep their own colours.
std::vector<Layer> forPalette(std::vector<Layer> layers, const QPalette& palette) {
    if (palette.color(QPalette::Window).lightness() < 128) return layers;
    for (Layer& layer : layers)
        for (PaintOp& op : layer.ops) {
            if (op.kind == PaintOp::Kind::image) continue;
            turn(op.brush);
            for (TextRun& run : op.runs) run.colour = opposite(run.colour);
        }
    return layers;
}

}  // namespace DrawingColours

namespace {

using Levels = std::map<std::size_t, Transition>;

// How far a target's change has eased; none once it has settled and been let go.
std::optional<double> level(const Levels& levels, std::size_t target, double time) {
    const auto found = levels.find(target);
    if (found == levels.end()) return std::nullopt;
    return found->second.value(time);
}

// The end itself counts as settled, so an ease ending at 2.0 no longer moves at 2.0.
bool easing(const Levels& levels, double time) {
    return std::any_of(levels.begin(), levels.end(), [time](const auto& entry) { return time < entry.second.endTime(); });
}

// The keyboard's ring around a target that draws no look of its own.
Layer ring(const QRectF& rect) {
    return Layer("focus-ring", 1, {},
                 {PaintOps::stroke(PaintOps::rounded(rect.adjusted(-2, -2, 2, 2), 4),
                                   PaintOps::withAlpha(SystemColours::accent(), 0.8), 2)});
}

// Targets are named by their index.
std::string name(std::size_t target) { return std::to_string(target); }
// Expects an id made by name(); std::stoul throws on text that does not start with a number.
std::optional<std::size_t> index(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return static_cast<std::size_t>(std::stoul(*id));
}

}  // namespace

// The callbacks reach the base before draw_, frames_ and the other members here are built, so they
// must not run until construction is done.
DrawingHost::DrawingHost(Draw draw, QWidget* parent)
    : PaintedHost({.controls =
                     [this] {
                         std::vector<PaintedControls::Control> controls;
                         const auto& targets = drawing().targets;
                         for (std::size_t i = 0; i < targets.size(); ++i)
                             controls.push_back({name(i), targets[i].rect, targets[i].enabled});
                         return controls;
                     },
                 .at = [this](QPointF point) -> std::optional<std::string> {
                     const auto target = targetAt(point);
                     return target ? std::optional(name(*target)) : std::nullopt;
                 },
                 .press =
                     [this](const std::string& id) {
                         // The action may redraw, which replaces the targets.
                         const auto target = index(id);
                         // The id may date from an earlier drawing that had more targets, so the
                         // index is checked against the current one.
                         if (!target || *target >= drawing().targets.size()) return;
                         // Held as a copy because redraw() empties the cache, which would destroy
                         // the function while it is still running.
                         const std::function<void()> press = drawing().targets[*target].press;
                         if (press) press();
                     },
                 .litChanged = [this](const auto& from, const auto& to) { ease(hovers_, from, to); },
                 .heldChanged = [this](const auto& from, const auto& to) { ease(presses_, from, to); },
                 .reveal = [this](const std::string& id) { reveal(*index(id)); },
                 .changed =
                     [this] {
                         // Frames are started only for an ease in progress; painted() stops them
                         // again.
                         if (moving(now())) frames_->start();
                         setCursor(controls().hovered() ? Qt::PointingHandCursor : Qt::ArrowCursor);
                         update();
                     }},
                  PaintedControls::AtEnd::passOn,
                  QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing, parent),
      draw_(std::move(draw)),
      frames_(new FrameDriver(*this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, Qt sends mouse moves only while a button is down, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Reached with Tab like the window's buttons; a click focuses only when it lands on a target.
    setFocusPolicy(Qt::TabFocus);
    clock_.start();
    PanelAccessibility::install();
}

// Also ends the life of every reference handed out by at() or drawing(). The new drawing may have
// another height, so the layout is asked to measure again.
void DrawingHost::redraw() {
    drawn_.clear();
    updateGeometry();
    update();
    PanelAccessibility::contentChanged(this);
}

// Layouts may ask for several widths in turn, so up to four drawings are kept. A fifth width
// empties the cache first: after 300, 320, 340 and 360, asking for 380 leaves only 380. The
// reference returned is good only until the next such clearing.
const HostedDrawing& DrawingHost::at(int width) const {
    constexpr std::size_t kept = 4;
    if (const auto found = drawn_.find(width); found != drawn_.end()) return found->second;
    if (drawn_.size() >= kept) drawn_.clear();
    return drawn_.emplace(width, draw_(width)).first->second;
}

// Before the first layout the width can be 0, and the preferred width then stands in.
const HostedDrawing& DrawingHost::drawing() const { return at(width() > 0 ? width() : preferredWidth); }

int DrawingHost::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(at(width).height));
}

QSize DrawingHost::sizeHint() const { return {preferredWidth, heightForWidth(preferredWidth)}; }

QSize DrawingHost::minimumSizeHint() const { return {0, 0}; }

double DrawingHost::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

std::optional<std::size_t> DrawingHost::focusedTarget() const { return index(controls().focused()); }

// Where targets overlap, the first in the list wins. Disabled ones are passed over, so they do not
// block an enabled one under the same point.
std::optional<std::size_t> DrawingHost::targetAt(QPointF point) const {
    const auto& targets = drawing().targets;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].enabled && targets[i].rect.contains(point)) return i;
    return std::nullopt;
}

// The target must be a valid index into the current drawing. With nothing lit or held the index is
// empty, which equals no target.
OnboardingLook::ButtonState DrawingHost::stateOf(std::size_t target, double time) const {
    OnboardingLook::ButtonState state;
    state.enabled = drawing().targets[target].enabled;
    state.hover = index(controls().lit()) == target;
    state.pressed = index(controls().held()) == target;
    state.focused = controls().ringOn(name(target));
    state.hoverLevel = level(hovers_, target, time);
    state.pressLevel = level(presses_, target, time);
    return state;
}

// Works on a copy, so the kept drawing stays in its resting look. A target with its own look and a
// valid layer has that layer replaced; otherwise focus adds a ring at the end, which leaves the
// earlier layer indices as they were.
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

void DrawingHost::pressAt(QPointF position) {
    if (const auto target = targetAt(position))
        if (const std::function<void()> press = drawing().targets[*target].press) press();
}

bool DrawingHost::moving(double time) const { return easing(hovers_, time) || easing(presses_, time); }

// Moving from target 2 to target 3 eases 2 towards 0 and 3 towards 1 from the same moment. An
// empty side, as when the pointer comes from outside, is skipped.
void DrawingHost::ease(Levels& levels, const std::optional<std::string>& from, const std::optional<std::string>& to) {
    const double time = now();
    const auto one = [&](std::optional<std::size_t> target, double value) {
        if (target) PaintedControls::ease(levels, *target, value, time);
    };
    one(index(from), 0);
    one(index(to), 1);
}

void DrawingHost::reveal(std::size_t target) {
    if (target >= drawing().targets.size()) return;
    const QRect rect = drawing().targets[target].rect.toAlignedRect();
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        // mapTo() needs an ancestor, so an area counts only if this widget sits inside its
        // scrolled content. The nearest such area is scrolled and any outer ones are left alone.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const QPoint centre = mapTo(area->widget(), rect.center());
        // Half the size plus 12 as margins around the centre brings the whole target in: a 100 by
        // 30 target asks for 62 and 27.
        area->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 12, rect.height() / 2 + 12);
        return;
    }
}

// Unlike targetAt(), this includes disabled targets, so their tips still show.
std::optional<PaintedHost::Tip> DrawingHost::tipAt(QPointF point) const {
    for (const HostedDrawing::Target& target : drawing().targets)
        if (!target.tip.isEmpty() && target.rect.contains(point))
            return Tip{TextStyle::plainToolTip(target.tip), target.rect};
    return std::nullopt;
}

DisplayList DrawingHost::paintedList() {
    // Kept so that painted() judges the same moment that was drawn. With a later time, an ease
    // could end in between and the frames would stop before its final look was painted.
    paintTime_ = now();
    DisplayList list;
    list.layers = DrawingColours::forPalette(layersAt(paintTime_), palette());
    return list;
}

void DrawingHost::painted() {
    // The settled look is on screen by now, so the levels can go, and level() then reports none.
    if (!moving(paintTime_)) {
        frames_->stop();
        hovers_.clear();
        presses_.clear();
    }
    frames_->framePainted();
}

void DrawingHost::changeEvent(QEvent* event) {
    // A repaint is enough for a new palette, because the kept drawings hold the unadapted colours
    // and paintedList() adapts them each time.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace pindle
