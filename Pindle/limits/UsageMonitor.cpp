#include "limits/UsageMonitor.h"

#include <cstdlib>

namespace pindle {

std::filesystem::path UsageMonitor::defaultStoreFile() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") /
           "Library/Application Support/Pindle/limits.json";
}

void IdleUsageMonitor::start() {}

void IdleUsageMonitor::refresh(bool, std::optional<Provider>) {}

}  // namespace pindle
