#pragma once
#include <string_view>

#include <QColor>

#include "RivirOzid/Agent.h"

namespace pindle {

// The agent's name as cards and titles show it.
std::string_view displayName(Agent agent);
// The colour that stands for the agent in the panel, its counters and the arrival wave.
QColor tint(Agent agent);
// Whether a reply typed in the notch continues the session through its held stop hook.
bool repliesThroughHook(Agent agent);

}  // namespace pindle
