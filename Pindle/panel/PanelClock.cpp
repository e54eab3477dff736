/*
 * Provides the shared clock and hands the mascot its frozen time, so panel and mascot stop on the
 * same frame.
 */
#include "panel/PanelClock.h"

#include "panel/PanelMotion.h"

namespace pindle {

PanelClock& PanelClock::shared() {
    // Never deleted, so it stays usable during static destruction.
    static PanelClock* clock = new PanelClock;
    return *clock;
}

void PanelClock::setFrozen(std::optional<Date> value) {
    override_ = value;
    emit frozenChanged();
}

MascotSurroundings panelMascotSurroundings(PanelClock& clock) {
    MascotSurroundings surroundings = standardMascotSurroundings();
    // Captured by reference: `clock` must outlive the surroundings.
    surroundings.frozenTime = [&clock] { return clock.frozen(); };
    surroundings.openDelay = [](bool reduced) { return PanelMotion::openDelay(reduced); };
    return surroundings;
}

}  // namespace pindle
