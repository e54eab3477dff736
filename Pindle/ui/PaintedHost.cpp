#include "ui/PaintedHost.h"

#include <utility>

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace pindle {

PaintedHost::PaintedHost(PaintedControls::Hooks hooks, PaintedControls::AtEnd atEnd, QPainter::RenderHints hints,
                         QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), controls_(*this, std::move(hooks), atEnd), atEnd_(atEnd), hints_(hints) {}

std::optional<PaintedHost::Tip> PaintedHost::tipAt(QPointF) const { return std::nullopt; }

void PaintedHost::pressedElsewhere(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void PaintedHost::keyElsewhere(QKeyEvent* event) { QWidget::keyPressEvent(event); }

bool PaintedHost::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<Tip> tip = tipAt(help->pos())) {
        QToolTip::showText(help->globalPos(), tip->text, this, tip->rect.toAlignedRect());
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void PaintedHost::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        painter.setRenderHints(hints_);
        paintDisplayList(painter, paintedList());
    }
    painted();
}

void PaintedHost::mouseMoveEvent(QMouseEvent* event) {
    controls_.mouseMove(event->position());
    pointerMoved();
}

void PaintedHost::mousePressEvent(QMouseEvent* event) {
    if (!controls_.mousePress(event)) pressedElsewhere(event);
}

void PaintedHost::mouseReleaseEvent(QMouseEvent* event) { controls_.mouseRelease(event); }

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
    controls_.focusOut();
}

bool PaintedHost::focusNextPrevChild(bool next) {
    if (atEnd_ == PaintedControls::AtEnd::passOn) return controls_.step(next) || QWidget::focusNextPrevChild(next);
    // A window of its own: its controls round and round; none keeps the focus here.
    controls_.step(next);
    return true;
}

}  // namespace pindle
