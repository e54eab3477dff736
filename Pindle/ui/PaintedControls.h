#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>

#include "ui/Transition.h"

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace pindle {

// The pointer and the keyboard of a widget that paints its own controls, one way for every
// such widget: which control the pointer is on and holds, which one the keyboard is on (with
// its ring once the keyboard brought it there), Tab and Shift+Tab stepping through them, and
// the presses a click, Space or Return makes. The widget says where its controls are, in Tab
// order, and what a press does; it forwards its events and draws what `lit`, `held` and
// `ringOn` say.
class PaintedControls {
public:
    struct Control {
        std::string id;
        QRectF rect;
        bool enabled = true;
    };
    struct Hooks {
        // The controls Tab steps through, in order, disabled ones included.
        std::function<std::vector<Control>()> controls;
        // The enabled control a pointer at this point acts on; none: nothing there.
        std::function<std::optional<std::string>(QPointF)> at;
        std::function<void(const std::string&)> press;
        // What is lit (under the pointer) or held (pressed, or Space down) changed from → to.
        std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)> litChanged = {};
        std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)> heldChanged = {};
        // The keyboard reached this control: make it seen.
        std::function<void(const std::string&)> reveal = {};
        // Anything drawn changed.
        std::function<void()> changed = {};
    };
    // What Tab does past the last control: hand the focus on to the next widget (a drawing among
    // others), or go round to the first (a window of its own).
    enum class AtEnd { passOn, wrap };

    // How long a control's light and press take to ease in or out, seconds.
    static constexpr double easeSeconds = 0.14;
    // Eases the level of `key` (a control's light or press) toward `target`, 1 on and 0 off,
    // from wherever it stands now; one not easing yet starts from the other end.
    template <typename Key>
    static void ease(std::map<Key, Transition>& levels, const Key& key, double target, double now,
                     double seconds = easeSeconds) {
        const auto found = levels.find(key);
        const Transition from = found != levels.end() ? found->second : Transition::resting(1 - target);
        levels[key] = from.easeTo(target, now, seconds, Transition::Curve::easeOut);
    }

    PaintedControls(QWidget& widget, Hooks hooks, AtEnd atEnd);
    // Pointer only, for a widget whose keyboard is elsewhere (the panel, whose reply boxes hold
    // it): a click moves no focus, and no key or focus event is taken.
    PaintedControls(QWidget& widget, Hooks hooks);

    const std::optional<std::string>& hovered() const { return hovered_; }
    const std::optional<std::string>& pressed() const { return pressed_; }
    const std::optional<std::string>& focused() const { return focused_; }
    std::optional<std::string> lit() const { return lit_; }
    std::optional<std::string> held() const { return held_; }
    // The keyboard's ring is drawn around this control now.
    bool ringOn(const std::string& id) const;
    // The keyboard's control while its ring shows; none else.
    std::optional<std::string> ringed() const;

    // Forgets the pointer's and the keyboard's controls (the content was replaced).
    void reset();
    // Puts the keyboard on `id`, with its ring or without.
    void focus(const std::string& id, bool ring);
    // The state changed outside an event (controls came or went): lit and held follow.
    void settle();

    // The widget's events; each answers whether it took the event.
    void mouseMove(QPointF position);
    bool mousePress(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    void leave();
    bool keyPress(QKeyEvent* event);
    bool keyRelease(QKeyEvent* event);
    // False when nothing here takes the focus: the widget hands it on.
    bool focusIn(QFocusEvent* event);
    void focusOut();
    // Tab (forward) or Shift+Tab: true when the keyboard moved to a control here.
    bool step(bool forward);
    // The press became something else (a drag): its control is let go without being pressed.
    void cancelPress();

private:
    std::optional<Control> find(const std::optional<std::string>& id) const;
    bool live(const std::optional<std::string>& id) const;
    // The next enabled control after `from` (none: from the start) going forward or back.
    std::optional<std::string> neighbour(const std::optional<std::string>& from, bool forward) const;
    bool keyboardHere() const;
    void activate(const std::optional<std::string>& id);

    QWidget& widget_;
    Hooks hooks_;
    AtEnd atEnd_;
    bool keyboard_ = true;  // clicks, keys and focus reach the controls; else the pointer only
    std::optional<std::string> hovered_;
    std::optional<std::string> pressed_;
    std::optional<std::string> focused_;
    bool ringShown_ = false;  // the keyboard brought the focus: its control wears the ring
    bool keyHeld_ = false;    // Space is down on the focused control
    std::optional<std::string> lit_;
    std::optional<std::string> held_;
};

}  // namespace pindle
