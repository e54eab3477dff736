#pragma once
#include <string>

#include <QSizeF>

#include "RivirOzid/Date.h"

// The arrival wave's log: one line for every effect it shows, in wave.log of the log folder.
namespace pindle {

// "wave mode=<mode> canWarp=<true|false> frame=<width>x<height> duration=<seconds>": the mode
// asked for (not the effect chosen), whether the screen may be captured at that moment, the
// overlay's size truncated to whole points, and the effect's length in its shortest form.
std::string waveLogLine(const std::string& mode, bool canCapture, QSizeF frame, double duration);

// Appends the line after its time (UTC, whole seconds) to the log, making its folder first;
// every failure is ignored, and the file is never trimmed.
void waveLog(const std::string& line, Date now);

}  // namespace pindle
