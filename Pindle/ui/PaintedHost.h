#pragma once
#include <optional>

#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "ui/DisplayList.h"
#include "ui/PaintedControls.h"

namespace pindle {

// A widget that paints a display list with its controls drawn in it, one way for every such
// widget: the pointer, the keyboard and the focus go to its PaintedControls (hover, press, the
// keyboard's ring, Tab and Shift+Tab, Space and Return), the tip of what the pointer rests on
// shows, and each paint draws what the subclass says. A subclass gives the controls' hooks,
// what is drawn, and what becomes of the events the controls leave.
class PaintedHost : public QWidget {
    Q_OBJECT

public:
    // The pointer's and the keyboard's controls.
    const PaintedControls& controls() const { return controls_; }

    // Shows the drawing `scale` times its size, and takes the pointer where it is shown: a
    // window shrunk to fit a small screen. The drawing, its controls and its tips keep their
    // own units.
    void setViewScale(double scale);
    double viewScale() const { return scale_; }
    // A point on the widget in the drawing's units, and a rectangle of the drawing on the widget.
    QPointF toDrawing(QPointF point) const { return point / scale_; }
    QRectF fromDrawing(const QRectF& rect) const;

protected:
    struct Tip {
        QString text;
        QRectF rect;
    };

    PaintedHost(PaintedControls::Hooks hooks, PaintedControls::AtEnd atEnd, QPainter::RenderHints hints,
                QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    PaintedControls& mutableControls() { return controls_; }

    // What a paint draws now.
    virtual DisplayList paintedList() = 0;
    // After each paint.
    virtual void painted() {}
    // The tip for a pointer resting at `point`; none hides the tip shown.
    virtual std::optional<Tip> tipAt(QPointF point) const;
    // The pointer moved; the controls already know what it is on.
    virtual void pointerMoved() {}
    // A press on no control, and a key the controls do not take.
    virtual void pressedElsewhere(QMouseEvent* event);
    virtual void keyElsewhere(QKeyEvent* event);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    PaintedControls controls_;
    PaintedControls::AtEnd atEnd_;
    QPainter::RenderHints hints_;
    double scale_ = 1;
};

}  // namespace pindle
