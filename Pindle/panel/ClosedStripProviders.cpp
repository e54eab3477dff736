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
#include "store/SessionStore.h"

namespace pindle {

std::vector<Provider> stripProviders(const SessionStore& store, const Settings& settings,
                                     double screenWidth) {
    const bool automatic = settings.text(SettingKey::limitStripMode) == QLatin1String("auto");
    const std::string picksText = settings.text(SettingKey::limitStripPicks).toStdString();
    const auto picks = LimitSelection::decode(picksText);
    const std::string shownText = settings.text(SettingKey::limitProviders).toStdString();
    const auto shown = LimitSelection::shown(
        settings.contains("limitProviders") ? std::optional<std::string_view>(shownText)
                                            : std::nullopt,
        ProviderTable::installed());
    const QVariant count = settings.value(SettingKey::limitStripCount);
    const std::optional<std::int64_t> storedCount =
        count.typeId() == QMetaType::LongLong ? std::optional(count.toLongLong()) : std::nullopt;
    std::map<Provider, double> lastActivity;
    for (const Session& session : store.sessions()) {
        const Provider provider = providerFromAgent(session.agent);
        auto [it, fresh] = lastActivity.try_emplace(provider, session.updated.seconds);
        if (!fresh) it->second = std::max(it->second, session.updated.seconds);
    }
    return LimitSelection::strip(automatic, picks, shown,
                                 LimitSelection::stripCount(storedCount, screenWidth), lastActivity);
}

std::map<Provider, BusyCount> busyCounts(const SessionStore& store) {
    // SessionStore::agentCounts for every agent in one pass over the records: a session waits
    // when one of its cards does, else works when one of its records works; each counts once.
    // Ids are told apart by their hash first: the sort compares numbers, not texts.
    using Key = std::pair<std::size_t, std::string_view>;
    const Date now = store.now();
    const std::hash<std::string_view> hash;
    std::map<Agent, std::pair<std::vector<Key>, std::vector<Key>>> ids;
    for (const Session& s : store.sessions()) {
        if (!s.dismissed && s.state == SessionState::waiting)
            ids[s.agent].second.emplace_back(hash(s.sessionID), s.sessionID);
        else if (s.isWorking(now))
            ids[s.agent].first.emplace_back(hash(s.sessionID), s.sessionID);
    }
    const auto distinct = [](std::vector<Key>& list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    std::map<Provider, BusyCount> counts;
    for (Provider provider : allProviders) {
        const auto found = ids.find(agent(provider));
        if (found == ids.end()) continue;
        auto& [working, waiting] = found->second;
        distinct(waiting);
        distinct(working);
        std::erase_if(working, [&waiting](const Key& id) {
            return std::binary_search(waiting.begin(), waiting.end(), id);
        });
        const int w = static_cast<int>(working.size()), q = static_cast<int>(waiting.size());
        if (w + q >= 1) counts[provider] = {w, q};
    }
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
    if (fit.counters >= 1) {
        for (Provider p : strip)
            if (has(withReadings, p) && static_cast<int>(items.size()) < fit.count)
                items.push_back({p, false, {}});
        int counters = 0;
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
    std::stable_sort(ranked.begin(), ranked.end(), [&](Provider a, Provider b) {
        if (isBusy(a) != isBusy(b)) return isBusy(a);
        return usedOf(a) > usedOf(b);
    });
    ranked.resize(std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(std::max(fit.count, 0))));
    for (Provider p : candidates)
        if (has(ranked, p)) items.push_back({p, !has(withReadings, p), busyOf(p)});
    return items;
}

std::vector<Provider> busyProviders(const SessionStore& store) {
    std::vector<Provider> busy;
    for (const auto& [provider, counts] : busyCounts(store)) busy.push_back(provider);
    return busy;
}

}  // namespace pindle
