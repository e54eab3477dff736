#include "decisions/RealMessageLog.h"

#include <string>

#include "RivirOzid/Files.h"
#include "platform/SystemLog.h"
#include "store/DecisionLog.h"

namespace pindle {

RealMessageLog::RealMessageLog(std::optional<std::filesystem::path> file, SystemLog system,
                               const Clock& clock)
    : file_(std::move(file)), system_(std::move(system)), clock_(clock) {}

RealMessageLog::SystemLog RealMessageLog::standardSystemLog() {
    return [](std::string_view message) { writeSystemLog("real-message", message); };
}

void RealMessageLog::write(std::string_view message) const {
    if (system_) system_(message);
    if (!file_) return;
    if (file_->has_parent_path() && Files::makePrivateFolder(file_->parent_path())) return;
    std::string line = DecisionLog::timestamp(clock_.now());
    line += ' ';
    line += message;
    line += '\n';
    DecisionLog::append(*file_, line);
}

}  // namespace pindle
