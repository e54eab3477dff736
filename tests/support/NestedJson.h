#pragma once
#include <cstddef>
#include <string>

#include "RivirOzid/BoundedJson.h"

namespace pindle::test {

// An array `depth` levels deep.
inline std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// An object line with one more member, an array nested so that the whole line reaches `depth`
// levels: a reader of outside input takes a line of BoundedJson::inputDepth and refuses one more.
inline std::string withNestedMember(std::string object, int depth) {
    object.pop_back();
    return object + R"(,"deep":)" + nestedArrays(depth - 1) + "}";
}

inline constexpr int deepestAccepted = BoundedJson::inputDepth;
inline constexpr int shallowestRefused = BoundedJson::inputDepth + 1;

}  // namespace pindle::test
