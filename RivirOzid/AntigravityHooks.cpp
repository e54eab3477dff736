/*
 * Edits one top-level group in a JSON hook file and leaves the values of the other groups as they
 * are. installing() and removing() work purely on text, while apply() wraps them with the file
 * handling: read, compute, compare, back up, replace. The bytes read at the start are carried
 * through to the end, as the text to edit, the backup and the expected old content.
 */
#include "RivirOzid/AntigravityHooks.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookInstaller.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"

namespace pindle::AntigravityHooks {

namespace {

// Indented, keys sorted (the object type keeps them so), "/" as is, non-ASCII as UTF-8.
std::string serialise(const nlohmann::json& object) { return object.dump(2) + "\n"; }

const std::string key(name);

}  // namespace

std::optional<std::filesystem::path> configURL() {
    const std::optional<std::filesystem::path> home = Places::home();
    if (!home) return std::nullopt;
    return *home / ".gemini/config/hooks.json";
}

nlohmann::json entry(const std::string& helper) {
    const auto hook = [&](const char* event, int timeout) {
        // The event name is the command's last argument as well as the key in the group, so the
        // two have to stay the same.
        const std::string command = HookInstaller::quote(helper) + " antigravity " + event;
        return nlohmann::json::array({{{"command", command}, {"timeout", timeout}, {"type", "command"}}});
    };
    return {{"SessionStart", hook("SessionStart", 5)},
            {"PreInvocation", hook("PreInvocation", 5)},
            {"Stop", hook("Stop", 130)}};
}

std::string installing(std::string_view bytes, const std::string& helper) {
    auto object = ConfigFile::parseObjectOrEmpty(bytes);
    // Assigned whole, so installing again replaces the group instead of adding to it; changes made
    // by hand inside it are lost.
    object[key] = entry(helper);
    return serialise(object);
}

std::string removing(std::string_view bytes) {
    auto object = ConfigFile::parseObjectOrEmpty(bytes);
    // Erasing an absent key does nothing. An object left empty is still written out as {}, and the
    // file stays.
    object.erase(key);
    return serialise(object);
}

// Tests for the key alone, so a group naming another helper path counts as installed. A missing,
// unreadable or malformed file counts as not installed.
bool isInstalled(const std::filesystem::path& file) {
    try {
        const auto bytes = ConfigFile::read(file, true);
        return bytes && ConfigFile::parseObjectOrEmpty(*bytes).contains(key);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::filesystem::path> apply(const std::filesystem::path& file, const std::string& helper,
                                           bool install) {
    // Checked before anything is read or written, as replacing the file could otherwise put a
    // plain file where the link stood.
    if (ConfigFile::isSymlink(file)) throw std::system_error(InstallerError::unsafePath);
    const std::optional<std::string> old = ConfigFile::read(file);
    if (!old && !install) return std::nullopt;

    const std::string updated = install ? installing(old.value_or(""), helper) : removing(*old);
    if (old) {
        try {
            // Values are compared, not text, so a file that differs just in spacing or key order
            // is left alone, with no backup made.
            if (ConfigFile::parseObjectOrEmpty(*old) == ConfigFile::parseStrict(updated)) return std::nullopt;
        } catch (const std::exception&) {
            // Not comparable: write.
        }
        ConfigFile::requireWritable(file);
    }
    // The agents keep their logins beside their settings.
    if (file.has_parent_path()) Files::check(Files::makeFolders(file.parent_path(), 0700));
    std::optional<std::filesystem::path> backup;
    // Backed up before the replacement, so a failure here leaves the settings file as it was.
    if (old) backup = ConfigFile::writeBackup(file, *old);
    ConfigFile::replace(file, updated, old);
    return backup ? *backup : file;
}

}  // namespace pindle::AntigravityHooks
