#pragma once
#include <map>
#include <set>
#include <vector>

#include "RivirOzid/PetBox.h"
#include "RivirOzid/Provider.h"

// Which agents' limits and counters the closed strip makes room for, among the providers the
// provider table finds installed.
namespace pindle {

class SessionModel;
class Settings;

// At most two providers, from the limit-strip settings and the sessions' latest activity.
std::vector<Provider> stripProviders(const SessionModel& model, const Settings& settings,
                                     double screenWidth);
// Providers whose agent has a working or waiting session, in provider order.
std::vector<Provider> busyProviders(const SessionModel& model);

// An agent's sessions that work and that wait for the user.
struct BusyCount {
    int working = 0;
    int waiting = 0;
    bool operator==(const BusyCount&) const = default;
};
std::map<Provider, BusyCount> busyCounts(const SessionModel& model);

// One item of the closed strip's row: a provider's limit, or the counter of its busy sessions.
struct StripItem {
    Provider provider = Provider::claude;
    bool counter = false;
    BusyCount busy;  // a limit item's busy marks; a counter's numbers
    bool operator==(const StripItem&) const = default;
};

// The strip's items in order. With counters reserved: the first `count` strip providers that
// have a reading, without busy marks, then a counter for each of the first `counters` busy
// providers. Without: the strip providers that have a reading or are busy, the `count` most
// pressing of them (busy first, then the higher used share) kept in strip order, each a limit
// item when it has a reading and a counter otherwise.
std::vector<StripItem> stripItems(const PetBox::RightBlock& fit, const std::vector<Provider>& strip,
                                  const std::vector<Provider>& withReadings,
                                  const std::map<Provider, BusyCount>& busy,
                                  const std::map<Provider, double>& used);

}  // namespace pindle
