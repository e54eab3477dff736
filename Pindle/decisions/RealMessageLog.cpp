#include "decisions/RealMessageLog.h"

#include <string>
#include <system_error>

#include "platform/SystemLog.h"
#include "store/AutoOpenLog.h"
#include "store/DecisionLog.h"

namespace pindle {

RealMessageLog::RealMessageLog(std::optional<std::filesystem::path> file, SystemLog system,
                               const Clock& clock)
    : file_(std::move(file)), system_(std::move(system)), clock_(clock) {}

std::filesystem::path RealMessageLog::standardFile() {
    return AutoOpenLog::standardFile().parent_path() / "real-message.log";
}

RealMessageLog::SystemLog RealMessageLog::standardSystemLog() {
    return [](std::string_view message) { writeSystemLog("real-message", message); };
}

void RealMessageLog::write(std::string_view message) const {
    if (system_) system_(message);
    if (!file_) return;
    std::error_code ignored;
    std::filesystem::create_directories(file_->parent_path(), ignored);
    std::string line = DecisionLog::timestamp(clock_.now());
    line += ' ';
    line += message;
    line += '\n';
    DecisionLog::append(*file_, line);
}

}  // namespace pindle
