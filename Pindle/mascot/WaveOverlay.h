#pragma once
#include <QPointer>
#include <QWidget>

#include "mascot/WaveViews.h"

class QScreen;

namespace pindle {

class BandFrames;
class Clock;
class FrameDriver;

// The transparent window one arrival effect is shown in: frameless, outside the window
// manager's care, above everything but the notch panel, never taking the pointer or the
// keyboard. It draws its effect at the display's refresh from the moment it is shown until it
// is closed.
class WaveOverlay : public QWidget {
    Q_OBJECT

public:
    // A hidden overlay over `frame` (global points) of `screen`; its X window exists at once.
    WaveOverlay(QScreen* screen, const QRect& frame, Clock& clock);
    ~WaveOverlay() override;

    // What it shows; a live warp redraws with every new picture of `frames` as well.
    void setView(WaveView view, BandFrames* frames = nullptr);
    // Shows it directly below `panel`, or above every other window when there is none; the
    // effect's time starts now.
    void present(QWidget* panel);
    // Hidden and closed for good.
    void finish();

    unsigned long windowID() const;
    const FrameDriver& frames() const { return *driver_; }
    const WaveView& view() const { return view_; }
    // Seconds since it was shown.
    double elapsed() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Clock& clock_;
    FrameDriver* driver_;
    WaveView view_;
    QPointer<BandFrames> band_;
    WaveCanvas canvas_;
    std::optional<double> start_;
};

}  // namespace pindle
