/*
 * Creates a top-level window for one screen, shapes where it takes the pointer and, without
 * compositing, where it shows, and turns the window's pointer events into signals. The constructor
 * creates the native window first, because the event filter and both shape calls need its handle.
 * After that the area setters keep the shapes current, and the hosted view always fills the panel.
 */
#include "panel/NotchPanel.h"

#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "platform/WindowShape.h"

namespace pindle {

NotchPanel::NotchPanel(QScreen* screen, const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      screen_(screen) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Pindle"));
    if (screen) setScreen(screen);
    setGeometry(frame);
    winId();  // the native window exists from here on, so its shapes can be set
    windowHandle()->installEventFilter(this);
    // Read once and kept for the panel's life: setDrawnArea also decides by it whether to cut the
    // window.
    composited_ = WindowShape::compositing(windowHandle());
    WindowShape::setInputRegion(windowHandle(), hitArea_);
    // Nothing is drawn yet; without a compositor an unshaped window would show black.
    if (!composited_) WindowShape::setVisibleRegion(windowHandle(), drawnArea_);
}

NotchPanel::~NotchPanel() = default;

void NotchPanel::setContent(QWidget* view) {
    // Without this return, setting the view already hosted would delete it and then use it. Null
    // deletes the old view and leaves the panel empty.
    if (view == content_) return;
    delete content_;
    content_ = view;
    if (!content_) return;
    content_->setParent(this);
    content_->setGeometry(rect());
    content_->show();
}

void NotchPanel::setHitArea(const QRegion& area) {
    if (area == hitArea_) return;
    hitArea_ = area;
    WindowShape::setInputRegion(windowHandle(), hitArea_);
}

void NotchPanel::setDrawnArea(const QRegion& area) {
    if (area == drawnArea_) return;
    drawnArea_ = area;
    if (!composited_) WindowShape::setVisibleRegion(windowHandle(), drawnArea_);
}

bool NotchPanel::eventFilter(QObject* watched, QEvent* event) {
    // Filtering the native window sees events before Qt hands them to the panel or its view; false
    // lets them go on there.
    if (watched != windowHandle()) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
            emit pointerMoved();
            break;
        case QEvent::Enter:
            // Set before the signal, so that a slot asking pointerOver() gets the new answer.
            pointerOver_ = true;
            emit pointerEntered();
            break;
        case QEvent::Leave:
            pointerOver_ = false;
            emit pointerLeft();
            break;
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::RightButton) break;
            emit contextClicked(press->globalPosition().toPoint());
            // Taken here: a press that went on to the panel would close the menu it opened.
            return true;
        }
        default:
            break;
    }
    return false;
}

void NotchPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

}  // namespace pindle
