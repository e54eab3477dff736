/*
 * Turns a refresh request into one background count and brings its result back to the main thread.
 * refresh() gathers the agents and their windows as plain values, the worker counts from those
 * alone, and publish() or endCounting() finishes the run. The flag counting_ spans that whole
 * path, so each way out must clear it or later requests are all dropped.
 */
#include "limits/TokenRefresh.h"

#include <algorithm>
#include <optional>

#include "RivirOzid/TokenLedger.h"
#include "platform/Clock.h"
#include "platform/OffMainThread.h"

namespace pindle {

namespace {

struct Job {
    Agent agent;
    Date sessionStart;
    Date weekStart;
};

}  // namespace

TokenRefresh::TokenRefresh(const TokenRefreshHost& host, const Clock& clock, Count count, QObject* parent)
    : QObject(parent), host_(host), clock_(clock), count_(std::move(count)) {
    if (!count_) {
        count_ = [](Agent agent, Date sessionStart, Date weekStart, Date now) {
            return TokenLedger::shared().totals(agent, sessionStart, weekStart, now);
        };
    }
}

std::pair<Date, Date> TokenRefresh::windowStarts(std::optional<Date> sessionReset, std::optional<Date> weeklyReset,
                                                 Date now) {
    // With now at 100,000, a session reset at 103,600 gives a start of 85,600; a missing reset, or
    // one at or before now, gives 82,000.
    const auto start = [&](std::optional<Date> reset, double length) {
        return reset && *reset > now ? *reset - length : now - length;
    };
    return {start(sessionReset, sessionLength), start(weeklyReset, weekLength)};
}

// The oldest entry decides for the whole map, even if its agent is no longer shown. At exactly 60
// seconds the totals are stale.
bool TokenRefresh::fresh(const std::vector<Agent>& agents, Date now) const {
    if (tokens_.empty()) return false;
    const auto oldest = std::min_element(tokens_.begin(), tokens_.end(), [](const auto& a, const auto& b) {
        return a.second.asOf < b.second.asOf;
    });
    if (now - oldest->second.asOf >= freshFor) return false;
    return std::all_of(agents.begin(), agents.end(), [&](Agent agent) { return tokens_.contains(agent); });
}

void TokenRefresh::refresh() {
    if (host_.frozen() || counting_ || !host_.showsTokens()) return;
    std::vector<Agent> agents;
    for (const Provider provider : host_.shownProviders()) {
        if (countsTokens(provider)) agents.push_back(agent(provider));
    }
    const Date now = clock_.now();
    if (fresh(agents, now)) return;

    // Set before the signal, so a slot that calls refresh() again returns at once.
    counting_ = true;
    emit countingChanged();
    // The host is read here because it belongs to the main thread; the worker gets copies.
    std::vector<Job> jobs;
    for (const Agent shown : agents) {
        const Provider provider = providerFromAgent(shown);
        const auto [sessionStart, weekStart] = windowStarts(host_.sessionReset(provider), host_.weeklyReset(provider), now);
        jobs.push_back({shown, sessionStart, weekStart});
    }
    offMainThread(
        this,
        [count = count_, jobs = std::move(jobs), now] {
            std::map<Agent, TokenTotals> totals;
            for (const Job& job : jobs) totals[job.agent] = count(job.agent, job.sessionStart, job.weekStart, now);
            return std::optional(std::move(totals));
        },
        [](TokenRefresh& refresh, std::optional<std::map<Agent, TokenTotals>> totals) {
            if (totals)
                refresh.publish(std::move(*totals));
            else
                refresh.endCounting();
        },
        // A count that throws (logged by the barrier) ends the counting and keeps the totals
        // shown; the next refresh tries again.
        [](const std::string&) { return std::optional<std::map<Agent, TokenTotals>>(); });
}

void TokenRefresh::endCounting() {
    counting_ = false;
    emit countingChanged();
}

// Replaces the whole map, so agents not counted this time drop out. The flag is cleared before
// either signal, so slots of both see the count as finished.
void TokenRefresh::publish(std::map<Agent, TokenTotals> totals) {
    tokens_ = std::move(totals);
    counting_ = false;
    emit tokensChanged();
    emit countingChanged();
}

}  // namespace pindle
