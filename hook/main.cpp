// pindle-hook: run by an agent's hook configuration once per hook event, as
//   pindle-hook <agent> <event>   with the event's JSON on standard input.
// Forwards the event to the app over the bridge socket, waits for an answer where the event
// allows one, and prints the agent's JSON answer. It never writes to standard error and always
// exits with status 0: a missing or busy app must never block or fail an agent.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "RivirOzid/Agent.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/LaunchInspector.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/ProcessAncestry.h"
#include "RivirOzid/Wire.h"

namespace {

using namespace pindle;
using json = nlohmann::json;

constexpr double inputSeconds = 0.05;
// How long a burst of hooks may wait for room in the app's queue of new connections.
constexpr double queueFullSeconds = 0.05;
// Reading stops at the first check past this mark.
constexpr std::size_t inputMark = 1'048'576;
constexpr double sendSeconds = 0.05;
constexpr double firstReplySeconds = 0.08;
// The answer may come up to a second after the app's own deadline.
constexpr double answerGraceSeconds = 1.0;
constexpr int chainDepth = 12;

// Closes the bridge connection on every way out.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The whole input, complete within one deadline; nothing on time-out or read error.
std::optional<std::string> readInput() {
    Wire::Deadline deadline = Wire::deadlineAfter(inputSeconds);
    std::string input;
    char buffer[8192];
    while (input.size() < inputMark) {
        if (!Wire::ready(STDIN_FILENO, POLLIN, deadline)) return std::nullopt;
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) return std::nullopt;
        input.append(buffer, static_cast<std::size_t>(n));
    }
    return input;
}

// Events the agents send that the app must not see: Grok's sub-agents and stops that are not
// the end of a turn, and Antigravity's cancelled stops.
bool passesFilters(Agent agent, const std::string& event, const json& input) {
    if (agent == Agent::grok) {
        if (input.contains("subagentType")) return false;
        if (event == "Stop") {
            auto reason = input.find("reason");
            if (reason != input.end() && reason->is_string() && *reason != "end_turn")
                return false;
        }
    }
    if (agent == Agent::antigravity && event == "Stop") {
        auto reason = input.find("terminationReason");
        if (reason != input.end() && reason->is_string() && *reason == "USER_CANCELED")
            return false;
    }
    return true;
}

bool isHeadless(Agent agent, const LaunchInspector::Result& launch,
                const std::vector<ProcessFacts>& chain) {
    switch (agent) {
        case Agent::claude:
        case Agent::codex: return launch.oneShot && launch.launcher.has_value();
        case Agent::grok: return launch.oneShot;
        case Agent::antigravity: {
            if (launch.oneShot) return true;
            std::vector<std::vector<std::string>> vectors;
            for (const ProcessFacts& member : chain) vectors.push_back(member.arguments);
            return ProcessAncestry::isAntigravityPrintMode(vectors);
        }
    }
    return false;
}

std::optional<BridgeReply> readReply(int fd, double timeout) {
    auto line = Wire::line(fd, timeout, Bridge::lineLimit);
    if (!line) return std::nullopt;
    return bridgeReplyFromJsonText(*line);
}

bool isJsonDocument(const std::string& text) {
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_object() || parsed.is_array();
}

// The answer and its line feed, in full; false when standard output cannot take it (the agent
// has closed it), so the app is not told the answer was printed.
bool print(std::string answer) {
    answer.push_back('\n');
    std::size_t written = 0;
    while (written < answer.size()) {
        ssize_t n = ::write(STDOUT_FILENO, answer.data() + written, answer.size() - written);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The agent's answer to a held event, or nothing.
std::optional<std::string> answerFor(Agent agent, const HookEvent& event, const BridgeReply& reply) {
    if (event.event != "Stop") {
        if (reply.kind != ReplyKind::output || !reply.outputJSON) return std::nullopt;
        if (reply.outputJSON->size() > Bridge::maxOutputBytes || !isJsonDocument(*reply.outputJSON))
            return std::nullopt;
        return reply.outputJSON;
    }
    if (reply.kind != ReplyKind::reply || !reply.text) return std::nullopt;
    if (Bridge::isBlankReply(*reply.text) || reply.text->size() > Bridge::maxReplyBytes)
        return std::nullopt;
    try {
        return StopOutput::data(agent, *reply.text, reply.claudeMode.value_or("context"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void run(int argc, char** argv) {
    if (argc != 3) return;
    std::optional<Agent> agent = agentFromRaw(argv[1]);
    if (!agent) return;
    // A static program must not reach the system's account services (the C library would load
    // a lookup module into it, which can crash it). A home folder is needed only to find the
    // socket when nothing else names it; nothing later in the run asks for one.
    const std::optional<std::filesystem::path> socket = Places::socketPathWithoutAccountServices();
    if (!socket) return;
    // Connect before anything else: without a listening app the run ends here, at once.
    std::optional<int> fd = Wire::connect(socket->native(), queueFullSeconds);
    if (!fd) return;
    // Should anything later ask for the home folder, it reads HOME, never the account services.
    if (!std::getenv("HOME"))
        if (const auto home = Places::homeWithoutAccountServices()) ::setenv("HOME", home->c_str(), 1);
    Connection connection(*fd);
    // An agent that has closed our standard output must not kill us mid-answer.
    std::signal(SIGPIPE, SIG_IGN);

    // Grok runs Claude Code's hooks and marks them with this variable.
    if (*agent == Agent::claude && std::getenv("GROK_HOOK_EVENT")) agent = Agent::grok;

    std::optional<std::string> bytes = readInput();
    if (!bytes) return;
    json input = BoundedJson::parseWithin(*bytes, hookInputDepth);
    if (!input.is_object()) return;

    std::string name = argv[2];
    if (*agent == Agent::antigravity && name == "PreInvocation") name = "PostToolUse";
    if (!passesFilters(*agent, name, input)) return;

    HookEvent event = HookEvent::fromInput(*agent, name, input);

    std::vector<ProcessFacts> chain = ProcessAncestry::chain(::getppid(), chainDepth);
    LaunchInspector::Result launch = LaunchInspector::inspect(*agent, event.sessionID, chain);
    if (launch.probe) return;
    event.launcher = launch.launcher;
    // Every session's, not only a launched run's: the app tells by it whether the agent that
    // asks a question is still there to take the answer.
    event.agentProcess = ProcessAncestry::identity(launch.pid);
    if (isHeadless(*agent, launch, chain)) event.headless = true;
    if (name == "Stop") {
        event.host = ProcessAncestry::hostApp(chain, ProcessAncestry::ownEnvironment(),
                                              ProcessAncestry::bundleIdentifier);
        // Without an application that names itself, the processes around the agent do.
        if (!event.host) {
            std::string ancestors = ProcessAncestry::ancestorsHost(chain);
            if (!ancestors.empty()) event.host = std::move(ancestors);
        }
        event.terminal = ProcessAncestry::controllingTerminal(chain);
    }
    // A headless run another agent started: the app shows it as that agent's run.
    bool launchedRun = event.isRun();
    if (launchedRun) {
        event.pid = launch.pid;
        if (!event.title && name == "UserPromptSubmit")
            if (auto prompt = input.find("prompt"); prompt != input.end() && prompt->is_string())
                event.title = HookEvent::titleLine(prompt->get_ref<const std::string&>());
    }
    if (*agent == Agent::antigravity && name == "Stop" && event.message.empty())
        event.message = AntigravityTranscript::lastReply(event.transcript).value_or("");
    // What this run added since the event was built keeps within the same bounds.
    event = bounded(std::move(event));
    if (event.sessionID.empty()) return;

    if (!Wire::send(event, connection.fd(), sendSeconds)) return;

    if (name == "MessageDisplay") {
        if (event.index != 0) return;
        auto reply = readReply(connection.fd(), firstReplySeconds);
        if (reply && reply->kind == ReplyKind::output && reply->outputJSON) print(*reply->outputJSON);
        return;
    }
    // Whether Claude Code's replies go through its desktop app only the app knows: for its stop
    // the app answers "ready" or ends the connection.
    if (!Bridge::isHeld(event)) return;

    auto ready = readReply(connection.fd(), firstReplySeconds);
    double limit = name == "Stop" ? Bridge::stopHold.maximum : Bridge::decisionHold.maximum;
    if (!ready || ready->kind != ReplyKind::ready || !ready->seconds || !(*ready->seconds > 0) ||
        *ready->seconds > limit)
        return;
    auto reply = readReply(connection.fd(), *ready->seconds + answerGraceSeconds);
    if (!reply) return;
    auto answer = answerFor(*agent, event, *reply);
    if (!answer || !print(std::move(*answer))) return;
    Wire::send(BridgeReply::printed(), connection.fd(), sendSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc, argv);
    } catch (...) {
        // Every failure ends the same way: nothing more printed, status 0.
    }
    return 0;
}
