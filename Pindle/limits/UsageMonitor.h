#pragma once
#include <filesystem>
#include <optional>

#include "RivirOzid/Provider.h"

namespace pindle {

// The agents' usage limits, polled from their own tools and cached in limits.json. The store
// owns one, constructs it idle and starts it. Main thread only; failures stay inside.
class UsageMonitor {
public:
    virtual ~UsageMonitor() = default;
    // Does nothing once started.
    virtual void start() = 0;
    // Asks for a probe of `only` (every provider when absent), subject to the monitor's own
    // spacing, back-off and running probes.
    virtual void refresh(bool force, std::optional<Provider> only) = 0;

    // Whether a panel is open; the panel's view sets it on every opening and closing.
    bool panelOpen() const { return panelOpen_; }
    void setPanelOpen(bool open) { panelOpen_ = open; }

    // limits.json in our support folder (empty when no home folder is known).
    static std::filesystem::path defaultStoreFile();

private:
    bool panelOpen_ = false;
};

// Until the probes exist: a monitor on its store file that never polls.
class IdleUsageMonitor final : public UsageMonitor {
public:
    explicit IdleUsageMonitor(std::filesystem::path storeFile = defaultStoreFile())
        : storeFile_(std::move(storeFile)) {}
    void start() override;
    void refresh(bool force, std::optional<Provider> only) override;
    const std::filesystem::path& storeFile() const { return storeFile_; }

private:
    std::filesystem::path storeFile_;
};

}  // namespace pindle
