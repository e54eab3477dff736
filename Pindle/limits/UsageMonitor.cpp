/*
 * Keeps the providers' limit figures current. A repeating tick calls refresh, which starts the
 * probes that are due; each result passes through apply into store, which publishes a whole new
 * map and so signals the views. Failed probes set a back-off per provider that later unforced
 * refreshes consult. The cache file is read once in the constructor, so figures can be shown
 * before a probe has run, and is written when a reading replaces the stored figures.
 */
#include "limits/UsageMonitor.h"

#include <algorithm>

#include "RivirOzid/LimitSelection.h"
#include "RivirOzid/LimitsCache.h"
#include "RivirOzid/Places.h"
#include "platform/WakeSignal.h"
#include "settings/Settings.h"

namespace pindle {

std::filesystem::path UsageMonitor::defaultStoreFile() {
    return Places::limitsFile().value_or(std::filesystem::path());
}

void UsageMonitor::publish(LimitMap limits) {
    limits_ = std::move(limits);
    emit limitsChanged();
}

void UsageMonitor::publishTokens(std::map<Agent, TokenTotals> tokens) {
    tokens_ = std::move(tokens);
    emit tokensChanged();
}

PollingUsageMonitor::PollingUsageMonitor(Services services, std::filesystem::path storeFile, bool frozen)
    : services_(std::move(services)),
      storeFile_(std::move(storeFile)),
      frozen_(frozen),
      tokenRefresh_(*this, services_.clock, services_.countTokens) {
    connect(&tokenRefresh_, &TokenRefresh::tokensChanged, this, [this] { publishTokens(tokenRefresh_.tokens()); });
    // Nobody can be connected during construction, so this signal goes unheard: a view has to read
    // limits() once when it attaches.
    publish(LimitsCache::load(storeFile_));
}

// A probe still running shares alive_ and finds false there, so its callback returns before
// touching the monitor. The timers and the wake handler capture a bare `this` without such a
// check, which is why each one is cancelled or replaced here.
PollingUsageMonitor::~PollingUsageMonitor() {
    *alive_ = false;
    if (tickTimer_) services_.clock.cancel(*tickTimer_);
    if (wakeTimer_) services_.clock.cancel(*wakeTimer_);
    if (tokenTimer_) services_.clock.cancel(*tokenTimer_);
    services_.wake.onWake({});
}

bool PollingUsageMonitor::showLimits() const {
    const QVariant stored = services_.settings.object("showLimits");
    // A value of another type counts as unset and is not converted: the text "false" still shows
    // the limits.
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
}

int PollingUsageMonitor::failures(Provider provider) const {
    const auto found = failures_.find(provider);
    return found == failures_.end() ? 0 : found->second;
}

std::optional<Date> PollingUsageMonitor::retryAt(Provider provider) const {
    const auto found = retryAt_.find(provider);
    return found == retryAt_.end() ? std::nullopt : std::optional<Date>(found->second);
}

std::optional<Date> PollingUsageMonitor::lastFetch(Provider provider) const {
    const auto found = lastFetch_.find(provider);
    return found == lastFetch_.end() ? std::nullopt : std::optional<Date>(found->second);
}

double PollingUsageMonitor::backOffDelay(int failures) {
    static constexpr double delays[] = {60, 180, 600, 1800};
    // The clamp keeps the index inside the table: a count of 7 reads entry 3 and waits 1800 s.
    return delays[std::clamp(failures, 0, 3)];
}

void PollingUsageMonitor::start() {
    if (started_) return;
    started_ = true;
    scheduleTick();
    services_.wake.onWake([this] {
        // A second wake within the ten seconds starts the wait over, so the probes are forced once
        // and not twice.
        if (wakeTimer_) services_.clock.cancel(*wakeTimer_);
        wakeTimer_ = services_.clock.after(wakeDelay, [this] {
            wakeTimer_.reset();
            // Forcing would skip the retry times anyway, but the counts must go too, or the next
            // failure would continue the old series with up to 1800 s instead of 60.
            failures_.clear();
            retryAt_.clear();
            refresh(true, std::nullopt);
        });
    });
    refresh(false, std::nullopt);
    tokenTimer_ = services_.clock.after(firstTokenCount, [this] {
        tokenTimer_.reset();
        refreshTokens();
    });
}

bool PollingUsageMonitor::showsTokens() const {
    const QVariant stored = services_.settings.object(LimitSelection::tokensKey);
    return stored.typeId() == QMetaType::Bool && stored.toBool();
}

std::vector<Provider> PollingUsageMonitor::shownProviders() const {
    std::optional<std::string> stored;
    if (const QVariant value = services_.settings.object(LimitSelection::shownKey); value.typeId() == QMetaType::QString)
        stored = value.toString().toStdString();
    return LimitSelection::shown(stored, services_.installed());
}

std::optional<Date> PollingUsageMonitor::sessionReset(Provider provider) const {
    const auto found = limits().find(provider);
    if (found == limits().end() || !found->second.session) return std::nullopt;
    return found->second.session->resetsAt;
}

std::optional<Date> PollingUsageMonitor::weeklyReset(Provider provider) const {
    const auto found = limits().find(provider);
    if (found == limits().end() || !found->second.weekly) return std::nullopt;
    return found->second.weekly->resetsAt;
}

void PollingUsageMonitor::scheduleTick() {
    tickTimer_ = services_.clock.after(tick, [this] {
        // Re-armed before the refresh, so the ticks go on even when refresh returns early; limits
        // switched on again are picked up by the next tick.
        scheduleTick();
        refresh(false, std::nullopt);
    });
}

void PollingUsageMonitor::refresh(bool force, std::optional<Provider> only) {
    if (!showLimits() || frozen_) return;
    expirePassedResets();
    const std::vector<Provider> shown = shownProviders();
    const Date now = services_.clock.now();
    for (Provider provider : allProviders) {
        if (std::find(shown.begin(), shown.end(), provider) == shown.end() || running(provider)) continue;
        if (!force) {
            const bool quick = provider == Provider::codex && (panelOpen() || only == Provider::codex);
            const Date last = lastFetch(provider).value_or(distantPast);
            // The age must exceed the interval. A Codex reading 25 s old is due while the panel is
            // open (25 > 20) but not while it is closed; a provider never fetched counts as
            // infinitely old.
            if (!(now - last > (quick ? codexInterval : interval))) continue;
            // Both waits must be over. After a first failure the 60 s end well before the usual
            // 300 s interval; from the third failure on, the 600 s outlast it.
            if (const auto retry = retryAt(provider); retry && *retry > now) continue;
        }
        lastFetch_[provider] = now;
        running_.insert(provider);
        services_.probes.fetch(provider, [this, alive = alive_, provider](ProbeResult result) {
            if (!*alive) return;
            // Cleared before apply, whose signals may lead a listener to ask running() or refresh
            // again.
            running_.erase(provider);
            apply(result, provider);
        });
    }
}

void PollingUsageMonitor::apply(const ProbeResult& result, Provider provider) {
    const auto current = limits().find(provider);
    AgentLimits entry = current == limits().end() ? AgentLimits{} : current->second;
    if (const AgentLimits* reading = std::get_if<AgentLimits>(&result)) {
        if (!reading->problem) {
            store(provider, *reading);
            failures_[provider] = 0;
            retryAt_.erase(provider);
            save();
        } else {
            // A fallback reading: newer figures replace the old ones, older ones only bring
            // their problem.
            backOff(provider);
            // A missing date counts as the oldest possible, so an undated reading never replaces
            // figures, and equal dates keep the old ones.
            if (reading->asOf.value_or(distantPast) > entry.asOf.value_or(distantPast)) {
                store(provider, *reading);
                save();
            } else {
                entry.problem = reading->problem;
                entry.hint = reading->hint;
                store(provider, std::move(entry));
            }
        }
    } else {
        backOff(provider);
        pindle::Limits::setProblem(entry, std::get<LimitError>(result), provider);
        store(provider, std::move(entry));
    }
    expirePassedResets();
}

void PollingUsageMonitor::backOff(Provider provider) {
    // The count is read before it is raised: the first failure waits backOffDelay(0), 60 s, and
    // the third backOffDelay(2), 600 s.
    const int count = failures(provider);
    failures_[provider] = count + 1;
    retryAt_[provider] = services_.clock.now() + backOffDelay(count);
}

void PollingUsageMonitor::expirePassedResets() {
    const Date now = services_.clock.now();
    auto expire = [now](LimitWindow& window) {
        if (window.resetsAt && *window.resetsAt < now) window = LimitWindow{};
    };
    // store replaces the published map, so looping over limits() itself would leave the iterator
    // dangling.
    const LimitMap snapshot = limits();
    for (const auto& [provider, entry] : snapshot) {
        AgentLimits copy = entry;
        if (copy.session) expire(*copy.session);
        if (copy.weekly) expire(*copy.weekly);
        for (auto& [name, window] : copy.extra) expire(window);
        // Storing only real changes spares the views a signal on every refresh.
        if (!(copy == entry)) store(provider, std::move(copy));
    }
}

void PollingUsageMonitor::store(Provider provider, AgentLimits limits) {
    LimitMap all = this->limits();
    all[provider] = std::move(limits);
    publish(std::move(all));
}

void PollingUsageMonitor::save() {
    // refresh never probes when frozen, but apply is public and can still get here.
    if (frozen_) return;
    LimitsCache::save(storeFile_, limits());
}

}  // namespace pindle
