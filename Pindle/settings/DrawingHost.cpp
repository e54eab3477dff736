#include "settings/DrawingHost.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace pindle {

namespace DrawingColours {

namespace {

// How far apart a colour's channels may be for it to count as grey: the dark table's quiet
// text is faintly blue.
constexpr int greySpread = 24;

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
            if constexpr (std::is_same_v<T, QColor>)
                value = opposite(value);
            else
                turnStops(value.stops);
        },
        brush);
}

}  // namespace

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

DrawingHost::DrawingHost(Draw draw, QWidget* parent) : QWidget(parent), draw_(std::move(draw)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
}

void DrawingHost::redraw() {
    drawn_.clear();
    updateGeometry();
    update();
}

const HostedDrawing& DrawingHost::at(int width) const {
    constexpr std::size_t kept = 4;
    if (const auto found = drawn_.find(width); found != drawn_.end()) return found->second;
    if (drawn_.size() >= kept) drawn_.clear();
    return drawn_.emplace(width, draw_(width)).first->second;
}

const HostedDrawing& DrawingHost::drawing() const { return at(width() > 0 ? width() : preferredWidth); }

int DrawingHost::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(at(width).height));
}

QSize DrawingHost::sizeHint() const { return {preferredWidth, heightForWidth(preferredWidth)}; }

QSize DrawingHost::minimumSizeHint() const { return {0, 0}; }

std::optional<std::size_t> DrawingHost::targetAt(QPointF point) const {
    const auto& targets = drawing().targets;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].enabled && targets[i].rect.contains(point)) return i;
    return std::nullopt;
}

bool DrawingHost::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const HostedDrawing::Target& target : drawing().targets)
            if (!target.tip.isEmpty() && target.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), target.tip, this, target.rect.toAlignedRect());
                return true;
            }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void DrawingHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    DisplayList list;
    list.layers = DrawingColours::forPalette(drawing().layers, palette());
    paintDisplayList(painter, list);
}

void DrawingHost::mouseMoveEvent(QMouseEvent* event) {
    setCursor(targetAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DrawingHost::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? targetAt(event->position()) : std::nullopt;
    if (!pressed_) QWidget::mousePressEvent(event);
}

void DrawingHost::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<std::size_t> pressed = std::exchange(pressed_, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton || targetAt(event->position()) != pressed) return;
    // The action may redraw, which replaces the targets.
    const std::function<void()> press = drawing().targets[*pressed].press;
    if (press) press();
}

void DrawingHost::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace pindle
