#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pindle {

// Half-open range of byte offsets into a text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const ByteRange&) const = default;
};

// One JSON value of a text, located by its bytes, so a file can be edited by cutting and
// inserting bytes while everything else stays exactly as it was written.
struct JSONNode {
    // From the value's first byte to just after its last (brackets, braces and quotes included).
    ByteRange range;
    // An object's members in text order: decoded key and value.
    std::vector<std::pair<std::string, JSONNode>> members;
    // An array's elements in text order.
    std::vector<JSONNode> elements;

    // Declared here and defaulted in the source: clang cannot instantiate the member pair
    // while it checks the implicit constructor of a type still being defined.
    JSONNode();

    // Builds the tree over a text the JSON parser has already accepted; it checks no syntax,
    // but never reads outside the text whatever it is given.
    static JSONNode scan(std::string_view text);

    // The value of the first member with this key, in text order.
    const JSONNode* member(std::string_view key) const;

    bool operator==(const JSONNode&) const = default;
};

}  // namespace pindle
