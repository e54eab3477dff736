#include "RivirOzid/TranscriptTurn.h"

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"

namespace pindle::TranscriptTurn {

namespace {

using json = nlohmann::json;

constexpr std::string_view interruptNote = "[Request interrupted by user";

// The last line, from the end, that `pick` takes; none when no line does within linesLooked.
// Lines that are not JSON objects (the tail's cut first line among them) are passed over. The
// agent's file is outside input: a line nested deeper than any such input may be is passed over
// unparsed, so a line of brackets costs one pass over its bytes, not a tree.
template <typename Pick>
std::optional<json> lastEntry(std::string_view tail, Pick pick) {
    std::size_t end = tail.size();
    for (std::size_t looked = 0; end > 0 && looked < linesLooked;) {
        const std::size_t newline = tail.rfind('\n', end - 1);
        const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
        const std::string_view line = tail.substr(begin, end - begin);
        end = newline == std::string_view::npos ? 0 : newline;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        ++looked;
        json entry = BoundedJson::parseInput(line);
        if (entry.is_object() && pick(entry)) return entry;
    }
    return std::nullopt;
}

bool isClaudeTurn(const json& entry) {
    const auto type = entry.find("type");
    return type != entry.end() && (*type == "user" || *type == "assistant");
}

const json* content(const json& entry) {
    const auto message = entry.find("message");
    if (message == entry.end() || !message->is_object()) return nullptr;
    const auto found = message->find("content");
    return found == message->end() ? nullptr : &*found;
}

bool holdsPart(const json& entry, const std::function<bool(const json&)>& matches) {
    const json* parts = content(entry);
    if (!parts || !parts->is_array()) return false;
    for (const json& part : *parts)
        if (part.is_object() && matches(part)) return true;
    return false;
}

bool startsWithNote(const json& text) {
    return text.is_string() && text.get_ref<const std::string&>().starts_with(interruptNote);
}

bool isCodexItem(const json& entry) {
    return entry.value("type", json()) == "response_item" && entry.contains("payload") &&
           entry["payload"].is_object();
}

}  // namespace

bool awaitsToolResult(Agent agent, std::string_view tail) {
    if (agent == Agent::claude) {
        const std::optional<json> last = lastEntry(tail, isClaudeTurn);
        return last && (*last)["type"] == "assistant" &&
               holdsPart(*last, [](const json& part) { return part.value("type", json()) == "tool_use"; });
    }
    if (agent == Agent::codex) {
        const std::optional<json> last = lastEntry(tail, isCodexItem);
        if (!last) return false;
        const json type = (*last)["payload"].value("type", json());
        return type == "function_call" || type == "custom_tool_call" || type == "local_shell_call";
    }
    return false;
}

bool interrupted(Agent agent, std::string_view tail) {
    if (agent != Agent::claude) return false;
    const std::optional<json> last = lastEntry(tail, isClaudeTurn);
    if (!last || (*last)["type"] != "user") return false;
    if (const json* text = content(*last); text && startsWithNote(*text)) return true;
    return holdsPart(*last, [](const json& part) {
        return part.value("type", json()) == "text" && startsWithNote(part.value("text", json()));
    });
}

}  // namespace pindle::TranscriptTurn
