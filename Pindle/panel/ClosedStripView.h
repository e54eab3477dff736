#pragma once
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

#include "panel/PanelView.h"

namespace pindle {

// A plain stand-in for the panel's view: the closed strip as a black band under the top edge,
// and when the panel is open on its screen, a plain dark surface of the open header's size.
class ClosedStripView : public QWidget {
    Q_OBJECT

public:
    struct Shape {
        QRectF rect;
        double bottomRadius = 0;
        QColor colour;
        bool operator==(const Shape&) const = default;
    };

    explicit ClosedStripView(PanelViewSetup setup, QWidget* parent = nullptr);

    // What is drawn for a panel `width` points wide: the strip (in screen points) hanging from
    // the top centre, or the open surface when open.
    static std::vector<Shape> displayList(double width, QSizeF strip, QSizeF open, bool isOpen);
    static void paint(QPainter& painter, const std::vector<Shape>& shapes);
    // The open surface's size for this screen, in screen points.
    QSizeF openSize() const { return openSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void storeChanged();
    bool isOpenHere() const;

    PanelViewSetup setup_;
    QSizeF strip_;
    QSizeF openSize_;
    bool wasOpen_ = false;
};

// The stand-in view, for a panel view factory.
QWidget* makeClosedStripView(const PanelViewSetup& setup);

}  // namespace pindle
