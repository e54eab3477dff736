/*
 * Passes each message to the system log as it is, then appends it to the file, if there is one,
 * with the time in front.
 */
#include "decisions/RealMessageLog.h"

#include <string>

#include "RivirOzid/LogFile.h"
#include "platform/SystemLog.h"
#include "store/DecisionLog.h"

namespace pindle {

// The clock is kept by reference and must outlive this log and its copies.
RealMessageLog::RealMessageLog(std::optional<std::filesystem::path> file, SystemLog system,
                               const Clock& clock)
    : file_(std::move(file)), system_(std::move(system)), clock_(clock) {}

RealMessageLog::SystemLog RealMessageLog::standardSystemLog() {
    return [](std::string_view message) { writeSystemLog("real-message", message); };
}

void RealMessageLog::write(std::string_view message) const {
    // Calling an empty std::function would throw.
    if (system_) system_(message);
    if (!file_) return;
    std::string line = DecisionLog::timestamp(clock_.now());
    line += ' ';
    line += message;
    line += '\n';
    (void)LogFile(*file_, Logs::realMessage).append(line);
}

}  // namespace pindle
