#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The first web address in a line of text, split where a reader must see it whole: whoever
// wrote the line (a model, a tool) chooses what comes before and after the host, and a host
// cut in its middle ("https://github.com.…/README.md") can pass for another.
namespace pindle::WebAddress {

// A host name is at most this long; a longer "host" names no machine.
inline constexpr std::size_t hostLimit = 253;
// A user part longer than this shows its start and end only.
inline constexpr std::size_t userLimit = 32;

struct Parts {
    std::string lead;    // the text before the address
    std::string origin;  // scheme, "://", the user part with its "@" and the host with its port
    std::string rest;    // the path, query and fragment, and the text after them
};

// The line split at its first address of the form scheme://host…; nothing when it holds none.
// The host ends where a browser ends it: at the first "/", "\", "?" or "#", or at white space;
// the user part is what comes before its last "@". The origin is written as it is shown: a
// user part longer than `userLimit` characters keeps its first and last characters around
// "…", and a host longer than `hostLimit` bytes keeps "…" and its last whole labels within
// that length, which hold the name its owner registered. Invalid UTF-8 is taken byte for byte.
std::optional<Parts> split(std::string_view line);

}  // namespace pindle::WebAddress
