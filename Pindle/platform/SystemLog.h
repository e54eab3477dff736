#pragma once
#include <string_view>

namespace pindle {

// One line in the system log (syslog, user facility, notice level) as "<category>: <message>".
void writeSystemLog(std::string_view category, std::string_view message);

}  // namespace pindle
