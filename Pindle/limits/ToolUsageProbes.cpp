#include "limits/ToolUsageProbes.h"

#include "platform/OffMainThread.h"

namespace pindle {

ToolUsageProbes::ToolUsageProbes(Probes::Setting setting, QObject* parent)
    : QObject(parent), setting_(std::move(setting)) {
    setting_.stop = stopping_;
}

ToolUsageProbes::~ToolUsageProbes() { stopping_->store(true); }

void ToolUsageProbes::fetch(Provider provider, std::function<void(ProbeResult)> done) {
    offMainThread(
        this,
        [setting = setting_, provider]() mutable {
            // Looked up here, off the main thread: the first look runs a trial of bubblewrap.
            setting.confinement = Confinement::available();
            return Probes::fetch(provider, setting);
        },
        [done = std::move(done)](ToolUsageProbes&, ProbeResult result) { done(std::move(result)); },
        // A probe that throws still reaches the monitor, as an error: else its provider would
        // stay "running" for the rest of the run.
        [setting = setting_, provider](const std::string& what) { return Probes::failed(provider, setting, what); });
}

}  // namespace pindle
