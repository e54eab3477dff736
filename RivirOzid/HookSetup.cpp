/*
 * Tells for each agent whether its configuration holds the hook commands an install would write
 * now, and installs or removes those commands for a list of agents. Reading a state parses the
 * file of the agent's owner and compares the commands in it with the expected ones. Changing
 * copies the helper program into place first when installing, then applies the change once per
 * owner and gives agents that share a file the same result. Exceptions stop here: a state reads as
 * unreadable, a change becomes a Failed outcome with text for the user.
 */
#include "RivirOzid/HookSetup.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "RivirOzid/AntigravityHooks.h"
#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "RivirOzid/HelperInstall.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/HookInstaller.h"
#include "RivirOzid/InstallerError.h"

namespace pindle {

namespace {

// An empty array passes. One element of another type rejects the whole array, so callers skip it
// instead of reading the rest.
bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

// Null for a non-object as well as for a missing key, so lookups chain without type checks. The
// pointer leads into the given value and lasts no longer than it.
const nlohmann::json* memberOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> commandOf(const nlohmann::json& hook) {
    const auto* command = memberOf(hook, "command");
    if (!command || !command->is_string()) return std::nullopt;
    return command->get<std::string>();
}

// stat follows links, so a link to a program counts. The regular-file test is needed because a
// folder with search permission also passes X_OK.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The group is found by its name, so each command in it counts as ours. Equality with a fresh
// entry means current; otherwise one command with another prefix means outdated, and whatever else
// differs, even a group of the wrong type, means partial.
HookSetup::State antigravityState(const nlohmann::json& object, const std::string& helper,
                                  const std::string& prefix) {
    const auto* group = memberOf(object, AntigravityHooks::name.data());
    if (!group) return HookSetup::State::none;
    if (*group == AntigravityHooks::entry(helper)) return HookSetup::State::current;
    if (group->is_object()) {
        for (const auto& [event, hooks] : group->items()) {
            if (!isArrayOfObjects(hooks)) continue;
            for (const auto& hook : hooks) {
                const auto command = commandOf(hook);
                if (command && !command->starts_with(prefix)) return HookSetup::State::outdated;
            }
        }
    }
    return HookSetup::State::partial;
}

// Gathers our commands as "event|command" and compares the set with what an install would produce.
// With the helper /a/pindle-hook, a Stop entry's key starts with "Stop|'/a/pindle-hook' " and ends
// in the agent's raw value and " Stop".
HookSetup::State hookFileState(const nlohmann::json& object, Agent owner, const std::string& prefix) {
    std::set<std::string> found;
    const auto* hooks = memberOf(object, "hooks");
    if (hooks && hooks->is_object()) {
        for (const auto& [event, groups] : hooks->items()) {
            if (!isArrayOfObjects(groups)) continue;
            for (const auto& group : groups) {
                const auto* entries = memberOf(group, "hooks");
                if (!entries || !isArrayOfObjects(*entries)) continue;
                for (const auto& hook : *entries) {
                    const auto command = commandOf(hook);
                    // Hooks of other programs are passed over, so they never affect the state.
                    if (!command || !HookInstaller::isOwnCommand(*command)) continue;
                    // One command of ours with another path settles it, even beside current ones.
                    if (!command->starts_with(prefix)) return HookSetup::State::outdated;
                    // The event is part of the key, so a command filed under the wrong event does
                    // not match. A command repeated under one event counts once.
                    found.insert(event + "|" + *command);
                }
            }
        }
    }
    if (found.empty()) return HookSetup::State::none;
    std::set<std::string> expected;
    for (const auto& event : HookInstaller::events(owner))
        expected.insert(event + "|" + prefix + std::string(rawValue(owner)) + " " + event);
    // Equality works both ways: a missing event and a surplus command of ours both give partial.
    return found == expected ? HookSetup::State::current : HookSetup::State::partial;
}

// The folders from the home folder down to the program's that someone else could change.
std::vector<std::filesystem::path> exposedWay(const HookSetup& setup) {
    if (setup.helper.empty()) return {};
    return Files::exposedFoldersOnWay(setup.home.empty() ? "/" : setup.home, setup.helper.parent_path(),
                                      setup.accounts);
}

// The exposed folder's line, naming the folder and what puts it right.
std::string exposedText(const std::filesystem::path& folder) {
    return faultText(FaultObject::folder, make_error_code(InstallerError::exposedFolder), folder);
}

}  // namespace

std::optional<std::string> HookSetup::Outcome::failure() const {
    if (const auto* failed = std::get_if<Failed>(&result)) return failed->text;
    return std::nullopt;
}

// Empty also for a change that had nothing to back up, so an empty result does not mean the file
// stayed as it was.
std::optional<std::string> HookSetup::Outcome::backup() const {
    if (const auto* changed = std::get_if<Changed>(&result)) return changed->backup;
    return std::nullopt;
}

// Inside the initialisers the names mean the parameters. Without a given helper and without an
// installed one, the path stays empty.
HookSetup::HookSetup(std::filesystem::path home, std::optional<std::filesystem::path> helper,
                     std::optional<std::filesystem::path> bundled)
    : home(std::move(home)),
      helper(helper ? std::move(*helper) : Places::installedHook().value_or(std::filesystem::path())),
      bundled(std::move(bundled)) {}

std::array<Agent, 4> HookSetup::agents() {
    return {Agent::claude, Agent::codex, Agent::antigravity, Agent::grok};
}

Agent HookSetup::owner(Agent agent) { return agent == Agent::grok ? Agent::claude : agent; }

std::filesystem::path HookSetup::config(Agent agent) const {
    switch (agent) {
        case Agent::codex:
            return home / ".codex/hooks.json";
        case Agent::antigravity:
            return home / ".gemini/config/hooks.json";
        case Agent::claude:
        case Agent::grok:
            break;
    }
    return home / ".claude/settings.json";
}

// Agents that share a file yield it once, in order of first appearance: claude, codex, grok gives
// two paths.
std::vector<std::filesystem::path> HookSetup::configs(const std::vector<Agent>& agents) const {
    std::vector<std::filesystem::path> files;
    for (Agent agent : agents)
        if (std::find(files.begin(), files.end(), config(agent)) == files.end()) files.push_back(config(agent));
    return files;
}

std::vector<Agent> HookSetup::defaultAgents() const {
    std::vector<Agent> result{Agent::claude, Agent::codex};
    std::error_code ignored;
    // The link itself is looked at, so a dangling one counts as present; a failed lookup counts as
    // absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(home / ".gemini", ignored)))
        result.push_back(Agent::antigravity);
    return result;
}

HookSetup::State HookSetup::state(Agent agent) const {
    const Agent own = owner(agent);
    const std::filesystem::path file = config(own);
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return State::none;
    nlohmann::json object;
    try {
        const auto bytes = ConfigFile::read(file, true);
        if (!bytes) return State::none;
        object = ConfigFile::parseObjectOrEmpty(*bytes);
    } catch (const std::exception&) {
        return State::unreadable;
    }
    // Must match the start of the command HookInstaller::installing() writes, or entries just
    // installed would read as outdated.
    const std::string prefix = HookInstaller::quote(helper.string()) + " ";
    if (own == Agent::antigravity) return antigravityState(object, helper.string(), prefix);
    return hookFileState(object, own, prefix);
}

std::optional<std::string> HookSetup::exposedFolder() const {
    const auto folders = exposedWay(*this);
    if (folders.empty()) return std::nullopt;
    return exposedFoldersText(folders);
}

void HookSetup::prepareHelper() const {
    try {
        // Thrown inside the try so that a missing bundled program takes the same way as a failed
        // copy: an executable helper already in place is good enough.
        if (!bundled)
            throw std::filesystem::filesystem_error(
                "copy", helper, std::make_error_code(std::errc::no_such_file_or_directory));
        HelperInstall::sync(*bundled, helper, accounts);
    } catch (const std::exception& error) {
        // A program in a folder others could change may no longer be ours.
        if (installerError(error) != InstallerError::exposedFolder && isExecutableFile(helper)) return;
        // Rethrows the original object, whose dynamic type copyFailure() depends on.
        throw;
    }
}

// Gives one outcome per requested agent, in the order asked. When the helper cannot be prepared,
// no configuration is touched and every agent gets the same text; removal does not need the
// helper.
std::vector<HookSetup::Outcome> HookSetup::change(const std::vector<Agent>& agents, bool install) const {
    std::vector<Outcome> outcomes;
    if (install) {
        try {
            prepareHelper();
        } catch (const std::exception& error) {
            const std::string text = failedCopy(error);
            for (Agent agent : agents) outcomes.push_back({agent, Outcome::Failed{text}});
            return outcomes;
        }
    }
    // Results by owner. For claude and grok together the file is changed once; a second apply
    // would find nothing left to do and report grok as Unchanged.
    std::map<Agent, Outcome::Result> done;
    for (Agent agent : agents) {
        const Agent own = owner(agent);
        auto it = done.find(own);
        if (it == done.end()) {
            Outcome::Result result;
            try {
                const std::filesystem::path file = config(own);
                const auto url = own == Agent::antigravity
                                     ? AntigravityHooks::apply(file, helper.string(), install)
                                     : HookInstaller(helper.string()).apply(file, own, install);
                // No path means nothing was written, the file's own path a change without a
                // backup, and any other path the backup, of which only the name is kept.
                if (!url)
                    result = Outcome::Unchanged{};
                else if (*url == file)
                    result = Outcome::Changed{std::nullopt};
                else
                    result = Outcome::Changed{url->filename().string()};
            } catch (const std::exception& error) {
                // One file's failure is recorded and the loop goes on to the other owners.
                result = Outcome::Failed{reason(error)};
            }
            it = done.emplace(own, std::move(result)).first;
        }
        outcomes.push_back({agent, it->second});
    }
    return outcomes;
}

std::string HookSetup::reason(const std::exception& error) { return userText(error); }

std::string HookSetup::failedCopy(const std::exception& error) const {
    // A refused way is told whole, every folder at fault at once.
    return copyFailure(error, installerError(error) == InstallerError::exposedFolder
                                  ? exposedWay(*this)
                                  : std::vector<std::filesystem::path>{});
}

// Later checks override earlier ones: the general text gives way to the permission text, and that
// to the exposed folders. The full list of folders wins over the single path the exception
// carries.
std::string HookSetup::copyFailure(const std::exception& error, const std::vector<std::filesystem::path>& exposed) {
    std::string why = reason(error);
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        if (system->code() == std::errc::permission_denied || system->code() == std::errc::operation_not_permitted)
            why = "Program klasörüne yazma izni yok.";
    const auto* refused = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    if (refused && installerError(error) == InstallerError::exposedFolder && !exposed.empty())
        why = exposedFoldersText(exposed);
    else if (refused && installerError(error) == InstallerError::exposedFolder && !refused->path1().empty())
        why = exposedText(refused->path1());
    return "Bağlantı programı kopyalanamadı. " + why;
}

// Files without our hooks and unreadable ones do not count, as neither shows an installation to
// renew.
bool needsRefresh(HookSetup::State state) {
    return state == HookSetup::State::partial || state == HookSetup::State::outdated;
}

}  // namespace pindle
