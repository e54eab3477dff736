#include "limits/ProviderTable.h"
#include "limits/ToolUsageProbes.h"
#include "limits/UsageMonitor.h"
#include "platform/WakeSignal.h"
#include "settings/AppVersion.h"

namespace pindle {

namespace {

// What the monitor works with, made before it and kept as long as it lives.
struct StandardParts {
    ToolUsageProbes probes;
    std::unique_ptr<WakeSignal> wake;

    StandardParts() : probes(Probes::Setting::standard(appVersion())), wake(systemWakeSignal()) {}
};

class StandardUsageMonitor final : private StandardParts, public PollingUsageMonitor {
public:
    StandardUsageMonitor(Clock& clock, Settings& settings)
        : PollingUsageMonitor({clock, settings, probes, *wake, [] { return ProviderTable::installed(); }},
                              defaultStoreFile()) {}
};

}  // namespace

std::unique_ptr<UsageMonitor> standardUsageMonitor(Clock& clock, Settings& settings) {
    return std::make_unique<StandardUsageMonitor>(clock, settings);
}

}  // namespace pindle
