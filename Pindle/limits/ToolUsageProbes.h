#pragma once
#include <QObject>

#include "limits/Probes.h"
#include "limits/UsageMonitor.h"

namespace pindle {

// The real probes, each run as background work on the shared thread pool; results come back
// on the main thread.
class ToolUsageProbes final : public QObject, public UsageProbes {
    Q_OBJECT

public:
    explicit ToolUsageProbes(Probes::Setting setting, QObject* parent = nullptr)
        : QObject(parent), setting_(std::move(setting)) {}
    void fetch(Provider provider, std::function<void(ProbeResult)> done) override;

private:
    Probes::Setting setting_;
};

}  // namespace pindle
