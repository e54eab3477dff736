#pragma once
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>

class QScreen;

namespace pindle {

// The panel window of one screen: frameless, translucent and outside the window manager's
// care (override-redirect), so nothing moves it from the top of its screen, lists it in a
// taskbar or keeps it on one workspace. It takes the pointer only inside its hit area; clicks
// elsewhere reach the windows below. It hosts one content view that fills it.
class NotchPanel : public QWidget {
    Q_OBJECT

public:
    // A hidden panel at `frame` (global points) on `screen`; it takes no pointer until the
    // first hit area is set.
    NotchPanel(QScreen* screen, const QRect& frame);
    ~NotchPanel() override;

    // Hosts `view` (taking it over) in place of the current one, which is deleted.
    void setContent(QWidget* view);
    QWidget* content() const { return content_; }

    // Where the panel takes the pointer, in its own points.
    void setHitArea(const QRegion& area);
    const QRegion& hitArea() const { return hitArea_; }
    // What the view draws, in the panel's points. Without a compositing manager transparent
    // pixels would show black, so there only this part of the window is shown at all.
    void setDrawnArea(const QRegion& area);
    bool composited() const { return composited_; }

    QScreen* placedOn() const { return screen_; }
    // Whether the pointer is over the panel's hit area, from the window's enter and leave.
    bool pointerOver() const { return pointerOver_; }

signals:
    void pointerMoved();
    void pointerEntered();
    void pointerLeft();
    // A right-click on the panel, at a global position.
    void contextClicked(QPoint global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QScreen> screen_;
    QWidget* content_ = nullptr;
    QRegion hitArea_;
    QRegion drawnArea_;
    bool composited_ = false;
    bool pointerOver_ = false;
};

}  // namespace pindle
