#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "mascot/Script.h"

class QScreen;
class QWidget;

namespace pindle {

class BandStream;
class Clock;
class ScreenCapture;
class Settings;
class WaveOverlay;

// The arrival effect around the notch that comes before the panel opens by itself. The app
// keeps one for its whole run. Main thread only.
class ArrivalWave {
public:
    virtual ~ArrivalWave() = default;
    // Plays the effect on `screen` below `panel` and runs `completion` exactly once: at the
    // effect's climax, or at once when none plays. Without `mode` the "arrivalWave" setting
    // decides, and the desktop's Reduce Motion may skip the effect.
    virtual void play(QScreen* screen, QWidget* panel, QColor tint,
                      std::optional<std::string> mode, double notchHeight,
                      std::function<void()> completion) = 0;
};

// What the wave reads of the desktop and the screens; the standard ones ask the desktop, the
// X server and Qt, tests hand in their own.
struct WaveSurroundings {
    std::function<bool()> reduceMotion;
    // Without a compositing manager a translucent overlay would paint the screen black: the
    // wave is off there.
    std::function<bool()> compositing;
    // The screen's RandR output id, the capture's name for it; 0 when it has none.
    std::function<std::uint32_t(QScreen*)> displayID;
    // The live warp's bending is built in.
    bool canWarp = true;
};

// The effects, chosen by mode and by what can be captured:
//   "notch": the live band bent by the warp (light when the band cannot be captured);
//   "light": light streaks along the top edge; "glass": a ring of glass;
//   anything else ("auto"): a still picture of the screen bent by the warp, glass without one.
class OverlayArrivalWave final : public QObject, public ArrivalWave {
    Q_OBJECT

public:
    enum class Effect { liveWarp, light, stillWarp, glass };
    struct Shown {
        Effect effect;
        QRect frame;
        double duration;
        double bang;
    };

    OverlayArrivalWave(Settings& settings, Clock& clock, std::shared_ptr<ScreenCapture> capture,
                       WaveSurroundings surroundings, QObject* parent = nullptr);
    ~OverlayArrivalWave() override;

    void play(QScreen* screen, QWidget* panel, QColor tint, std::optional<std::string> mode,
              double notchHeight, std::function<void()> completion) override;

    bool running() const { return running_; }
    const std::vector<QPointer<WaveOverlay>>& overlays() const { return overlays_; }
    // Every effect shown, in order.
    const std::vector<Shown>& shown() const { return shown_; }

signals:
    // An effect's overlay was shown, and later closed.
    void presented(WaveOverlay* overlay);
    void finished();

private:
    struct Run {
        std::string mode;
        QPointer<QScreen> screen;
        QPointer<QWidget> panel;
        QColor tint;
        double notchHeight = 32;
        std::function<void()> completion;
    };

    Script run(std::shared_ptr<Run> request);
    Script choose(std::shared_ptr<Run> request);
    Script liveWarp(std::shared_ptr<Run> request);
    Script present(std::shared_ptr<Run> request, Effect effect, WaveOverlay* overlay,
                   std::shared_ptr<BandStream> stream);
    WaveOverlay* overlayFor(const Run& request, Effect effect, const QImage& still = {});
    void complete(Run& request);

    Settings& settings_;
    Clock& clock_;
    std::shared_ptr<ScreenCapture> capture_;
    WaveSurroundings surroundings_;
    bool running_ = false;
    std::vector<QPointer<WaveOverlay>> overlays_;
    std::vector<Shown> shown_;
    std::shared_ptr<Run> current_;
    Task task_;
};

// The desktop's switches, the X server's compositor and screen names.
WaveSurroundings standardWaveSurroundings();

}  // namespace pindle
