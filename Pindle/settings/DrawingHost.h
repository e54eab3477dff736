#pragma once
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "panel/DisplayList.h"

namespace pindle {

// A display-list drawing that lays itself out for the width it is given: its layers, the
// places that act on a press, and the height it took.
struct HostedDrawing {
    struct Target {
        QRectF rect;
        bool enabled = true;
        std::function<void()> press;
        QString tip;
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
// the width changes.
class DrawingHost : public QWidget {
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

    // The width a drawing is laid out for before the widget has one of its own.
    static constexpr int preferredWidth = 460;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const HostedDrawing& at(int width) const;
    // The enabled target under `point`, by index.
    std::optional<std::size_t> targetAt(QPointF point) const;

    Draw draw_;
    // Layouts ask about a few widths in turn; each is drawn once until the next redraw().
    mutable std::map<int, HostedDrawing> drawn_;
    std::optional<std::size_t> pressed_;
};

}  // namespace pindle
