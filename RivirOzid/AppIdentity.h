#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop applications that other systems know by a bundle identifier or an install path,
// as this system knows them: desktop-entry ids, window classes and executable names. Running
// applications are recognised by their executable, installed ones found and started through
// their desktop entry.
namespace pindle::AppIdentity {

struct App {
    std::string_view bundleID;                  // the identifier records and settings carry
    std::string_view bundlePath;                // where the other system installs it
    std::vector<std::string_view> desktopIDs;   // entry names without ".desktop", preferred first
    std::vector<std::string_view> windowClasses;
    std::vector<std::string_view> executables;  // file names of the running program
    std::vector<std::string_view> installFolders;  // where its Linux packages put it
    std::vector<std::string_view> tools;  // command-line tools it carries, under an install folder
};

const std::vector<App>& table();
// The app with this bundle identifier, or nothing.
const App* find(std::string_view bundleID);

// The command-line tools the app carries, each in each of its install folders, in that order.
std::vector<std::string> carriedTools(std::string_view bundleID);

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
