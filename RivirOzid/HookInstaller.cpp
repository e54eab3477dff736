#include "RivirOzid/HookInstaller.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/JSONNode.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

int timeout(std::string_view event) {
    if (event == "Stop" || event == "PermissionRequest" || event == "PreToolUse") return 600;
    if (event == "MessageDisplay") return 2;
    if (event == "SessionEnd" || event == "Interrupt") return 3;
    return 5;
}

std::optional<std::string> matcher(std::string_view event) {
    if (event == "Notification") return "permission_prompt|agent_needs_input|elicitation_dialog";
    if (event == "PreToolUse") return "AskUserQuestion";
    return std::nullopt;
}

// Checks what the parser must accept before any splice, then locates the values by bytes.
JSONNode validated(std::string_view text) {
    ConfigFile::parseObject(text);
    return JSONNode::scan(text);
}

bool isArray(std::string_view text, const JSONNode& node) {
    return node.range.start < text.size() && text[node.range.start] == '[';
}
bool isObject(std::string_view text, const JSONNode& node) {
    return node.range.start < text.size() && text[node.range.start] == '{';
}

std::string_view bytesOf(std::string_view text, const JSONNode& node) {
    return text.substr(node.range.start, node.range.end - node.range.start);
}

bool isOwnEntry(std::string_view text, const JSONNode& entry) {
    const auto value = nlohmann::json::parse(bytesOf(text, entry), nullptr, false);
    if (!value.is_object()) return false;
    const auto command = value.find("command");
    return command != value.end() && command->is_string() &&
           HookInstaller::isOwnCommand(command->get_ref<const std::string&>());
}

bool isOwnGroup(std::string_view text, const JSONNode& group) {
    const JSONNode* hooks = group.member("hooks");
    if (!hooks || !isArray(text, *hooks) || hooks->elements.empty()) return false;
    return std::all_of(hooks->elements.begin(), hooks->elements.end(),
                       [&](const JSONNode& entry) { return isOwnEntry(text, entry); });
}

// Cuts every maximal run of marked elements of one array, taking one separating comma with
// it, so the array stays valid and its other bytes stay where they were.
void cutRuns(std::string_view text, const std::vector<JSONNode>& elements, const std::vector<bool>& marked,
             std::vector<ByteRange>& cuts) {
    const std::size_t n = elements.size();
    std::size_t i = 0;
    while (i < n) {
        if (!marked[i]) {
            ++i;
            continue;
        }
        std::size_t k = i;
        while (k + 1 < n && marked[k + 1]) ++k;
        if (i > 0) {
            const std::size_t from = elements[i - 1].range.end;
            const std::size_t to = elements[i].range.start;
            const std::size_t comma = text.substr(from, to - from).find(',');
            cuts.push_back({comma == std::string_view::npos ? to : from + comma, elements[k].range.end});
        } else if (k < n - 1) {
            cuts.push_back({elements[0].range.start, elements[k + 1].range.start});
        } else {
            cuts.push_back({elements[0].range.start, elements[k].range.end});
        }
        i = k + 1;
    }
}

std::string entryBytes(std::string_view event, const std::string& command) {
    nlohmann::json hook = {{"command", command}, {"timeout", timeout(event)}, {"type", "command"}};
    nlohmann::json entry = {{"hooks", nlohmann::json::array({hook})}};
    if (auto m = matcher(event)) entry["matcher"] = *m;
    // Sorted keys, no whitespace, "/" as is, non-ASCII as UTF-8.
    return entry.dump();
}

}  // namespace

std::string HookInstaller::quote(std::string_view text) { return Text::shellQuoted(text); }

std::vector<std::string> HookInstaller::events(Agent agent) {
    if (agent == Agent::claude)
        return {"SessionStart",      "UserPromptSubmit", "PostToolUse", "Stop",          "SessionEnd",
                "PermissionRequest", "Notification",     "PreToolUse",  "MessageDisplay"};
    return {"SessionStart", "UserPromptSubmit",  "PostToolUse", "Stop",
            "SessionEnd",   "PermissionRequest", "Interrupt"};
}

bool HookInstaller::isOwnCommand(std::string_view command) {
    return command.find("/pindle-hook' ") != std::string_view::npos ||
           command.find("/pindle-hook ") != std::string_view::npos;
}

std::string HookInstaller::installing(std::string_view config, Agent agent) const {
    std::string text = removing(config);
    JSONNode root = validated(text);
    if (!root.member("hooks"))
        text.insert(root.range.end - 1, std::string(root.members.empty() ? "" : ",") + "\"hooks\":{}");

    const std::string agentName(rawValue(agent));
    for (const auto& event : events(agent)) {
        root = validated(text);
        const JSONNode* hooks = root.member("hooks");
        // Only an object can take an event member; a splice into anything else would break
        // the file.
        if (!hooks || !isObject(text, *hooks)) throw std::system_error(InstallerError::invalidConfig);
        const std::string entry = entryBytes(event, quote(helper) + " " + agentName + " " + event);
        if (const JSONNode* groups = hooks->member(event)) {
            if (!isArray(text, *groups)) throw std::system_error(InstallerError::invalidConfig);
            text.insert(groups->range.end - 1, (groups->elements.empty() ? "" : ",") + entry);
        } else {
            text.insert(hooks->range.end - 1,
                        std::string(hooks->members.empty() ? "" : ",") + "\"" + event + "\":[" + entry + "]");
        }
    }
    validated(text);
    return text;
}

std::string HookInstaller::removing(std::string_view config) {
    const JSONNode root = validated(config);
    const JSONNode* hooks = root.member("hooks");
    if (!hooks) return std::string(config);

    std::vector<ByteRange> cuts;
    for (const auto& [event, groupsNode] : hooks->members) {
        const auto& groups = groupsNode.elements;
        std::vector<bool> own(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) own[i] = isOwnGroup(config, groups[i]);
        cutRuns(config, groups, own, cuts);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const JSONNode* entries = own[i] ? nullptr : groups[i].member("hooks");
            if (!entries) continue;
            std::vector<bool> ownEntry(entries->elements.size());
            for (std::size_t j = 0; j < ownEntry.size(); ++j)
                ownEntry[j] = isOwnEntry(config, entries->elements[j]);
            cutRuns(config, entries->elements, ownEntry, cuts);
        }
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start > b.start; });
    std::string text(config);
    for (const auto& cut : cuts) text.erase(cut.start, cut.end - cut.start);
    validated(text);
    return text;
}

bool HookInstaller::isInstalled(const std::filesystem::path& file) {
    try {
        const auto bytes = ConfigFile::read(file, true);
        return bytes && ConfigFile::isValidUtf8(*bytes) && bytes->find("pindle-hook") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

std::filesystem::path HookInstaller::originalCopy(const std::filesystem::path& file) {
    std::filesystem::path copy = file;
    copy += ".pindle-original";
    return copy;
}

namespace {

// The one-time copy holds no bytes when there was no file before the first install: no
// configuration, even an empty object, is written that way.
bool createdByUs(const std::optional<std::string>& copy) { return copy && copy->empty(); }

// Takes away a file we made and that holds nothing but an empty object now, unless someone
// wrote to it since it was read as `expected`.
void removeCreated(const std::filesystem::path& file, const std::string& expected) {
    if (ConfigFile::read(file) != expected) throw std::system_error(InstallerError::concurrentChange);
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) throw std::filesystem::filesystem_error("remove", file, error);
    Files::syncFolder(file.parent_path());
}

void removeCopy(const std::filesystem::path& copy) {
    std::error_code error;
    std::filesystem::remove(copy, error);
    if (error) throw std::filesystem::filesystem_error("remove", copy, error);
}

}  // namespace

std::optional<std::filesystem::path> HookInstaller::apply(const std::filesystem::path& file, Agent agent,
                                                          bool install) const {
    if (ConfigFile::isSymlink(file)) throw std::system_error(InstallerError::unsafePath);
    const std::optional<std::string> old = ConfigFile::read(file);
    const std::string oldText = old.value_or("{}");
    const std::filesystem::path copyPath = originalCopy(file);

    std::string updated;
    bool created = false;
    if (install) {
        updated = installing(oldText, agent);
    } else {
        updated = removing(oldText);
        // When the configuration is, apart from our entries, what it was at the first install,
        // give the user back the very bytes they had.
        std::optional<std::string> cleanedCopy;
        std::optional<std::string> reinstalled;
        try {
            const std::optional<std::string> copy = ConfigFile::read(copyPath);
            // What our own install into nothing leaves after removal holds nothing of anyone's.
            const nlohmann::json left = ConfigFile::parseStrict(updated);
            created = createdByUs(copy) && old &&
                      (left == nlohmann::json::object() ||
                       left == ConfigFile::parseStrict(removing(installing("{}", agent))));
            if (copy && !copy->empty()) {
                cleanedCopy = removing(*copy);
                reinstalled = installing(*cleanedCopy, agent);
            }
        } catch (const std::exception&) {
            reinstalled.reset();
        }
        if (reinstalled) {
            const std::string last = removing(*reinstalled);
            if (ConfigFile::parseStrict(updated) == ConfigFile::parseStrict(last)) updated = *cleanedCopy;
        }
    }
    if (!created && updated == oldText) return std::nullopt;

    // A file the user made read-only stays as it is, even for the superuser.
    if (old) ConfigFile::requireWritable(file);
    if (created) {
        // A file we made that now holds nothing of anyone's goes, with nothing to back up.
        removeCreated(file, *old);
        removeCopy(copyPath);
        return file;
    }
    // The agents keep their logins beside their settings.
    if (file.has_parent_path()) Files::check(Files::makeFolders(file.parent_path(), 0700));
    // A file that was not there has nothing to back up.
    const std::optional<std::filesystem::path> backup =
        old ? std::optional(ConfigFile::writeBackup(file, oldText)) : std::nullopt;
    if (install) {
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::symlink_status(copyPath, ignored)))
            ConfigFile::createExclusive(copyPath, old ? removing(oldText) : std::string(), 0600);
    }
    ConfigFile::replace(file, updated, old);
    if (!install) removeCopy(copyPath);
    return backup.value_or(file);
}

}  // namespace pindle
