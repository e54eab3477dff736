#pragma once
#include <cstdint>
#include <map>
#include <string>

// The X server's names for the app's screens: Qt names each screen after its RandR monitor (a
// monitor of one output is named after the output) or, on older servers, its output.
namespace pindle::ScreenOutputs {

// The RandR output id behind each monitor and output name; a monitor of several outputs gives
// its first, one without outputs is absent. Empty off X11 or without RandR.
std::map<std::string, std::uint32_t> byName();

}  // namespace pindle::ScreenOutputs
