#include "mascot/TapPlayer.h"

namespace pindle {

void SilentTapPlayer::play(int) {}

}  // namespace pindle
