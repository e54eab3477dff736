/*
 * Turns down a JSON text that is too long or too deeply nested, measured by a plain loop without
 * recursion. It does not check that brackets match.
 */
#include "RivirOzid/JsonBounds.h"

namespace pindle::JsonBounds {

bool nestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and expose its brackets
            // to the count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[1]]" passes and the third bracket of "[[[" is refused.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<std::string> refusal(std::string_view text, Limits limits) {
    // Checked first, so an oversized text is never scanned.
    if (text.size() > limits.bytes)
        return std::to_string(text.size()) + " bytes, more than " + std::to_string(limits.bytes);
    if (!nestingWithin(text, limits.depth))
        return "nested deeper than " + std::to_string(limits.depth) + " levels";
    return std::nullopt;
}

}  // namespace pindle::JsonBounds
