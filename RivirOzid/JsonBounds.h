#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Checks a JSON text passes before it is parsed: a parser builds a node per bracket, so a few
// megabytes of "[" cost hundreds of megabytes and a recursion as deep as the text is long.
namespace pindle::JsonBounds {

struct Limits {
    std::size_t bytes = 0;
    int depth = 0;
};

// Whether arrays and objects nest at most `limit` deep; brackets inside strings do not count.
// One pass over the bytes, nothing allocated.
bool nestingWithin(std::string_view text, int limit);

// Why the text is refused (longer than limits.bytes, or nested deeper than limits.depth), for
// a log line; nothing when it is within both.
std::optional<std::string> refusal(std::string_view text, Limits limits);

}  // namespace pindle::JsonBounds
