#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Provider.h"

// The desktop applications that other systems know by a bundle identifier or an install path,
// as this system knows them: desktop-entry ids, window classes and executable names. Running
// applications are recognised by their executable, installed ones found and started through
// their desktop entry. This table is the one list of them: every rule about the agents'
// apps picks its rows by provider and role.
namespace pindle::AppIdentity {

// What a row is asked for besides its identity.
enum Role : unsigned {
    // The agent's sessions run inside the app and are answered there, so a finished turn held
    // for a reply is never let go when the user turns to it.
    hostsSessions = 1u << 0,
    // The app opens the agent's session links; a reply for a session goes to its window.
    opensSessionLinks = 1u << 1,
    // The provider table's app row: found by identifier, then by install path. The other
    // providers' apps are found through their own rules (the Codex app list, Claude's app).
    providerRow = 1u << 2,
};

struct App {
    std::string_view bundleID;                  // the identifier records and settings carry
    Provider provider;                          // whose agent the app belongs to
    unsigned roles;                             // Role bits
    std::vector<std::string_view> desktopIDs;   // entry names without ".desktop", preferred first
    std::vector<std::string_view> windowClasses;
    std::vector<std::string_view> executables;  // file names of the running program
    std::vector<std::string_view> installFolders;  // where its Linux packages put it
    std::vector<std::string_view> tools;  // command-line tools it carries, under an install folder
};

const std::vector<App>& table();
// The app with this bundle identifier, or nothing.
const App* find(std::string_view bundleID);
// The provider's apps in table order, all of them or those with the role.
std::vector<const App*> apps(Provider provider);
std::vector<const App*> apps(Provider provider, Role role);
// The bundle identifiers of the same, in the same order.
std::vector<std::string_view> bundleIDs(Provider provider);
// Every app with the role, in table order.
std::vector<const App*> withRole(Role role);
// The app a reply to the provider's agent is typed into as a message of the user's own: the
// one that opens its session links. None for a provider without one.
const App* replyApp(Provider provider);

// Where its Linux packages put the app's program: each executable in each install folder, in
// that order.
std::vector<std::string> programs(const App& app);
// The command-line tools the app carries, each in each of its install folders, in that order.
std::vector<std::string> carriedTools(std::string_view bundleID);
// The same for each of the provider's apps in table order.
std::vector<std::string> carriedTools(Provider provider);

// The XDG application folders in order of precedence: $XDG_DATA_HOME/applications (by default
// under `home`), then each folder of $XDG_DATA_DIRS (by default /usr/local/share:/usr/share).
// Relative entries are ignored, as the XDG rules ask.
std::vector<std::string> applicationFolders(const std::string& home, std::optional<std::string_view> dataHome,
                                            std::optional<std::string_view> dataDirs);
// The same for this process's environment.
std::vector<std::string> applicationFolders();

// The path of the first desktop entry of the app found in the folders (every id in the first
// folder before the next folder), or nothing.
std::optional<std::string> desktopEntry(const App& app, const std::vector<std::string>& folders);
// The same by bundle identifier; nothing for an unknown identifier.
std::optional<std::string> desktopEntry(std::string_view bundleID, const std::vector<std::string>& folders);

// A key's value in the entry's [Desktop Entry] group (the unlocalised one), or nothing.
std::optional<std::string> entryValue(const std::string& entryPath, std::string_view key);
// The same in an entry's contents.
std::optional<std::string> entryValueIn(std::string_view contents, std::string_view key);

}  // namespace pindle::AppIdentity
