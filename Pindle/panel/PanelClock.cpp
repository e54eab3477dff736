#include "panel/PanelClock.h"

namespace pindle {

PanelClock& PanelClock::shared() {
    static PanelClock* clock = new PanelClock;
    return *clock;
}

void PanelClock::setFrozen(std::optional<Date> value) {
    override_ = value;
    emit frozenChanged();
}

}  // namespace pindle
