#pragma once
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Provider.h"
#include "RivirOzid/TokenCount.h"

namespace pindle {

class Clock;

// What the token refresh reads of the usage monitor that owns it, on the main thread.
class TokenRefreshHost {
public:
    virtual ~TokenRefreshHost() = default;
    // The monitor does no background work at all.
    virtual bool frozen() const = 0;
    // The user's "limitShowTokens" setting.
    virtual bool showsTokens() const = 0;
    // The providers whose limits are shown, in order: the stored "limitProviders" that are
    // installed.
    virtual std::vector<Provider> shownProviders() const = 0;
    // When the provider's session and weekly windows start afresh, as far as its limits say.
    virtual std::optional<Date> sessionReset(Provider provider) const = 0;
    virtual std::optional<Date> weeklyReset(Provider provider) const = 0;
};

// The usage monitor's token counts: when asked, and when the last counts are stale or miss a
// shown agent, counts the shown agents' tokens in the background, one agent after another, in
// windows that follow their providers' resets, and publishes the result as a whole. Requests
// that come while a count runs are dropped. Main thread only.
class TokenRefresh : public QObject {
    Q_OBJECT

public:
    // One agent's totals for the windows starting at the two dates, at `now`; runs on a
    // background thread.
    using Count = std::function<TokenTotals(Agent agent, Date sessionStart, Date weekStart, Date now)>;

    static constexpr double sessionLength = 18'000;  // five hours
    static constexpr double weekLength = 604'800;    // seven days
    static constexpr double freshFor = 60;

    // By default counts with the app's one token ledger.
    TokenRefresh(const TokenRefreshHost& host, const Clock& clock, Count count = {}, QObject* parent = nullptr);

    // Returns at once; a count that starts publishes later through `tokensChanged`.
    void refresh();

    const std::map<Agent, TokenTotals>& tokens() const { return tokens_; }
    bool counting() const { return counting_; }

    // The session and week windows' starts: the length before the next reset while that lies
    // ahead, else the length before `now`.
    static std::pair<Date, Date> windowStarts(std::optional<Date> sessionReset, std::optional<Date> weeklyReset, Date now);

signals:
    void tokensChanged();
    void countingChanged();

private:
    bool fresh(const std::vector<Agent>& agents, Date now) const;
    void publish(std::map<Agent, TokenTotals> totals);
    void endCounting();

    const TokenRefreshHost& host_;
    const Clock& clock_;
    Count count_;
    std::map<Agent, TokenTotals> tokens_;
    bool counting_ = false;
};

}  // namespace pindle
