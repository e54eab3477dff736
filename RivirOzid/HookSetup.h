#pragma once
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "RivirOzid/Accounts.h"
#include "RivirOzid/Agent.h"

namespace pindle {

// The one place that asks about and changes the agents' hook registrations: which file holds
// each agent's hooks, the state of this system's entries there, and install or removal with
// one outcome per agent. Reads the files anew on every call.
struct HookSetup {
    enum class State { none, partial, outdated, current, unreadable };

    struct Outcome {
        struct Changed {
            // File name of the backup made; none for a newly created file.
            std::optional<std::string> backup;
            bool operator==(const Changed&) const = default;
        };
        struct Failed {
            std::string text;
            bool operator==(const Failed&) const = default;
        };
        struct Unchanged {
            bool operator==(const Unchanged&) const = default;
        };
        using Result = std::variant<Changed, Failed, Unchanged>;

        Agent agent = Agent::claude;
        Result result = Unchanged{};

        std::optional<std::string> failure() const;
        std::optional<std::string> backup() const;
        bool operator==(const Outcome&) const = default;
    };

    std::filesystem::path home;
    // The stable path of the hook executable that the commands name: the installed hook in our
    // support folder unless given (empty only when no home folder is known).
    std::filesystem::path helper;
    // The copy to put at `helper`; none when there is nothing to copy.
    std::optional<std::filesystem::path> bundled;
    // Where the groups of the folders on the way to `helper` are looked up: the system's.
    Accounts::Source accounts;

    explicit HookSetup(std::filesystem::path home, std::optional<std::filesystem::path> helper = std::nullopt,
                       std::optional<std::filesystem::path> bundled = std::nullopt);

    static std::array<Agent, 4> agents();
    // Grok runs Claude Code's hooks; every other agent owns its own.
    static Agent owner(Agent agent);
    std::filesystem::path config(Agent agent) const;
    // The files those agents' hooks are in, each once.
    std::vector<std::filesystem::path> configs(const std::vector<Agent>& agents) const;
    // Claude Code and Codex, and Antigravity when anything named ".gemini" is in the home folder.
    std::vector<Agent> defaultAgents() const;
    // Never fails: a missing file is none, one that cannot be read as an object unreadable.
    State state(Agent agent) const;
    // The user's line when someone else could change a folder from the home folder down to
    // `helper`'s: the program there may no longer be ours. It names every such folder.
    std::optional<std::string> exposedFolder() const;
    // Puts the hook executable at `helper`; a failure is dropped when an executable is there,
    // unless others could change a folder on the way to it.
    void prepareHelper() const;
    // Never throws: every failure becomes a failed outcome with the user's text.
    std::vector<Outcome> change(const std::vector<Agent>& agents, bool install) const;
    static std::string reason(const std::exception& error);
    // The text of a failed copy of the hook executable: what was refused is the program's
    // folder, not an agent's settings file. A refused way is told by `exposed`, every folder at
    // fault on it, when known.
    static std::string copyFailure(const std::exception& error, const std::vector<std::filesystem::path>& exposed = {});
    // The text of prepareHelper's failure, wherever it is told: a refused way names every
    // folder at fault on it, as exposedFolder() does.
    std::string failedCopy(const std::exception& error) const;

    bool operator==(const HookSetup&) const = default;
};

bool needsRefresh(HookSetup::State state);

}  // namespace pindle
