#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Agent.h"

namespace pindle {

// Registers the hook executable in Claude Code's (".claude/settings.json", which Grok reads
// too) and Codex's (".codex/hooks.json") hook configuration, and takes it out again, by
// cutting and inserting byte ranges only: every other byte of the user's file stays as it was.
// Failures are thrown: std::system_error with an InstallerError, the JSON parser's
// parse_error or InvalidJson, or the platform's file errors (userText() has their texts).
struct HookInstaller {
    // Absolute path of the installed hook executable, exactly as the commands carry it.
    std::string helper;

    explicit HookInstaller(std::string helper) : helper(std::move(helper)) {}

    // Quoted for a POSIX shell: in single quotes, each single quote written as '\''.
    static std::string quote(std::string_view text);
    // The events installed for the agent, in install order.
    static std::vector<std::string> events(Agent agent);
    // Whether a hook command runs this system's hook executable.
    static bool isOwnCommand(std::string_view command);

    // The configuration with this system's entries for the agent, and no older ones.
    std::string installing(std::string_view config, Agent agent) const;
    // The configuration without any of this system's entries.
    static std::string removing(std::string_view config);
    // Whether the file mentions the hook executable at all; false when it cannot be read.
    static bool isInstalled(const std::filesystem::path& file);

    // Installs or removes in the file: refuses a symbolic link, backs the old bytes up, keeps
    // a one-time copy of the user's own configuration, refuses to overwrite a change made
    // meanwhile, and replaces the file atomically. A file that was not there gets no backup, and
    // one we made goes away once removal leaves nothing of anyone's in it. Returns the backup's
    // path, the file's own path for a change without a backup, or nothing when the file needed
    // no change (then nothing is written).
    std::optional<std::filesystem::path> apply(const std::filesystem::path& file, Agent agent,
                                               bool install) const;

    // The one-time copy of the user's configuration beside the file.
    static std::filesystem::path originalCopy(const std::filesystem::path& file);

    bool operator==(const HookInstaller&) const = default;
};

}  // namespace pindle
