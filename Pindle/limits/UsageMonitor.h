#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <QObject>

#include "RivirOzid/Limits.h"
#include "RivirOzid/Provider.h"
#include "RivirOzid/TokenCount.h"
#include "limits/TokenRefresh.h"
#include "platform/Clock.h"

namespace pindle {

class Settings;
class WakeSignal;

// The agents' usage limits, polled from their own tools and cached in limits.json. The store
// owns one, constructs it idle and starts it; the limit views read `limits` and follow
// `limitsChanged`. Main thread only; failures stay inside.
class UsageMonitor : public QObject {
    Q_OBJECT

public:
    using LimitMap = std::map<Provider, AgentLimits>;

    explicit UsageMonitor(QObject* parent = nullptr) : QObject(parent) {}
    // Does nothing once started.
    virtual void start() = 0;
    // Starts the probes that are due: of every shown provider, subject to each one's interval
    // and back-off (`force` skips both), never one already running. `only` names the provider
    // an event came from, which only shortens Codex's interval.
    virtual void refresh(bool force, std::optional<Provider> only) = 0;
    // Counts the shown agents' tokens again unless a count runs or the last one is fresh; the
    // limit tiles ask when the pointer moves onto or off them.
    virtual void refreshTokens() = 0;
    // Whether a panel is open; the panel's view sets it on every opening and closing. Codex
    // is probed more often while it is.
    bool panelOpen() const { return panelOpen_; }
    void setPanelOpen(bool open) { panelOpen_ = open; }

    const LimitMap& limits() const { return limits_; }
    // The shown agents' token totals.
    const std::map<Agent, TokenTotals>& tokens() const { return tokens_; }

    // limits.json in our support folder (empty when no home folder is known).
    static std::filesystem::path defaultStoreFile();

signals:
    // Every assignment to `limits`, and to `tokens`.
    void limitsChanged();
    void tokensChanged();

protected:
    void publish(LimitMap limits);
    void publishTokens(std::map<Agent, TokenTotals> tokens);

private:
    LimitMap limits_;
    std::map<Agent, TokenTotals> tokens_;
    bool panelOpen_ = false;
};

// The providers' limit probes.
class UsageProbes {
public:
    virtual ~UsageProbes() = default;
    // Starts the provider's probe as background work; `done` runs later on the main thread
    // with its result, never inside this call.
    virtual void fetch(Provider provider, std::function<void(ProbeResult)> done) = 0;
};

// The monitor that polls: a probe of each shown provider every five minutes (Codex every 20
// seconds while the panel is open or a Codex event asks), backing off after failures (1, 3,
// 10, then 30 minutes), and all at once ten seconds after the computer wakes. It counts the
// shown agents' tokens too, first 20 seconds after it starts.
class PollingUsageMonitor : public UsageMonitor, private TokenRefreshHost {
public:
    struct Services {
        Clock& clock;
        Settings& settings;
        UsageProbes& probes;
        WakeSignal& wake;
        // The providers installed on this computer, asked once per refresh.
        std::function<std::set<Provider>()> installed;
        // How an agent's tokens are counted; by default with the app's token ledger.
        TokenRefresh::Count countTokens = {};
    };

    // Shows what the cache file holds at once. A frozen monitor never probes and never
    // writes the cache.
    PollingUsageMonitor(Services services, std::filesystem::path storeFile, bool frozen = false);
    ~PollingUsageMonitor() override;

    void start() override;
    void refresh(bool force, std::optional<Provider> only) override;
    void refreshTokens() override { tokenRefresh_.refresh(); }

    // Folds a probe's result into the figures (exposed for the tests of the rules).
    void apply(const ProbeResult& result, Provider provider);
    // Windows whose reset time has passed start afresh at 0 %.
    void expirePassedResets();

    // "showLimits" when it is stored as a Boolean, else true.
    bool showLimits() const;
    bool running(Provider provider) const { return running_.count(provider) > 0; }
    int failures(Provider provider) const;
    std::optional<Date> retryAt(Provider provider) const;
    std::optional<Date> lastFetch(Provider provider) const;

    static constexpr double tick = 60;
    static constexpr double wakeDelay = 10;
    static constexpr double firstTokenCount = 20;
    static constexpr double interval = 300;
    static constexpr double codexInterval = 20;
    static double backOffDelay(int failures);

private:
    // What the token refresh reads.
    bool frozen() const override { return frozen_; }
    bool showsTokens() const override;
    std::vector<Provider> shownProviders() const override;
    std::optional<Date> sessionReset(Provider provider) const override;
    std::optional<Date> weeklyReset(Provider provider) const override;

    void scheduleTick();
    void backOff(Provider provider);
    void store(Provider provider, AgentLimits limits);
    void save();

    Services services_;
    std::filesystem::path storeFile_;
    bool frozen_;
    bool started_ = false;
    std::map<Provider, Date> lastFetch_;
    std::set<Provider> running_;
    std::map<Provider, int> failures_;
    std::map<Provider, Date> retryAt_;
    std::optional<Clock::TimerID> tickTimer_;
    std::optional<Clock::TimerID> wakeTimer_;
    std::optional<Clock::TimerID> tokenTimer_;
    TokenRefresh tokenRefresh_;
    // Lets a probe that ends after the monitor is gone find that out.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The app's monitor: the real probes, logind's wake signal, the installed providers of the
// provider table and the standard cache file.
std::unique_ptr<UsageMonitor> standardUsageMonitor(Clock& clock, Settings& settings);

}  // namespace pindle
