/*
 * Works out which agent, if any, started another agent's run. inspect finds the agent's own
 * process in the chain, searches the processes beyond it for a different agent, and falls back to
 * variables in the own process's environment when there is none. It then drops a launcher that
 * turns out to be the session itself. Session ids are read from the started process's environment,
 * not from the launcher's.
 */
#include "RivirOzid/LaunchInspector.h"

#include <array>
#include <initializer_list>

#include <utf8proc.h>

namespace pindle::LaunchInspector {
namespace {

using Environment = std::map<std::string, std::string>;

// The pointer leads into the map and lasts only as long as that entry. Null means unset, which
// differs from set but empty.
const std::string* lookup(const Environment& env, std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? nullptr : &it->second;
}

// An empty variable counts as unset, so a launcher can be known while its session id is not.
std::optional<std::string> sessionOf(Agent launcher, const Environment& env) {
    const std::string* id = lookup(env, sessionVariable(launcher));
    if (!id || id->empty()) return std::nullopt;
    return *id;
}

// Lower-cases code point by code point; invalid bytes are dropped, which cannot turn a value
// into an agent's name.
std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t pos = 0; pos < size;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
        // Moving on by one byte resumes decoding at the next possible sequence and keeps the loop
        // advancing.
        if (n <= 0) {
            ++pos;
            continue;
        }
        pos += n;
        utf8proc_uint8_t encoded[4];
        utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(cp), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(len));
    }
    return out;
}

// An argument equal to a flag, or, for a "--" flag, the flag followed by "=" and a value.
bool hasFlag(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> flags) {
    // Starts at 1 because argument 0 is the program itself.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        for (std::string_view flag : flags) {
            if (a == flag) return true;
            // "--print=x" matches "--print", while "--printer" and "-p=x" match nothing. The size
            // test keeps the index below within the argument.
            if (flag.starts_with("--") && a.size() > flag.size() && a.starts_with(flag) &&
                a[flag.size()] == '=')
                return true;
        }
    }
    return false;
}

std::optional<Agent> agentFromEnvironment(const Environment& env) {
    // Only the beginning has to match, in any letter case: "Claude-x" gives claude. A value that
    // fits no prefix does not end the search; the variables below are still tried.
    if (const std::string* value = lookup(env, "AI_AGENT")) {
        std::string lower = lowercased(*value);
        constexpr std::array<std::pair<std::string_view, Agent>, 5> prefixes{{
            {"claude", Agent::claude},
            {"codex", Agent::codex},
            {"grok", Agent::grok},
            {"antigravity", Agent::antigravity},
            {"agy", Agent::antigravity},
        }};
        for (const auto& [prefix, agent] : prefixes)
            if (lower.starts_with(prefix)) return agent;
    }
    // The first match wins. For this variable and ANTIGRAVITY_AGENT mere presence is enough, even
    // when empty, but CLAUDECODE must be exactly "1".
    if (lookup(env, "CODEX_THREAD_ID")) return Agent::codex;
    if (const std::string* value = lookup(env, "CLAUDECODE"); value && *value == "1")
        return Agent::claude;
    if (lookup(env, "ANTIGRAVITY_AGENT")) return Agent::antigravity;
    return std::nullopt;
}

}  // namespace

std::optional<Agent> agent(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    std::string_view name = ProcessAncestry::programName(arguments.front());
    if (name == "claude") return Agent::claude;
    if (name == "codex") return Agent::codex;
    if (name == "grok") return Agent::grok;
    if (name == "agy" || name.starts_with("antigravity")) return Agent::antigravity;
    return std::nullopt;
}

std::string_view sessionVariable(Agent launcher) {
    switch (launcher) {
        case Agent::claude: return "CLAUDE_CODE_SESSION_ID";
        case Agent::codex: return "CODEX_THREAD_ID";
        case Agent::grok: return "GROK_SESSION_ID";
        case Agent::antigravity: return "ANTIGRAVITY_CONVERSATION_ID";
    }
    // Reached only by a value the switch does not list.
    return "CLAUDE_CODE_SESSION_ID";
}

bool isOneShot(Agent agent, const std::vector<std::string>& arguments) {
    switch (agent) {
        case Agent::claude: return hasFlag(arguments, {"-p", "--print"});
        case Agent::grok:
            return hasFlag(arguments, {"-p", "--single", "--prompt-file", "--prompt-json"});
        case Agent::antigravity: return hasFlag(arguments, {"-p", "--print", "--prompt"});
        case Agent::codex:
            // Codex marks a one-shot run with a subcommand rather than a flag. It is looked for at
            // every position, so options placed before it do not hide it.
            for (std::size_t i = 1; i < arguments.size(); ++i)
                if (arguments[i] == "exec" || arguments[i] == "e") return true;
            return false;
    }
    return false;
}

Result inspect(Agent agent, std::string_view sessionID, const std::vector<ProcessFacts>& chain) {
    // The chain runs from nearest to farthest, so this stops at the innermost process of the
    // agent. When none matches, the default result goes back with pid 0.
    std::size_t own = 0;
    while (own < chain.size() && LaunchInspector::agent(chain[own].arguments) != agent) ++own;
    if (own == chain.size()) return {};
    const ProcessFacts& self = chain[own];

    Result result;
    // For claude and the chain sh, claude, zsh, codex, own is 1 and the search starts at zsh,
    // finding codex at index 3. Further processes of the same agent are stepped over, since they
    // may belong to the same run.
    for (std::size_t i = own + 1; i < chain.size() && !result.launcher; ++i) {
        auto other = LaunchInspector::agent(chain[i].arguments);
        if (other && *other != agent)
            result.launcher = AgentLauncher{*other, sessionOf(*other, self.environment)};
    }
    // A session started by another session of the same agent shows only in the environment.
    if (!result.launcher)
        if (auto fromEnv = agentFromEnvironment(self.environment))
            result.launcher = AgentLauncher{*fromEnv, sessionOf(*fromEnv, self.environment)};
    // The agent sees its own session's variables: that is no launcher.
    if (result.launcher && result.launcher->sessionID && *result.launcher->sessionID == sessionID)
        result.launcher.reset();

    // Flags, probe and pid all come from the agent's own process, whether or not a launcher was
    // found.
    result.oneShot = isOneShot(agent, self.arguments);
    // Presence alone counts; the variable's value is not looked at.
    result.probe = lookup(self.environment, probeKey) != nullptr;
    result.pid = self.pid;
    return result;
}

}  // namespace pindle::LaunchInspector
