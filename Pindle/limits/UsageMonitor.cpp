#include "limits/UsageMonitor.h"

#include "RivirOzid/Places.h"

namespace pindle {

std::filesystem::path UsageMonitor::defaultStoreFile() {
    return Places::limitsFile().value_or(std::filesystem::path());
}

void IdleUsageMonitor::start() {}

void IdleUsageMonitor::refresh(bool, std::optional<Provider>) {}

}  // namespace pindle
