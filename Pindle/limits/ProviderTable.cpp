/*
 * Holds one set for the whole process, filled on first use.
 */
#include "limits/ProviderTable.h"

#include <optional>

#include "RivirOzid/ProviderApps.h"
#include "platform/Opener.h"

namespace pindle::ProviderTable {

namespace {

std::optional<std::set<Provider>>& current() {
    static std::optional<std::set<Provider>> set;
    return set;
}

}  // namespace

const std::set<Provider>& installed() {
    // An empty set still counts as looked up, so a computer with no providers is not searched
    // again on each call.
    if (!current()) current() = ProviderApps::installed();
    return *current();
}

// Assigns into the same optional, so references from installed() then show the new contents.
void rescanInstalled() { current() = ProviderApps::installed(); }

void openUsagePage(Provider provider, Opener& opener, const std::function<void()>& collapse) {
    const std::optional<std::string> page = ProviderApps::usagePage(provider);
    if (!page) return;
    opener.openURL(*page);
    if (collapse) collapse();
}

}  // namespace pindle::ProviderTable
