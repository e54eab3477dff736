#include "mascot/ArrivalWave.h"

namespace pindle {

void NoArrivalWave::play(QScreen*, QWidget*, QColor, std::optional<std::string>, double,
                         std::function<void()> completion) {
    if (completion) completion();
}

}  // namespace pindle
