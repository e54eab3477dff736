#pragma once
#include <optional>
#include <string>

#include "RivirOzid/HookEvent.h"
#include "store/Clock.h"

namespace pindle {

// The shared check of each agent's setup (installed, hooked, heard from, logged in), as the
// session store uses it. Main thread only; no failure reaches the caller.
class SetupCheck {
public:
    virtual ~SetupCheck() = default;
    // Records a hook event received at `at` as heard from its agent.
    virtual void heard(const HookEvent& event, Date at) = 0;
    // The panel's one-line setup notice, or nothing when all is well or before the first scan.
    virtual std::optional<std::string> notice() const = 0;
    virtual void scan() = 0;
    // When the last scan started; the distant past before the first.
    virtual Date scanned() const = 0;
};

// Until the setup checks exist: one that finds nothing to report. Its scans only note their
// time.
class PlainSetupCheck final : public SetupCheck {
public:
    explicit PlainSetupCheck(const Clock& clock) : clock_(clock) {}
    void heard(const HookEvent& event, Date at) override;
    std::optional<std::string> notice() const override { return std::nullopt; }
    void scan() override { scanned_ = clock_.now(); }
    Date scanned() const override { return scanned_; }

private:
    const Clock& clock_;
    Date scanned_ = distantPast;
};

}  // namespace pindle
