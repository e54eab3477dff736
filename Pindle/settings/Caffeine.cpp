/*
 * The keep-awake switch that stays off has no sound to play.
 */
#include "settings/Caffeine.h"

namespace pindle {

void PlainCaffeine::playToggleSound(bool) {}

}  // namespace pindle
