#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "RivirOzid/Provider.h"
#include "limits/Confinement.h"

namespace pindle {

// The result of one tool run.
struct ToolRun {
    // Everything the tool wrote on its standard output and error, as UTF-8 (invalid bytes
    // replaced).
    std::string output;
    // The exit status (128 + the signal's number for a tool ended by a signal); -9 when the
    // run was cut off, -1 when the tool could not be started.
    std::int32_t status = -1;
    // Cut off by its time limit, its stop marker or its output cap, or it did not end by itself.
    bool timedOut = false;
    double duration = 0;  // seconds from the call to the end of the run

    bool operator==(const ToolRun&) const = default;
};

// One run of an agent's tool. Arguments are passed as they are, never through a shell.
struct ToolCommand {
    // Whose tool it is: decides the switches that keep its run quiet.
    Provider agent;
    std::string executable;
    std::vector<std::string> arguments;
    // The working folder: for runTool the app's own, for runRPC the user's temporary folder,
    // when absent.
    std::optional<std::string> directory;
    std::optional<Confinement> confinement;  // absent: an ordinary child
};

// Runs the agents' command-line tools as child processes. Each call blocks its thread for the
// whole run and keeps all its state local, so runs on different threads proceed at once. No
// child is left unreaped: one cut off is terminated, killed a second later if it still runs
// (through its pidfd, never a recycled process id) and reaped in the background.
namespace ToolRunner {

// The awaited response's "result" object.
struct RPCResult {
    nlohmann::json object;
    bool operator==(const RPCResult&) const = default;
};
// The awaited response carried an error: its "message", or "hata".
struct RPCError {
    std::string message;
    bool operator==(const RPCError&) const = default;
};
// The answer of a JSON-RPC exchange.
using RPCOutcome = std::variant<RPCResult, RPCError>;

using Environment = std::map<std::string, std::string>;

// The most output a run collects; a tool that prints more is cut off.
inline constexpr std::size_t outputCap = 16u << 20;

// The process's own environment.
Environment currentEnvironment();
// `own` with PINDLE_PROBE=1 (the hook stays silent for runs the app starts), NO_COLOR=1,
// TERM=dumb, and PATH: the executable's folder, then the tools' search folders for `home`
// and `own`'s PATH (a plain system PATH when it has none).
Environment probeEnvironment(const std::string& executable, const Environment& own,
                             const std::string& home);
Environment probeEnvironment(const std::string& executable);

// Every run of an agent's tool gets these, so that running it for a reading sends nothing of
// the tool's own (telemetry, error reports, update checks, plugin syncs) and leaves in the
// user's agent folders nothing but what the tool must keep anyway: `environment` with the
// agents' switches for that set, and the arguments that go before the command's own, where
// `kept` is a private folder of the app's for what the tool would otherwise keep beside the
// user's sessions (none: the tool's own places).
Environment quietEnvironment(Environment environment);
std::vector<std::string> quietArguments(Provider agent, const std::optional<std::string>& kept);
// The app's folder for what a run of the agent's tool keeps, made private; none when the agent
// keeps nothing there or the folder cannot be made.
std::optional<std::string> keptFolder(Provider agent);

// Collects what the tool prints within `timeout` seconds, ending early once `stopMarker`'s
// bytes have appeared in the output, or cut off like a run out of time once `stop` turns true
// (checked at each poll). Standard input is the null device.
ToolRun runTool(const ToolCommand& command, const std::optional<std::string>& stopMarker,
                double timeout, const std::atomic<bool>* stop = nullptr);

// Writes each request (one JSON text without a line break) as a line to the tool's input and
// reads its output line by line until the response with "id" 2 arrives; nothing when none
// arrives within `timeout` seconds, the tool ends first or `stop` turns true (checked at each
// poll). Standard error is discarded.
std::optional<RPCOutcome> runRPC(const ToolCommand& command,
                                 const std::vector<std::string>& requests, double timeout,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace ToolRunner

}  // namespace pindle
