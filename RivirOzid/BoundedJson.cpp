/*
 * Guards the JSON parser by looking at the raw text first. One scan counts brackets and commas
 * outside strings and stops at the first limit passed; parseInput() and parse() run it before any
 * tree is built, while parseWithin() prunes through a callback during the parse. Syntax errors
 * come back as a discarded value or as nothing.
 */
#include "RivirOzid/BoundedJson.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace pindle::BoundedJson {

std::optional<std::string> refusal(std::string_view text, const Limits& limits) {
    int depth = 0;
    // The top-level value counts as one element; each "," adds one more.
    std::size_t elements = 1;
    // For "[1,2]" the element count reaches 3, from the start value, the bracket and the comma,
    // and this one reaches 2.
    std::size_t topLevel = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limits.depth)
                    return "nested deeper than " + std::to_string(limits.depth) + " levels";
                ++elements;
                break;
            case ']':
            case '}': --depth; break;
            case ',':
                ++elements;
                if (depth == 1 && ++topLevel > limits.topLevel)
                    return "more than " + std::to_string(limits.topLevel) + " top-level values";
                break;
            default: continue;
        }
        if (elements > limits.elements)
            return "more than " + std::to_string(limits.elements) + " elements";
    }
    return std::nullopt;
}

bool nestingWithin(std::string_view text, int limit) {
    // With elements at SIZE_MAX and topLevel at its default of SIZE_MAX, depth is the one limit
    // that can refuse.
    return !refusal(text, {limit, SIZE_MAX});
}

nlohmann::json parseWithin(std::string_view text, int depth) {
    using Event = nlohmann::json::parse_event_t;
    // `level` counts the arrays and objects around the one starting (0 for the outermost).
    auto within = [&](int level, Event event, nlohmann::json&) {
        // With a depth of 2, containers starting at levels 0 and 1 are built and one at level 2 is
        // dropped.
        return (event != Event::object_start && event != Event::array_start) || level < depth;
    };
    return nlohmann::json::parse(text.begin(), text.end(), within, false);
}

nlohmann::json parseInput(std::string_view text) {
    if (!nestingWithin(text, inputDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

std::optional<nlohmann::json> parse(std::string_view text, const Limits& limits, std::string* problem) {
    if (std::optional<std::string> refused = refusal(text, limits)) {
        if (problem) *problem = std::move(*refused);
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        if (problem) *problem = "not JSON";
        return std::nullopt;
    }
    return value;
}

}  // namespace pindle::BoundedJson
