#include <QCoreApplication>

#include "limits/ProviderTable.h"
#include "limits/ToolUsageProbes.h"
#include "limits/UsageMonitor.h"
#include "platform/WakeSignal.h"

namespace pindle {

namespace {

// What the monitor works with, made before it and kept as long as it lives.
struct StandardParts {
    ToolUsageProbes probes;
    std::unique_ptr<WakeSignal> wake;

    StandardParts() : probes(Probes::Setting::standard(appVersion())), wake(systemWakeSignal()) {}

    // The version the app reports to the agents' servers; "geliştirme" for a build without one.
    static std::string appVersion() {
        const QString version = QCoreApplication::applicationVersion();
        return version.isEmpty() ? "geliştirme" : version.toStdString();
    }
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
