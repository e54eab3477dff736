/*
 * Joins category and message into one string, logged through "%s" so that percent signs stay
 * literal.
 */
#include "platform/SystemLog.h"

#include <string>

#include <syslog.h>

namespace pindle {

void writeSystemLog(std::string_view category, std::string_view message) {
    const std::string line = std::string(category) + ": " + std::string(message);
    syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

}  // namespace pindle
