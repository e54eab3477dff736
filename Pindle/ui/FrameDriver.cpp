#include "ui/FrameDriver.h"

#include <QEvent>
#include <QTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace pindle {

namespace {
// A frame may come this much early and still count as on time.
constexpr double earlySlack = 0.0015;
}  // namespace

FrameDriver::FrameDriver(QWidget& view) : QObject(&view), view_(view) {}

FrameDriver::~FrameDriver() {
    if (watched_) watched_->removeEventFilter(this);
}

QWindow* FrameDriver::window() const {
    QWidget* top = view_.window();
    return top ? top->windowHandle() : nullptr;
}

double FrameDriver::period() const {
    const QScreen* screen = view_.screen();
    const double rate = screen ? screen->refreshRate() : 0;
    return 1.0 / (rate >= 20 ? rate : 60.0);
}

void FrameDriver::start() {
    running_ = true;
    request();
}

void FrameDriver::stop() { running_ = false; }

void FrameDriver::framePainted() {
    ++painted_;
    lastFrame_ = std::chrono::steady_clock::now();
    requested_ = false;
    if (running_) request();
}

void FrameDriver::request() {
    if (requested_) return;
    QWindow* w = window();
    if (!w || !view_.isVisible()) {
        // Nothing shows the view (a picture drawn on request): a timer of the refresh period
        // stands in for the screen's frames, and its next paint, whenever it comes, shows them.
        if (!hiddenQueued_) {
            hiddenQueued_ = true;
            QTimer::singleShot(static_cast<int>(period() * 1000), this, [this] {
                hiddenQueued_ = false;
                if (!running_) return;
                if (hook_) hook_();
                view_.update();
            });
        }
        return;
    }
    if (watched_ != w) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = w;
        w->installEventFilter(this);
    }
    requested_ = true;
    w->requestUpdate();
}

bool FrameDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || watched != watched_ || !running_)
        return QObject::eventFilter(watched, event);
    const double since =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastFrame_).count();
    if (since < period() - earlySlack) {
        watched_->requestUpdate();
        return true;
    }
    // The frame's state first, then the window repaints the widget; its paint ends in
    // framePainted().
    if (hook_) hook_();
    requested_ = false;
    return QObject::eventFilter(watched, event);
}

}  // namespace pindle
