#pragma once
#include <functional>
#include <set>

#include "RivirOzid/Provider.h"

namespace pindle {

class Opener;

// The app's own additions to the providers: which are installed, and their usage pages.
namespace ProviderTable {

// The providers whose tool or desktop application is on this computer: looked up on first
// use, then replaced whole by each rescan (the setup checks and the settings window rescan).
// Main thread.
const std::set<Provider>& installed();
void rescanInstalled();

// Opens the provider's usage page in the browser and closes the panel (`collapse`); for a
// provider without one nothing happens and the panel stays open. A failed open still closes
// the panel.
void openUsagePage(Provider provider, Opener& opener, const std::function<void()>& collapse);

}  // namespace ProviderTable

}  // namespace pindle
