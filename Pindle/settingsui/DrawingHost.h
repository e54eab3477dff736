#pragma once
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "onboardingui/OnboardingLook.h"
#include "ui/DisplayList.h"
#include "ui/PanelAccessibility.h"
#include "ui/Transition.h"
#include "ui/PaintedHost.h"

namespace pindle {

class FrameDriver;

// A display-list drawing that lays itself out for the width it is given: its layers, the
// places that act on a press, and the height it took.
struct HostedDrawing {
    struct Target {
        QRectF rect;
        bool enabled = true;
        std::function<void()> press;
        QString tip;
        // The target's own layer in `layers`, drawn there at rest and again by `look` for the
        // pointer's and the keyboard's state. Without a look the host rings the target's rect
        // while the keyboard is on it.
        std::optional<std::size_t> layer = std::nullopt;
        std::function<Layer(const OnboardingLook::ButtonState&)> look = {};
    };
    std::vector<Layer> layers;
    std::vector<Target> targets;
    double height = 0;
};

namespace DrawingColours {

// The drawings of the dark windows, fit for `palette`: on a light one every grey (text, quiet
// text, translucent fills and edges) is turned to its opposite, keeping its opacity; colours
// and pictures stay. A dark palette keeps the drawing as it is.
std::vector<Layer> forPalette(std::vector<Layer> layers, const QPalette& palette);

}  // namespace DrawingColours

// A widget that shows a drawing among the settings' ordinary widgets: it is as tall as the
// drawing is for its width, paints it in the window's palette, and carries out a target's
// action when a press is released on it. The drawing is made again on redraw() and whenever
// the width changes. Its targets are buttons like the window's own: they light up under the
// pointer and while held (easing in and out on the screen's frames), Tab and Shift+Tab step
// through them with a ring around the one reached, and Space or Return presses it.
// Assistive tools read the elements the drawing carries and press its buttons as a click does.
class DrawingHost : public PaintedHost, public AccessibleSurface {
    Q_OBJECT

public:
    using Draw = std::function<HostedDrawing(double width)>;

    explicit DrawingHost(Draw draw, QWidget* parent = nullptr);

    // The drawing's data changed.
    void redraw();
    // The drawing at the current width.
    const HostedDrawing& drawing() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The layers as painted at `time` (seconds on now()'s clock), each target's in its state
    // then, before the palette turns them.
    std::vector<Layer> layersAt(double time) const;
    double now() const;
    // AccessibleSurface: the elements as drawn now, and a click's action at a point.
    std::vector<PlacedElement> accessibleElements() override;
    void pressAt(QPointF position) override;

    // The target the keyboard is on, by index.
    std::optional<std::size_t> focusedTarget() const;

    // The width a drawing is laid out for before the widget has one of its own.
    static constexpr int preferredWidth = 460;

protected:
    DisplayList paintedList() override;
    void painted() override;
    std::optional<Tip> tipAt(QPointF point) const override;
    void changeEvent(QEvent* event) override;

private:
    const HostedDrawing& at(int width) const;
    // The enabled target under `point`, by index.
    std::optional<std::size_t> targetAt(QPointF point) const;
    OnboardingLook::ButtonState stateOf(std::size_t target, double time) const;
    // The pointer or the keyboard changed what is lit or held: ease the change in.
    void ease(std::map<std::size_t, Transition>& levels, const std::optional<std::string>& from,
              const std::optional<std::string>& to);
    // Scrolls the enclosing scroll area, if any, so the target shows.
    void reveal(std::size_t target);
    bool moving(double time) const;

    Draw draw_;
    // Layouts ask about a few widths in turn; each is drawn once until the next redraw().
    mutable std::map<int, HostedDrawing> drawn_;
    // When the frame being painted is drawn, seconds on now()'s clock.
    double paintTime_ = 0;
    // How far each target's light and press have eased.
    std::map<std::size_t, Transition> hovers_;
    std::map<std::size_t, Transition> presses_;
    QElapsedTimer clock_;
    FrameDriver* frames_;
};

}  // namespace pindle
