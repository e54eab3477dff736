/*
 * Finds which providers are present on the machine and where their applications are. The
 * installed() without arguments gathers the home, the search path and the application folders,
 * then hands them to the overload that takes them. That one asks hasKnownInstall first and looks
 * for the provider's commands only when the answer is no. Separately, appLocation turns the
 * identities merged by appRow into one place. Nothing is cached here, so each call looks at the
 * file system anew.
 */
#include "RivirOzid/ProviderApps.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ToolLocation.h"

namespace pindle::ProviderApps {

namespace {

// The error_code overload makes a failed lookup, such as one in a folder that may not be searched,
// count as absent instead of throwing.
bool exists(std::string_view path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace

std::optional<AppRow> appRow(Provider provider) {
    const std::vector<const AppIdentity::App*> apps = AppIdentity::apps(provider, AppIdentity::providerRow);
    if (apps.empty()) return std::nullopt;
    AppRow row;
    for (const AppIdentity::App* app : apps) {
        row.bundleIDs.push_back(app->bundleID);
        // A program shared by two applications is kept once, at its first position, because
        // appLocation tries the paths in order.
        for (std::string& path : AppIdentity::programs(*app))
            if (std::find(row.paths.begin(), row.paths.end(), path) == row.paths.end())
                row.paths.push_back(std::move(path));
    }
    return row;
}

std::optional<std::string> appLocation(Provider provider, const std::vector<std::string>& folders) {
    const std::optional<AppRow> row = appRow(provider);
    if (!row) return std::nullopt;
    // All ids are tried before any path, so a desktop entry for the second id wins over an
    // existing program of the first application.
    for (std::string_view id : row->bundleIDs)
        if (auto entry = AppIdentity::desktopEntry(id, folders)) return entry;
    for (const std::string& path : row->paths)
        if (exists(path)) return path;
    return std::nullopt;
}

std::optional<std::string> usagePage(Provider provider) {
    switch (provider) {
        case Provider::claude: return "https://claude.ai/settings/usage";
        case Provider::codex: return "https://chatgpt.com/codex/settings/usage";
        case Provider::antigravity:
        case Provider::grok: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string_view> resourceIcon(Provider provider) {
    if (provider == Provider::grok) return "grok-icon.png";
    return std::nullopt;
}

bool hasKnownInstall(Provider provider, const std::string& home, std::optional<std::string_view> path,
                     const std::vector<std::string>& folders) {
    switch (provider) {
        case Provider::claude: {
            if (ToolLocation::claudeExecutable(home, path)) return true;
            // Looks at the first claude application only, and relies on that list not being empty.
            const AppIdentity::App* app = AppIdentity::apps(Provider::claude).front();
            const std::vector<std::string> programs = AppIdentity::programs(*app);
            return std::any_of(programs.begin(), programs.end(), exists) ||
                   AppIdentity::desktopEntry(*app, folders).has_value();
        }
        case Provider::codex: {
            if (ToolLocation::codexExecutable(home, path)) return true;
            const auto resolve = [&folders](std::string_view id) { return AppIdentity::desktopEntry(id, folders); };
            for (const std::string& location : AgentNeed::codexAppURLs(resolve, AgentNeed::codexAppPaths()))
                if (exists(location)) return true;
            return false;
        }
        // False here means only that there is no special place to check; installed() still
        // searches for their commands.
        case Provider::antigravity:
        case Provider::grok: return false;
    }
    return false;
}

std::set<Provider> installed(const std::string& home, std::optional<std::string_view> path,
                             const std::vector<std::string>& folders) {
    const std::vector<std::string> searched = ToolLocation::searchDirectories(home, path);
    std::set<Provider> found;
    for (Provider provider : allProviders) {
        if (hasKnownInstall(provider, home, path, folders)) {
            found.insert(provider);
            continue;
        }
        // With "/usr/bin" among the searched folders, antigravity is tested as "/usr/bin/agy".
        // After the first hit the count test skips the remaining file checks.
        for (std::string_view command : commands(provider))
            for (const std::string& folder : searched)
                if (!found.count(provider) && ToolLocation::isExecutable(folder + "/" + std::string(command)))
                    found.insert(provider);
    }
    return found;
}

std::set<Provider> installed() {
    const std::optional<std::string> path = ToolLocation::pathVariable();
    // The view points into the local string, which lives until the call returns. A missing
    // variable is passed on as nothing, distinct from an empty one.
    return installed(ToolLocation::home(), path ? std::optional<std::string_view>(*path) : std::nullopt,
                     AppIdentity::applicationFolders());
}

}  // namespace pindle::ProviderApps
