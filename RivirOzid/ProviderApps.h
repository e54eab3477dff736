#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Provider.h"

// The providers' desktop applications, usage pages and installations: the parts of the
// provider table that need no drawing. Reads only the file system; safe on any thread.
namespace pindle::ProviderApps {

// The desktop application of a provider that has one here (antigravity, grok): bundle
// identifiers, then the programs its Linux packages install, each list in order of preference.
struct AppRow {
    std::vector<std::string_view> bundleIDs;
    std::vector<std::string> paths;
};
std::optional<AppRow> appRow(Provider provider);

// Where the provider's desktop application is: the desktop entry of the first identifier
// that has one in `folders`, else the first of its installed programs that exists; nothing for claude and
// codex, whose apps the tool location finds.
std::optional<std::string> appLocation(Provider provider, const std::vector<std::string>& folders);

// The web page where a subscriber sees plan usage (claude and codex only).
std::optional<std::string> usagePage(Provider provider);

// The image of our own resources that stands for the provider, where one exists.
std::optional<std::string_view> resourceIcon(Provider provider);

// The Claude or Codex command-line tool or desktop application is on this computer; never
// for antigravity and grok.
bool hasKnownInstall(Provider provider, const std::string& home, std::optional<std::string_view> path,
                     const std::vector<std::string>& folders);

// The providers whose tool or application is found: a known install, or one of the
// provider's commands runnable in one of the tools' search folders.
std::set<Provider> installed(const std::string& home, std::optional<std::string_view> path,
                             const std::vector<std::string>& folders);
// The same for this user, this process's PATH and the XDG application folders.
std::set<Provider> installed();

}  // namespace pindle::ProviderApps
