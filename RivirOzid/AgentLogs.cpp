/*
 * Turns the JSON that agents log into timed token counts. LineParser takes one line at a time, in
 * either of two forms, and keeps one simdjson parser between calls; grokTurns takes a whole
 * document with a parser of its own. Both go through parseObject and the member helpers, which
 * treat a missing member and one of the wrong type alike: no value, or 0 for a number. Elements
 * and text views point into the parser's document, so they hold only until that parser parses
 * again or is destroyed.
 */
#include "RivirOzid/AgentLogs.h"

#include <cmath>
#include <limits>
#include <string>

#include <simdjson.h>

namespace pindle::AgentLogs {

// simdjson may read this far past the end of the text, so the padding LineParser names must cover
// at least that much.
static_assert(LineParser::padding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// The value of the last member named `key` (a later duplicate wins, as in most readers).
std::optional<element> member(object parent, std::string_view key) {
    std::optional<element> found;
    for (const auto field : parent) {
        // There is no early exit: the loop has to reach the end for the last duplicate to win.
        if (field.key == key) found = field.value;
    }
    return found;
}

std::optional<object> objectMember(object parent, std::string_view key) {
    const std::optional<element> value = member(parent, key);
    if (!value || !value->is_object()) return std::nullopt;
    return value->get_object().value_unsafe();
}

std::optional<std::string_view> textMember(object parent, std::string_view key) {
    const std::optional<element> value = member(parent, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_string().value_unsafe();
}

std::optional<Date> dateMember(object parent, std::string_view key) {
    const std::optional<std::string_view> text = textMember(parent, key);
    return text ? parseISODate(*text) : std::nullopt;
}

// A JSON number's integer part (held to the 64-bit range); anything else is 0.
std::int64_t intValue(object parent, std::string_view key) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::optional<element> value = member(parent, key);
    if (!value) return 0;
    switch (value->type()) {
    case element_type::INT64:
        return value->get_int64().value_unsafe();
    case element_type::UINT64: {
        const std::uint64_t number = value->get_uint64().value_unsafe();
        return number > static_cast<std::uint64_t>(most) ? most : static_cast<std::int64_t>(number);
    }
    case element_type::DOUBLE: {
        const double number = std::trunc(value->get_double().value_unsafe());
        // The largest 64-bit integer has no exact double, so the test is against 2 to the 63rd;
        // casting a double outside the range would be undefined. 12.9 gives 12, and 1e19 gives the
        // maximum.
        if (number >= 9223372036854775808.0) return most;
        if (number < -9223372036854775808.0) return least;
        return static_cast<std::int64_t>(number);
    }
    default:
        return 0;
    }
}

// The text as one JSON object, or nothing when it is not one. Unpadded text is copied first.
std::optional<object> parseObject(simdjson::dom::parser& parser, std::string_view text, bool padded) {
    element root;
    // The last argument lets simdjson copy the text into a padded buffer; when it is false, the
    // caller's own bytes after the text must be readable.
    if (parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    if (!root.is_object()) return std::nullopt;
    return root.get_object().value_unsafe();
}

}  // namespace

struct LineParser::Parser {
    simdjson::dom::parser json;
};

LineParser::LineParser() : parser_(std::make_unique<Parser>()) {}
// Defined here, where Parser is complete, because unique_ptr needs the full type to delete it.
LineParser::~LineParser() = default;

std::optional<ClaudeRecord> LineParser::claude(std::string_view line, bool padded) {
    const std::optional<object> root = parseObject(parser_->json, line, padded);
    if (!root || textMember(*root, "type") != "assistant") return std::nullopt;
    const std::optional<object> message = objectMember(*root, "message");
    if (!message) return std::nullopt;
    const std::optional<object> usage = objectMember(*message, "usage");
    if (!usage) return std::nullopt;
    // Messages the agent makes up itself (an interruption, an error) cost nothing.
    if (textMember(*message, "model") == "<synthetic>") return std::nullopt;
    const std::optional<Date> time = dateMember(*root, "timestamp");
    if (!time) return std::nullopt;
    const TokenCount count{intValue(*usage, "input_tokens"), intValue(*usage, "cache_read_input_tokens"),
                           intValue(*usage, "cache_creation_input_tokens"),
                           intValue(*usage, "output_tokens")};
    if (count.sum() < 1) return std::nullopt;
    // The message's own id comes first; the two fallbacks lie on the outer object. A record with
    // none of the three is dropped.
    std::optional<std::string_view> id = textMember(*message, "id");
    if (!id) id = textMember(*root, "requestId");
    if (!id) id = textMember(*root, "uuid");
    if (!id) return std::nullopt;
    return ClaudeRecord{*id, *time, count};
}

std::optional<TokenEvent> LineParser::codex(std::string_view line, bool padded) {
    const std::optional<object> root = parseObject(parser_->json, line, padded);
    if (!root) return std::nullopt;
    const std::optional<object> payload = objectMember(*root, "payload");
    if (!payload || textMember(*payload, "type") != "token_count") return std::nullopt;
    const std::optional<object> info = objectMember(*payload, "info");
    if (!info) return std::nullopt;
    const std::optional<object> running = objectMember(*info, "total_token_usage");
    if (!running) return std::nullopt;
    const std::optional<Date> time = dateMember(*root, "timestamp");
    if (!time) return std::nullopt;
    const std::int64_t cached = intValue(*running, "cached_input_tokens");
    // Cached tokens are taken out of the input so that they count once: an input of 1000 with 800
    // cached gives 200 and 800. Where cached exceeds input, the first count is held at 0.
    const TokenCount count{
        std::max<std::int64_t>(0, Saturating::subtract(intValue(*running, "input_tokens"), cached)), cached,
        intValue(*running, "cache_write_input_tokens"), intValue(*running, "output_tokens")};
    // The totals are passed on as the line states them, with no earlier line subtracted, and a
    // line of zeros still gives an event.
    return TokenEvent{*time, count};
}

std::vector<TokenEvent> grokTurns(std::string_view contents) {
    simdjson::dom::parser parser;
    const std::optional<object> root = parseObject(parser, contents, false);
    if (!root) return {};
    const std::optional<element> turns = member(*root, "turns");
    if (!turns || !turns->is_array()) return {};
    // Every element must be a turn; a file that breaks that is not one we understand.
    const simdjson::dom::array list = turns->get_array().value_unsafe();
    // Checked in a pass of its own, so one wrong element empties the whole result rather than
    // leaving part of it.
    for (const element turn : list) {
        if (!turn.is_object()) return {};
    }
    std::vector<TokenEvent> events;
    for (const element turn : list) {
        const object fields = turn.get_object().value_unsafe();
        const std::optional<Date> time = dateMember(fields, "endedAt");
        if (!time) continue;
        const std::int64_t cached = intValue(fields, "cachedReadTokens");
        const TokenCount count{
            std::max<std::int64_t>(0, Saturating::subtract(intValue(fields, "inputTokens"), cached)), cached,
            intValue(fields, "cacheCreationTokens"), intValue(fields, "outputTokens")};
        if (count.sum() > 0) events.push_back({*time, count});
    }
    return events;
}

std::uint64_t messageKey(std::string_view id) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : id) {
        // The cast keeps bytes from 0x80 up from being sign-extended, so only the low eight bits
        // change here and the key does not depend on whether char is signed. The multiplication
        // wraps modulo 2 to the 64th.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace pindle::AgentLogs
