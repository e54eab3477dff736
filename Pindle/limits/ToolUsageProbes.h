#pragma once
#include <atomic>
#include <memory>

#include <QObject>

#include "limits/Probes.h"
#include "limits/UsageMonitor.h"

namespace pindle {

// The real probes, each run as background work on the shared thread pool; results come back
// on the main thread. Going away cuts off the tools still running, so that quitting never
// waits for them.
class ToolUsageProbes final : public QObject, public UsageProbes {
    Q_OBJECT

public:
    explicit ToolUsageProbes(Probes::Setting setting, QObject* parent = nullptr);
    ~ToolUsageProbes() override;
    void fetch(Provider provider, std::function<void(ProbeResult)> done) override;

private:
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    Probes::Setting setting_;
};

}  // namespace pindle
