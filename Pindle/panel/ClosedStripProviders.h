#pragma once
#include <set>
#include <vector>

#include "RivirOzid/Provider.h"

// Which agents' limits and counters the closed strip makes room for. Until the usage views
// bring their own tool search, a provider counts as installed when one of its command names
// is an executable on PATH.
namespace pindle {

class SessionStore;
class Settings;

// Looked up once per run.
const std::set<Provider>& installedProviders();
// At most two providers, from the limit-strip settings and the sessions' latest activity.
std::vector<Provider> stripProviders(const SessionStore& store, const Settings& settings,
                                     double screenWidth);
// Providers whose agent has a working or waiting session, in provider order.
std::vector<Provider> busyProviders(const SessionStore& store);

}  // namespace pindle
