/*
 * Turns a widget's Qt events into calls on its PaintedControls and paints the subclass's display
 * list, both in the drawing's units. Pointer positions are divided by scale_ on the way in, while
 * painting and tip rectangles are multiplied by it on the way out. Presses and keys the controls
 * refuse go to virtual handlers, which fall back to QWidget. atEnd_ decides whether Tab and
 * unclaimed focus may move on to other widgets.
 */
#include "ui/PaintedHost.h"

#include <utility>

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace pindle {

// controls_ only stores the widget and the hooks here and calls neither, so hooks may refer to a
// subclass that is not constructed yet.
PaintedHost::PaintedHost(PaintedControls::Hooks hooks, PaintedControls::AtEnd atEnd, QPainter::RenderHints hints,
                         QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), controls_(*this, std::move(hooks), atEnd), atEnd_(atEnd), hints_(hints) {}

std::optional<PaintedHost::Tip> PaintedHost::tipAt(QPointF) const { return std::nullopt; }

namespace {

// Hands `handle` the event with its position in the drawing's units: the event itself at
// scale 1, else the same press or release where the drawing has it.
template <typename Handle>
void inDrawing(QMouseEvent* event, double scale, Handle handle) {
    if (scale == 1) return handle(event);
    QMouseEvent drawn(event->type(), event->position() / scale, event->scenePosition(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    drawn.setTimestamp(event->timestamp());
    handle(&drawn);
    // Qt looks at the original event to decide whether the parent gets the press, so the copy's
    // answer has to be carried back.
    event->setAccepted(drawn.isAccepted());
}

}  // namespace

void PaintedHost::setViewScale(double scale) {
    // toDrawing divides by the scale, so zero must never be stored.
    if (scale <= 0 || scale == scale_) return;
    scale_ = scale;
    update();
}

QRectF PaintedHost::fromDrawing(const QRectF& rect) const {
    return {rect.topLeft() * scale_, rect.size() * scale_};
}

void PaintedHost::pressedElsewhere(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void PaintedHost::keyElsewhere(QKeyEvent* event) { QWidget::keyPressEvent(event); }

bool PaintedHost::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    // At scale 0.5 a pointer at (40, 20) asks for the tip at (80, 40), and the tip's rectangle is
    // halved again for the widget.
    if (const std::optional<Tip> tip = tipAt(toDrawing(help->pos()))) {
        QToolTip::showText(help->globalPos(), tip->text, this, fromDrawing(tip->rect).toAlignedRect());
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void PaintedHost::paintEvent(QPaintEvent*) {
    {
        // The painter ends with this block, so painted() runs with no painter active on the
        // widget.
        QPainter painter(this);
        painter.setRenderHints(hints_);
        painter.scale(scale_, scale_);
        paintDisplayList(painter, paintedList());
    }
    painted();
}

void PaintedHost::mouseMoveEvent(QMouseEvent* event) {
    controls_.mouseMove(toDrawing(event->position()));
    // Called on every move, even when mouseMove returns early because the control under the
    // pointer is the same.
    pointerMoved();
}

void PaintedHost::mousePressEvent(QMouseEvent* event) {
    inDrawing(event, scale_, [this](QMouseEvent* drawn) {
        if (!controls_.mousePress(drawn)) pressedElsewhere(drawn);
    });
}

void PaintedHost::mouseReleaseEvent(QMouseEvent* event) {
    inDrawing(event, scale_, [this](QMouseEvent* drawn) { controls_.mouseRelease(drawn); });
}

void PaintedHost::leaveEvent(QEvent* event) {
    controls_.leave();
    QWidget::leaveEvent(event);
}

void PaintedHost::keyPressEvent(QKeyEvent* event) {
    if (!controls_.keyPress(event)) keyElsewhere(event);
}

void PaintedHost::keyReleaseEvent(QKeyEvent* event) {
    if (!controls_.keyRelease(event)) QWidget::keyReleaseEvent(event);
}

void PaintedHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Among other widgets, a host with nothing to take a press hands the focus on.
    if (!controls_.focusIn(event) && atEnd_ == PaintedControls::AtEnd::passOn)
        QWidget::focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
}

void PaintedHost::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Lets go of a held Space, so releasing it later presses nothing; the focused control is
    // remembered.
    controls_.focusOut();
}

bool PaintedHost::focusNextPrevChild(bool next) {
    // step returns false past the last enabled control, and only then does Qt look for the next
    // widget.
    if (atEnd_ == PaintedControls::AtEnd::passOn) return controls_.step(next) || QWidget::focusNextPrevChild(next);
    // A window of its own: its controls round and round; none keeps the focus here.
    controls_.step(next);
    return true;
}

}  // namespace pindle
