#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/Clock.h"

namespace pindle {

// real-message.log: what each attempt to type a reply into a desktop app did, step by step,
// for reading after the fact. Every line also goes to the system log. Writing never fails
// towards the caller; the file is only ever appended to.
class RealMessageLog {
public:
    using SystemLog = std::function<void(std::string_view message)>;

    // No file (no known log folder): lines go to the system log only.
    RealMessageLog(std::optional<std::filesystem::path> file, SystemLog system, const Clock& clock);

    // The system log, under the category "real-message".
    static SystemLog standardSystemLog();

    // "<time> <message>\n", the time in UTC to the second.
    void write(std::string_view message) const;

private:
    std::optional<std::filesystem::path> file_;
    SystemLog system_;
    const Clock& clock_;
};

}  // namespace pindle
