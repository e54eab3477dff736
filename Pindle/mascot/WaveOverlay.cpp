/*
 * Plays one arrival effect in a window of its own. setView stores the effect, present notes the
 * start time and starts the frame driver, and each paint asks waveFrame for the picture at the
 * elapsed time. What is drawn therefore follows the clock, not the number of frames painted.
 * finish stops the driver before the window goes.
 */
#include "mascot/WaveOverlay.h"

#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "mascot/BandCapture.h"
#include "ui/FrameDriver.h"
#include "platform/WindowStacking.h"
#include "platform/Clock.h"

namespace pindle {

WaveOverlay::WaveOverlay(QScreen* screen, const QRect& frame, Clock& clock)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      clock_(clock),
      driver_(new FrameDriver(*this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Pindle"));
    if (screen) setScreen(screen);
    setGeometry(frame);
    winId();  // the capture leaves this window out by its id, before it is shown
}

WaveOverlay::~WaveOverlay() = default;

void WaveOverlay::setView(WaveView view, BandFrames* frames) {
    view_ = std::move(view);
    band_ = frames;
    if (frames) connect(frames, &BandFrames::imageChanged, this, [this] { update(); });
}

void WaveOverlay::present(QWidget* panel) {
    canvas_.deviceScale = devicePixelRatioF();
    // Set before show, so the first paint already measures from here; until then elapsed answers
    // 0.
    start_ = clock_.now().seconds;
    show();
    if (panel && panel->windowHandle())
        WindowStacking::placeBelow(windowHandle(), panel->windowHandle());
    else
        raise();
    driver_->start();
}

void WaveOverlay::finish() {
    driver_->stop();
    hide();
    close();
}

unsigned long WaveOverlay::windowID() const { return static_cast<unsigned long>(winId()); }

double WaveOverlay::elapsed() const { return start_ ? clock_.now().seconds - *start_ : 0; }

void WaveOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source replaces the old pixels with clear ones; under SourceOver a transparent fill would
    // change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas_.deviceScale = devicePixelRatioF();
    // band_ turns null when the frames object is destroyed; a live warp then gets a null image and
    // draws nothing.
    paintDisplayList(painter, waveFrame(view_, elapsed(), canvas_, band_ ? band_->image() : QImage()));
    painter.end();
    driver_->framePainted();
}

}  // namespace pindle
