#pragma once
#include <optional>

#include <QObject>

#include "RivirOzid/Date.h"
#include "mascot/MascotSurroundings.h"

// The time every panel and mascot animation reads: the frozen date when one is set, else the
// current date. Freezing it freezes the whole panel on one frame (screenshots, tests).
namespace pindle {

class PanelClock : public QObject {
    Q_OBJECT

public:
    explicit PanelClock(QObject* parent = nullptr) : QObject(parent) {}

    // The app's one clock, made on first use and kept for the whole run.
    static PanelClock& shared();

    const std::optional<Date>& frozen() const { return override_; }
    void setFrozen(std::optional<Date> value);
    Date now() const { return override_ ? *override_ : Date::now(); }

signals:
    void frozenChanged();

private:
    std::optional<Date> override_;
};

// What the mascot reads of the panel: this clock's frozen time and the opening spring's
// delay; the desktop's switches and the random source stay the standard ones.
MascotSurroundings panelMascotSurroundings(PanelClock& clock);

}  // namespace pindle
