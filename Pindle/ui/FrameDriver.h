#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Asks a widget's window for frames in step with the screen's refresh while something moves,
// and for nothing at all otherwise: no timer runs while the view rests. The window's update
// requests (QWindow::requestUpdate) repaint the widget; a request that comes sooner than one
// refresh period after the last frame is passed over and asked again.
namespace pindle {

class FrameDriver : public QObject {
    Q_OBJECT

public:
    explicit FrameDriver(QWidget& view);
    ~FrameDriver() override;

    // Frames until stop(); the view calls framePainted() at the end of each frame it paints.
    void start();
    void stop();
    bool running() const { return running_; }
    void framePainted();
    // Runs at each frame the driver lets through, before the view paints it: where the view
    // moves its state on, so that painting only paints.
    void setFrameHook(std::function<void()> hook) { hook_ = std::move(hook); }

    std::int64_t framesPainted() const { return painted_; }
    // Seconds between frames: one refresh period of the widget's screen (60 Hz when unknown).
    double period() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request();
    QWindow* window() const;

    QWidget& view_;
    QPointer<QWindow> watched_;
    bool running_ = false;
    bool requested_ = false;
    bool hiddenQueued_ = false;  // a frame of the timer that stands in while nothing shows the view
    std::int64_t painted_ = 0;
    std::function<void()> hook_;
    std::chrono::steady_clock::time_point lastFrame_{};
};

}  // namespace pindle
