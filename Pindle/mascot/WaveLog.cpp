/*
 * Formats one line of text about a wave effect and, as a separate step, appends such a line with a
 * timestamp to a log file.
 */
#include "mascot/WaveLog.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "RivirOzid/LogFile.h"
#include "RivirOzid/Places.h"

namespace pindle {

namespace {

std::string truncatedPoints(double value) {
    // Infinity and NaN become "0" because converting them to an integer is undefined; 1439.9 gives
    // "1439".
    return std::isfinite(value) ? std::to_string(static_cast<long long>(std::trunc(value))) : "0";
}

// The shortest decimal text that reads back as the same number: 1.3, 1.4, 2.4.
std::string shortest(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating null, so `end` marks where the text stops.
    return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

}  // namespace

std::string waveLogLine(const std::string& mode, bool canCapture, QSizeF frame, double duration) {
    return "wave mode=" + mode + " canWarp=" + (canCapture ? "true" : "false") + " frame=" +
           truncatedPoints(frame.width()) + "x" + truncatedPoints(frame.height()) +
           " duration=" + shortest(duration);
}

void waveLog(const std::string& line, Date now) {
    const std::optional<std::filesystem::path> file = Places::waveLog();
    // Without a path the line is dropped. The newline is added here, so callers pass the line
    // without one.
    if (file) (void)LogFile(*file, Logs::wave).append(internetTimestamp(now) + ' ' + line + '\n');
}

}  // namespace pindle
