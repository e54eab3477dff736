#pragma once
#include <functional>
#include <optional>
#include <string>

#include <QColor>

class QScreen;
class QWidget;

namespace pindle {

// The arrival effect around the notch that comes before the panel opens by itself. The app
// keeps one for its whole run. Main thread only.
class ArrivalWave {
public:
    virtual ~ArrivalWave() = default;
    // Plays the effect on `screen` around `panel` and runs `completion` when it ends; a mode
    // of "off" (the "arrivalWave" setting when none is given) runs it at once.
    virtual void play(QScreen* screen, QWidget* panel, QColor tint,
                      std::optional<std::string> mode, double notchHeight,
                      std::function<void()> completion) = 0;
};

// Until the effect exists: every wave ends as soon as it starts, as one that is off does.
class NoArrivalWave final : public ArrivalWave {
public:
    void play(QScreen* screen, QWidget* panel, QColor tint, std::optional<std::string> mode,
              double notchHeight, std::function<void()> completion) override;
};

}  // namespace pindle
