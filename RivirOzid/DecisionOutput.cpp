/*
 * Decodes the input of an agent's question tool and builds the JSON documents that answer its
 * hooks. Decoding is all or nothing: one malformed option or question makes the whole list
 * unreadable, and the answer builder relies on that before it writes the chosen labels back into
 * the same input. Replies waiting to be echoed sit in a table per session behind a mutex, and are
 * taken out at most once. The remaining functions keep no state and depend on their arguments
 * alone.
 */
#include "RivirOzid/DecisionOutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/JsonText.h"

namespace pindle {

using nlohmann::json;

namespace {

// Missing and null read as absent; any other type than the expected one fails.
template <typename T>
bool optionalField(const json& object, const char* key, bool (json::*isType)() const noexcept,
                   std::optional<T>& out) {
    // The type is tested before get, which would throw on a mismatch. A missing or null key leaves
    // `out` as it was, so callers pass an optional that is still empty.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!((*it).*isType)()) return false;
    out = it->get<T>();
    return true;
}

bool requiredString(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// The decoded view of a question tool's input: its required "questions" list.
std::optional<std::vector<AgentQuestion>> decodeInput(const json& input) {
    // An empty "questions" list decodes to an empty vector, not to nothing, so a caller that needs
    // at least one question has to test for that itself.
    if (!input.is_object()) return std::nullopt;
    auto list = input.find("questions");
    if (list == input.end() || !list->is_array()) return std::nullopt;
    std::vector<AgentQuestion> result;
    for (const auto& item : *list) {
        auto question = agentQuestionFromJson(item);
        if (!question) return std::nullopt;
        result.push_back(std::move(*question));
    }
    return result;
}

// The answer text of one question, or nothing when the chosen labels do not answer it.
std::optional<std::string> answerText(const AgentQuestion& question,
                                      const DecisionOutput::Selections& selections) {
    // Selections are keyed by the question's text, so two questions with the same wording get the
    // same labels.
    auto chosen = selections.find(question.question);
    if (chosen == selections.end() || chosen->second.empty()) return std::nullopt;
    const auto& labels = chosen->second;
    for (const auto& label : labels) {
        // Labels must match an offered option exactly, byte for byte. A question without options
        // can therefore never be answered.
        bool offered = std::any_of(question.options.begin(), question.options.end(),
                                   [&](const auto& option) { return option.label == label; });
        if (!offered) return std::nullopt;
    }
    // Several labels need multiSelect to be present and true. They are then joined in the order
    // chosen: "A" and "B" give "A, B".
    if (labels.size() > 1 && !question.multiSelect.value_or(false)) return std::nullopt;
    std::string text = labels.front();
    for (std::size_t i = 1; i < labels.size(); ++i) text += ", " + labels[i];
    return text;
}

}  // namespace

json toJson(const AgentQuestion::Option& option) {
    json out = json::object();
    out["label"] = option.label;
    if (option.description) out["description"] = *option.description;
    return out;
}

json toJson(const AgentQuestion& question) {
    json out = json::object();
    out["question"] = question.question;
    if (question.header) out["header"] = *question.header;
    if (question.multiSelect) out["multiSelect"] = *question.multiSelect;
    out["options"] = json::array();
    for (const auto& option : question.options) out["options"].push_back(toJson(option));
    return out;
}

std::optional<AgentQuestion::Option> agentQuestionOptionFromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    AgentQuestion::Option option;
    if (!requiredString(object, "label", option.label) ||
        !optionalField(object, "description", &json::is_string, option.description))
        return std::nullopt;
    return option;
}

std::optional<AgentQuestion> agentQuestionFromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    AgentQuestion question;
    if (!requiredString(object, "question", question.question) ||
        !optionalField(object, "header", &json::is_string, question.header) ||
        !optionalField(object, "multiSelect", &json::is_boolean, question.multiSelect))
        return std::nullopt;
    auto options = object.find("options");
    if (options == object.end() || !options->is_array()) return std::nullopt;
    // Keeps the options in their order. An empty array is accepted here.
    for (const auto& item : *options) {
        auto option = agentQuestionOptionFromJson(item);
        if (!option) return std::nullopt;
        question.options.push_back(std::move(*option));
    }
    return question;
}

std::string_view actionWord(DecisionAction action) {
    switch (action) {
        case DecisionAction::allow: return "allow";
        case DecisionAction::deny: return "deny";
        case DecisionAction::answers: return "answers";
        case DecisionAction::fallback: return "fallback";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new action lacks its word.
    return "fallback";
}

std::optional<DecisionAction> decisionActionFromWord(std::string_view word) {
    // Searches through actionWord, so each word is spelled in one place. A new action must be
    // added to this list as well, or its word will not be read back.
    for (DecisionAction action : {DecisionAction::allow, DecisionAction::deny,
                                  DecisionAction::answers, DecisionAction::fallback})
        if (actionWord(action) == word) return action;
    return std::nullopt;
}

namespace DecisionOutput {

std::string permission(bool allow) {
    // The doubled braces matter: a list made up of pairs that start with a string becomes a JSON
    // object, not an array.
    json decision = {{"behavior", allow ? "allow" : "deny"}};
    // The agent shows this to the user and its model reads it: it names where the answer came from.
    if (!allow) decision["message"] = "Kullanıcı ekranın üstündeki panelden reddetti";
    return JsonText::writeSorted(
        {{"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", decision}}}});
}

std::vector<AgentQuestion> questions(const std::optional<std::string>& input) {
    if (!input) return {};
    // With exceptions switched off, bad JSON comes back as a discarded value, so this gives an
    // empty list where answers() throws.
    auto parsed = json::parse(*input, nullptr, false);
    if (parsed.is_discarded()) return {};
    return decodeInput(parsed).value_or(std::vector<AgentQuestion>{});
}

std::optional<std::string> answers(std::string_view input, const Selections& selections) {
    json parsed;
    try {
        parsed = json::parse(input);
    } catch (const json::exception& error) {
        // The parser's syntax errors, and its out_of_range for a number too large for a double.
        throw std::invalid_argument(error.what());
    }
    if (!parsed.is_object() && !parsed.is_array())
        throw std::invalid_argument("tool input is a bare JSON value, not an object or array");
    // An array is valid JSON but holds no questions, so "[]" gives nothing, while "3" or "{"
    // throws.
    if (parsed.is_array()) return std::nullopt;

    auto questionList = decodeInput(parsed);
    if (!questionList || questionList->empty()) return std::nullopt;

    json answerMap = json::object();
    for (const auto& question : *questionList) {
        auto text = answerText(question, selections);
        // One unanswered question gives up the whole answer, so a partly filled map never goes
        // out.
        if (!text) return std::nullopt;
        answerMap[question.question] = *text;
    }
    // Added to the parsed input itself, so its other keys go back unchanged; an "answers" key
    // already there is replaced.
    parsed["answers"] = std::move(answerMap);
    return JsonText::writeSorted({{"hookSpecificOutput",
                                   {{"hookEventName", "PreToolUse"},
                                    {"permissionDecision", "allow"},
                                    {"updatedInput", std::move(parsed)}}}});
}

std::string echo(std::string_view text, std::string_view delta) {
    // The reply opens as a Markdown quote, and the blank line after it keeps the agent's own text
    // from being drawn into that quote.
    std::string content = "> 💬 Vavod'tan: ";
    content.append(text);
    content.append("\n\n");
    content.append(delta);
    return JsonText::writeSorted({{"hookSpecificOutput",
                                   {{"displayContent", std::move(content)},
                                    {"hookEventName", "MessageDisplay"}}}});
}

double window(double seconds) {
    // Tested before clamping, so infinity also gets the fallback and not the longest hold.
    if (!std::isfinite(seconds)) return Bridge::decisionHold.fallback;
    return Bridge::decisionHold.clamp(seconds);
}

double window(double seconds, std::size_t inputBytes) {
    // The comparison comes first because the sizes are unsigned and a short input would wrap round
    // to a huge number. For 12000 bytes, (12000 - 2000) / 50 adds 200 s.
    const double reading =
        inputBytes > readAtOnce ? static_cast<double>(inputBytes - readAtOnce) / bytesPerSecond : 0;
    // Clamped twice: a setting of 5 s first counts as 15 s, then the 200 s make 215 s; a setting
    // of 200 s would reach 400 s and is cut to 300 s.
    return Bridge::decisionHold.clamp(window(seconds) + reading);
}

}  // namespace DecisionOutput

PendingEcho::PendingEcho(Now now) : now_(std::move(now)) {}

void PendingEcho::put(const std::string& session, std::string text) {
    std::lock_guard guard(lock_);
    // The clock is called with the lock held, so a supplied one must not call back into this
    // object: the mutex is not recursive.
    items_[session] = {std::move(text), now_()};
}

std::optional<std::string> PendingEcho::consume(const std::string& session, std::int64_t index,
                                                std::string_view delta) {
    std::lock_guard guard(lock_);
    // A later part of a message leaves the reply waiting for the next message that starts at 0.
    if (index != 0) return std::nullopt;
    auto it = items_.find(session);
    if (it == items_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the entry. The erase comes before the age test,
    // so a reply that is too old is dropped for good.
    auto [text, stamp] = std::move(it->second);
    items_.erase(it);
    // At exactly 300 s the reply is already too old.
    if (now_() - stamp >= maxAge) return std::nullopt;
    try {
        return DecisionOutput::echo(text, delta);
    } catch (const std::exception&) {
        // The reply has left the table by now, so a failed write costs the echo and is not tried
        // again.
        return std::nullopt;
    }
}

namespace StopOutput {

std::string data(Agent agent, std::string_view text, std::string_view claudeMode) {
    const std::string reason(text);
    const std::string systemMessage = "Vavod’tan: " + reason;
    json document;
    switch (agent) {
    case Agent::claude:
        // Compared exactly: "Block" or an empty mode takes the context form.
        if (claudeMode == "block")
            document = {{"decision", "block"}, {"reason", reason}, {"systemMessage", systemMessage}};
        else
            document = {{"hookSpecificOutput",
                         {{"hookEventName", "Stop"}, {"additionalContext", reason}}},
                        {"systemMessage", systemMessage}};
        break;
    // This agent and the two below get the bare reply, without the prefixed systemMessage.
    case Agent::antigravity:
        document = {{"decision", "continue"}, {"reason", reason}};
        break;
    case Agent::codex:
    case Agent::grok:
        document = {{"decision", "block"}, {"reason", reason}};
        break;
    }
    return JsonText::writeSorted(document);
}

}  // namespace StopOutput
}  // namespace pindle
