#include "ui/PaintedControls.h"

#include <utility>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace pindle {

PaintedControls::PaintedControls(QWidget& widget, Hooks hooks, AtEnd atEnd)
    : widget_(widget), hooks_(std::move(hooks)), atEnd_(atEnd) {}

PaintedControls::PaintedControls(QWidget& widget, Hooks hooks)
    : widget_(widget), hooks_(std::move(hooks)), atEnd_(AtEnd::passOn), keyboard_(false) {}

std::optional<PaintedControls::Control> PaintedControls::find(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (Control& control : hooks_.controls())
        if (control.id == *id) return std::move(control);
    return std::nullopt;
}

bool PaintedControls::live(const std::optional<std::string>& id) const {
    const auto control = find(id);
    return control && control->enabled;
}

std::optional<std::string> PaintedControls::neighbour(const std::optional<std::string>& from, bool forward) const {
    const std::vector<Control> controls = hooks_.controls();
    const auto count = static_cast<std::ptrdiff_t>(controls.size());
    std::ptrdiff_t i = forward ? -1 : count;
    if (from)
        for (std::ptrdiff_t j = 0; j < count; ++j)
            if (controls[static_cast<std::size_t>(j)].id == *from) i = j;
    for (i += forward ? 1 : -1; i >= 0 && i < count; i += forward ? 1 : -1)
        if (controls[static_cast<std::size_t>(i)].enabled) return controls[static_cast<std::size_t>(i)].id;
    return std::nullopt;
}

bool PaintedControls::keyboardHere() const { return atEnd_ == AtEnd::wrap || widget_.hasFocus(); }

bool PaintedControls::ringOn(const std::string& id) const {
    return ringShown_ && focused_ == id && keyboardHere();
}

std::optional<std::string> PaintedControls::ringed() const {
    return focused_ && ringOn(*focused_) ? focused_ : std::nullopt;
}

void PaintedControls::reset() {
    hovered_.reset();
    pressed_.reset();
    focused_.reset();
    ringShown_ = keyHeld_ = false;
    settle();
}

void PaintedControls::focus(const std::string& id, bool ring) {
    focused_ = id;
    ringShown_ = ring;
    if (ring && hooks_.reveal) hooks_.reveal(id);
    settle();
}

void PaintedControls::settle() {
    // A control known to be disabled is neither lit nor held; an area that is no control (a
    // scrolling list) may be lit.
    const auto usable = [this](const std::optional<std::string>& id) {
        if (!id) return false;
        const auto control = find(id);
        return !control || control->enabled;
    };
    const std::optional<std::string> lit = usable(hovered_) ? hovered_ : std::nullopt;
    // Held while the pointer stays on the control it pressed, or while Space is down.
    const std::optional<std::string> held = usable(pressed_) && pressed_ == hovered_ ? pressed_
                                            : keyHeld_ && live(focused_)             ? focused_
                                                                                     : std::nullopt;
    if (lit != lit_) {
        const auto from = std::exchange(lit_, lit);
        if (hooks_.litChanged) hooks_.litChanged(from, lit);
    }
    if (held != held_) {
        const auto from = std::exchange(held_, held);
        if (hooks_.heldChanged) hooks_.heldChanged(from, held);
    }
    if (hooks_.changed) hooks_.changed();
}

void PaintedControls::activate(const std::optional<std::string>& id) {
    // The press may replace the controls: it works on its own copy of the id.
    if (!live(id)) return;
    const std::string pressed = *id;
    hooks_.press(pressed);
}

void PaintedControls::mouseMove(QPointF position) {
    const std::optional<std::string> target = hooks_.at(position);
    if (target == hovered_) return;
    hovered_ = target;
    settle();
}

void PaintedControls::leave() {
    hovered_.reset();
    settle();
}

bool PaintedControls::mousePress(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? hooks_.at(event->position()) : std::nullopt;
    if (!pressed_) return false;
    // As with the toolkit's buttons, a click moves the focus there without the keyboard's ring.
    if (keyboard_ && live(pressed_)) {
        focused_ = pressed_;
        ringShown_ = false;
        widget_.setFocus(Qt::MouseFocusReason);
    }
    hovered_ = pressed_;
    settle();
    return true;
}

bool PaintedControls::mouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const std::optional<std::string> pressed = std::exchange(pressed_, std::nullopt);
    settle();
    if (pressed && hooks_.at(event->position()) == pressed) hooks_.press(*pressed);
    return true;
}

bool PaintedControls::keyPress(QKeyEvent* event) {
    if (!keyboard_) return false;
    // In a window of its own a control reached by a click does not take Space and Return from
    // the window's default button; the keyboard's own does.
    const bool keyboards = live(focused_) && (ringShown_ || atEnd_ == AtEnd::passOn);
    switch (event->key()) {
        case Qt::Key_Space:
            if (!keyboards) return false;
            if (!event->isAutoRepeat()) {
                keyHeld_ = true;
                ringShown_ = true;
                settle();
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!keyboards) return false;
            ringShown_ = true;
            activate(focused_);
            return true;
        default: return false;
    }
}

bool PaintedControls::keyRelease(QKeyEvent* event) {
    if (!keyboard_ || event->key() != Qt::Key_Space || event->isAutoRepeat() || !keyHeld_) return false;
    keyHeld_ = false;
    settle();
    activate(focused_);
    return true;
}

bool PaintedControls::focusIn(QFocusEvent* event) {
    if (!keyboard_) return false;
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason) return true;
    const bool tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    // A window coming to the front keeps whatever the keyboard was on, and picks nothing.
    if (atEnd_ == AtEnd::wrap && !tabbed) {
        settle();
        return true;
    }
    const bool backwards = reason == Qt::BacktabFocusReason;
    std::optional<std::string> target = focused_;
    if (tabbed || !live(target)) target = neighbour(std::nullopt, !backwards);
    if (!target) return false;
    focused_ = target;
    if (tabbed || reason == Qt::ShortcutFocusReason) ringShown_ = true;
    // After whatever shows the widget as a whole (a scroll area), show the control itself.
    QPointer<QWidget> widget(&widget_);
    QMetaObject::invokeMethod(
        &widget_,
        [this, widget] {
            if (widget && widget->hasFocus() && live(focused_) && hooks_.reveal) hooks_.reveal(*focused_);
        },
        Qt::QueuedConnection);
    settle();
    return true;
}

void PaintedControls::cancelPress() {
    if (!pressed_) return;
    pressed_.reset();
    settle();
}

void PaintedControls::focusOut() {
    keyHeld_ = false;
    settle();
}

bool PaintedControls::step(bool forward) {
    if (!keyboard_) return false;
    if (atEnd_ == AtEnd::passOn && !widget_.hasFocus()) return false;
    // From the control the keyboard is on, even one that went disabled under it.
    std::optional<std::string> target = neighbour(find(focused_) ? focused_ : std::nullopt, forward);
    if (!target && atEnd_ == AtEnd::wrap) target = neighbour(std::nullopt, forward);
    if (!target) return false;
    focus(*target, true);
    return true;
}

}  // namespace pindle
