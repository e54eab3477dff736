#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Limits for JSON files of our own that are read whole. The parser builds a tree whose cost
// follows the shape of the text, not its size: a few megabytes of "[" cost gigabytes. The text
// is checked first, in one pass and without allocating, and refused when its shape is beyond
// what the file can hold.
namespace pindle::BoundedJson {

// How deep arrays and objects may nest in what the agents hand us: a hook's input, a line on
// the bridge socket, a tool's input on a card. Real inputs stay far below it; the code that
// walks a JSON tree by recursion (copies, comparisons, the parser's own writer) stays far
// from the end of any thread's stack within it, sanitized or not.
inline constexpr int inputDepth = 100;

struct Limits {
    // Arrays and objects inside one another.
    int depth = 64;
    // Elements, counted from the text as the arrays and objects opened and the commas between
    // elements and members: a bound on the values the parser would build.
    std::size_t elements = 1'000'000;
    // Values directly inside the outermost array or object (the rows of a list), counted as
    // the commas between them: what a reader walks one by one.
    std::size_t topLevel = SIZE_MAX;
};

// Whether arrays and objects nest at most `limit` deep; brackets inside strings do not count.
bool nestingWithin(std::string_view text, int limit);

// Why the text is refused, for the log, or nothing when it is within the limits. Strings are
// skipped, escapes included; what is not JSON passes here and fails in the parser.
std::optional<std::string> refusal(std::string_view text, const Limits& limits);

// A parse without exceptions (discarded on a syntax error) that builds arrays and objects at
// most `depth` deep: a deeper one is read past without being built and left out of the tree
// (its key or element goes with it).
nlohmann::json parseWithin(std::string_view text, int depth);

// Outside JSON (an agent's transcript line, a file an agent wrote) parsed without exceptions:
// discarded, as on a syntax error, when it nests past inputDepth, without building any of it.
nlohmann::json parseInput(std::string_view text);

// refusal(), then a parse without exceptions. Nothing on either failure; `problem` says why.
std::optional<nlohmann::json> parse(std::string_view text, const Limits& limits,
                                    std::string* problem = nullptr);

}  // namespace pindle::BoundedJson
