#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Agent.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/ProcessAncestry.h"

namespace pindle {

// Levels of arrays and objects a hook's input is read to: the input object, then the tool
// input inside it up to one level past what a card reads. Deeper parts are never built; a tool
// input cut there still nests deeper than a card reads, so the card shows it as unreadable.
inline constexpr int hookInputDepth = BoundedJson::inputDepth + 2;

// One background task an agent reports with an event.
struct BackgroundJob {
    std::string id;
    std::string type;
    std::string status;
    std::string description;

    bool operator==(const BackgroundJob&) const = default;
};

// One agent hook run, as the hook builds it from the agent's input and sends it on the wire.
struct HookEvent {
    // Bytes of any one name, path or identifier sent: an event must fit the wire's line.
    static constexpr std::size_t fieldLimit = 4096;
    // Characters of a title taken from a prompt line, and its bytes: four a character, so that
    // a title of single code points is never cut by its bytes.
    static constexpr std::size_t titleLimit = 80;
    static constexpr std::size_t titleBytes = 4 * titleLimit;

    Agent agent = Agent::claude;
    std::string event;
    std::string sessionID;
    std::string cwd;
    std::string transcript;
    std::string message;
    std::optional<std::string> toolName;
    std::optional<std::string> toolUseID;
    std::optional<std::string> toolInput;
    std::optional<bool> inputTruncated;
    std::optional<std::int64_t> index;
    std::optional<std::string> delta;
    std::optional<std::string> notificationType;
    std::optional<std::string> agentID;
    std::optional<bool> injected;
    std::optional<bool> headless;
    std::optional<AgentLauncher> launcher;
    std::optional<std::int32_t> pid;
    // The agent's own process, wherever the hook found it (interactive sessions too): a
    // question stands only while the agent that asks it runs.
    std::optional<ProcessIdentity> agentProcess;
    std::optional<std::string> host;
    // The agent's controlling terminal ("/dev/pts/3") at a stop: reading from it afterwards
    // means the user types to the agent there.
    std::optional<std::string> terminal;
    std::optional<bool> stopHookActive;
    std::optional<std::vector<BackgroundJob>> backgroundTasks;
    std::optional<std::int64_t> sessionCrons;
    std::optional<std::string> title;
    std::string requestID;

    bool operator==(const HookEvent&) const = default;

    // Builds the event from the JSON object an agent wrote on the hook's standard input.
    // Never fails; a non-object input reads as an object with no keys. Every field is
    // bounded() (names, paths and identifiers cut to 4,096 bytes, between two code points).
    static HookEvent fromInput(Agent agent, std::string event, const nlohmann::json& input);

    // A headless run that another agent session started.
    bool isRun() const { return headless.value_or(false) && launcher.has_value(); }

    // The prefixes of prompts the machine injects rather than the user types.
    static const std::array<std::string_view, 5> injectedTags;
    static bool isInjected(std::string_view prompt);
    // First non-empty line of a prompt, bounded as a title: at most 80 characters in 320 bytes,
    // no more than 30 combining marks in a row.
    static std::optional<std::string> titleLine(std::string_view prompt);
};

// The event with every field within the bounds the hook builds it to: names, paths and
// identifiers cut to HookEvent::fieldLimit bytes between two code points; the texts (message,
// delta, title, job descriptions) Text::bounded() to their characters and four bytes a
// character, each run of combining marks in them cut to 30; the tool input as a long one is
// cut; at most 64 background jobs. The hook sends nothing past them, and the app reads nothing
// past them from any line: what another program writes on the socket costs the app no more
// than a real event.
HookEvent bounded(HookEvent event);

// The wire form: keys are the field names, absent optionals left out.
nlohmann::json toJson(const AgentLauncher& launcher);
nlohmann::json toJson(const BackgroundJob& job);
// {"pid": …, "started": …}
nlohmann::json toJson(const ProcessIdentity& process);
// Both keys, integers, the start time not negative; nothing otherwise.
std::optional<ProcessIdentity> processIdentityFromJson(const nlohmann::json& json);
nlohmann::json toJson(const HookEvent& event);

// Strict decoding: required keys with the right types; optional keys may be missing or null;
// anything else present with the wrong type fails the whole decoding.
std::optional<HookEvent> hookEventFromJson(const nlohmann::json& json);
std::optional<HookEvent> hookEventFromJsonText(std::string_view text);

// A fresh random UUID in canonical upper-case form.
std::string newRequestID();

}  // namespace pindle
