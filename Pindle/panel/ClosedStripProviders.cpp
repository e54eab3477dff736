/*
 * Decides what the closed strip's row holds. stripProviders narrows the installed providers by the
 * settings and recent activity, busyCounts sums up the sessions at work or waiting, and stripItems
 * joins both with the readings and the room given by the fit. The functions keep no state: each
 * call works from its arguments.
 */
#include "panel/ClosedStripProviders.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/LimitSelection.h"
#include "limits/ProviderTable.h"
#include "settings/Settings.h"
#include "store/SessionModel.h"

namespace pindle {

std::vector<Provider> stripProviders(const SessionModel& model, const Settings& settings,
                                     double screenWidth) {
    const bool automatic = settings.text(SettingKey::limitStripMode) == QLatin1String("auto");
    const std::string picksText = settings.text(SettingKey::limitStripPicks).toStdString();
    const auto picks = LimitSelection::decode(picksText);
    const std::string shownText = settings.text(SettingKey::limitProviders).toStdString();
    // A missing key is passed on as nullopt, which keeps "never set" apart from a stored empty
    // text.
    const auto shown = LimitSelection::shown(
        settings.contains("limitProviders") ? std::optional<std::string_view>(shownText)
                                            : std::nullopt,
        ProviderTable::installed());
    // A stored value of any type but LongLong counts as not stored.
    const QVariant count = settings.value(SettingKey::limitStripCount);
    const std::optional<std::int64_t> storedCount =
        count.typeId() == QMetaType::LongLong ? std::optional(count.toLongLong()) : std::nullopt;
    std::map<Provider, double> lastActivity;
    for (const auto& [agent, latest] : model.panelState().lastActivity()) {
        // Should several agents map to one provider, the latest activity among them stands.
        auto [it, fresh] = lastActivity.try_emplace(providerFromAgent(agent), latest);
        if (!fresh) it->second = std::max(it->second, latest);
    }
    return LimitSelection::strip(automatic, picks, shown,
                                 LimitSelection::stripCount(storedCount, screenWidth), lastActivity);
}

// A provider with no entry in the panel state's counts gets none here either, so lookups must
// allow for a missing key.
std::map<Provider, BusyCount> busyCounts(const SessionModel& model) {
    // SessionModel::agentCounts for every agent, from the counts the model keeps per session.
    const std::map<Agent, PanelState::Busy> busy = model.panelState().busy(model.now());
    std::map<Provider, BusyCount> counts;
    for (Provider provider : allProviders)
        if (const auto found = busy.find(agent(provider)); found != busy.end())
            counts[provider] = {found->second.working, found->second.waiting};
    return counts;
}

std::vector<StripItem> stripItems(const PetBox::RightBlock& fit, const std::vector<Provider>& strip,
                                  const std::vector<Provider>& withReadings,
                                  const std::map<Provider, BusyCount>& busy,
                                  const std::map<Provider, double>& used) {
    auto has = [](const auto& list, Provider p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    auto busyOf = [&busy](Provider p) {
        const auto found = busy.find(p);
        return found == busy.end() ? BusyCount{} : found->second;
    };
    auto isBusy = [&](Provider p) { return busyOf(p).working + busyOf(p).waiting >= 1; };
    std::vector<StripItem> items;
    // A busy provider can show twice here, as a limit and as a counter, and the counters also
    // reach providers outside the strip.
    if (fit.counters >= 1) {
        for (Provider p : strip)
            if (has(withReadings, p) && static_cast<int>(items.size()) < fit.count)
                items.push_back({p, false, {}});
        int counters = 0;
        // The count goes up only for busy providers, since && stops before it for the others.
        for (Provider p : allProviders)
            if (isBusy(p) && counters++ < fit.counters) items.push_back({p, true, busyOf(p)});
        return items;
    }
    std::vector<Provider> candidates;
    for (Provider p : strip)
        if (has(withReadings, p) || isBusy(p)) candidates.push_back(p);
    auto usedOf = [&used](Provider p) {
        const auto found = used.find(p);
        return found == used.end() ? 0.0 : found->second;
    };
    std::vector<Provider> ranked = candidates;
    // Ties keep strip order, as the sort is stable. With room for one, a busy provider at 0.2 used
    // comes before an idle one at 0.9.
    std::stable_sort(ranked.begin(), ranked.end(), [&](Provider a, Provider b) {
        if (isBusy(a) != isBusy(b)) return isBusy(a);
        return usedOf(a) > usedOf(b);
    });
    // A negative count is taken as 0, and the min keeps resize from adding providers.
    ranked.resize(std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(std::max(fit.count, 0))));
    // Walks the candidates, not the ranking, so that items keep their strip places when the shares
    // change.
    for (Provider p : candidates)
        if (has(ranked, p)) items.push_back({p, !has(withReadings, p), busyOf(p)});
    return items;
}

// Relies on busyCounts leaving out providers without an entry; the map's key order gives the
// result its order.
std::vector<Provider> busyProviders(const SessionModel& model) {
    std::vector<Provider> busy;
    for (const auto& [provider, counts] : busyCounts(model)) busy.push_back(provider);
    return busy;
}

}  // namespace pindle
