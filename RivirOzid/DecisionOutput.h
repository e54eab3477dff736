#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Agent.h"

namespace pindle {

// One question of a question-tool call. JSON keys are the field names; absent optionals are
// left out.
struct AgentQuestion {
    struct Option {
        std::string label;
        std::optional<std::string> description;

        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::optional<std::string> header;
    // Absent counts as false wherever it is used.
    std::optional<bool> multiSelect;
    std::vector<Option> options;

    bool operator==(const AgentQuestion&) const = default;
};

nlohmann::json toJson(const AgentQuestion::Option& option);
nlohmann::json toJson(const AgentQuestion& question);
// Strict decoding: required keys with the right types; optional keys may be missing or null.
std::optional<AgentQuestion::Option> agentQuestionOptionFromJson(const nlohmann::json& json);
std::optional<AgentQuestion> agentQuestionFromJson(const nlohmann::json& json);

// What the user chose on a decision card: allow or deny a permission request, send a question's
// chosen answers, or hand the request back to the agent's own window.
enum class DecisionAction { allow, deny, answers, fallback };

// The action's word, as the decision log records it and the card's buttons name it.
std::string_view actionWord(DecisionAction action);
std::optional<DecisionAction> decisionActionFromWord(std::string_view word);

// The answers to permission requests, the question tool and message displays. Every document
// is written by JsonText::writeSorted; a builder throws only when that writing fails.
namespace DecisionOutput {

// The selections of a question card: question text → chosen option labels, in the order chosen.
using Selections = std::map<std::string, std::vector<std::string>>;

std::string permission(bool allow);

// The questions of a question-tool input; empty when there is no input or it cannot be read.
std::vector<AgentQuestion> questions(const std::optional<std::string>& input);

// Allows the question tool with the chosen answers put into its input. Nothing unless every
// question is answered validly. Throws std::invalid_argument when `input` is not JSON (a bare
// top-level scalar counts as not JSON).
std::optional<std::string> answers(std::string_view input, const Selections& selections);

// Shows the reply typed in the notch at the top of the agent's next displayed message.
std::string echo(std::string_view text, std::string_view delta);

// The decision window in seconds: 15...300, and 60 for a value that is not finite.
double window(double seconds);
// The hold of one request: the window, with time to read a long tool input on top (a second for
// every `bytesPerSecond` bytes past the first `readAtOnce`), never beyond the longest hold. A
// request that needs its reader to go through hundreds of lines gets the time for it.
inline constexpr std::size_t readAtOnce = 2000;
inline constexpr std::size_t bytesPerSecond = 50;
double window(double seconds, std::size_t inputBytes);

}  // namespace DecisionOutput

// The last reply typed in the notch per session, waiting for its echo. Shared by the bridge
// server's connection threads.
class PendingEcho {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Now = std::function<TimePoint()>;

    // Replies older than this get no echo.
    static constexpr std::chrono::seconds maxAge{300};

    explicit PendingEcho(Now now = [] { return std::chrono::system_clock::now(); });

    // Remembers the reply, replacing the session's earlier one.
    void put(const std::string& session, std::string text);

    // The echo answer for a message display with `index` 0: takes the session's reply out of the
    // table and gives its echo unless it is 300 s old or older. Another index changes nothing.
    std::optional<std::string> consume(const std::string& session, std::int64_t index,
                                       std::string_view delta);

private:
    Now now_;
    std::mutex lock_;
    std::map<std::string, std::pair<std::string, TimePoint>> items_;
};

// The stop-hook output that makes an agent continue its turn with the user's reply.
namespace StopOutput {

// Claude Code takes the decision form only for the exact mode "block", else the context form.
std::string data(Agent agent, std::string_view text, std::string_view claudeMode);

}  // namespace StopOutput
}  // namespace pindle
