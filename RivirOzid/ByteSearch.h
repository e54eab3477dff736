#pragma once
#include <cstddef>
#include <string_view>

namespace pindle::ByteSearch {

// Where `needle` first occurs in `haystack`, or std::string_view::npos; an empty needle is
// found at 0. Made for scanning megabytes for a short needle that is rarely there: it tests
// two of the needle's bytes across a whole vector register of positions at once and compares
// the rest only where both match.
std::size_t find(std::string_view haystack, std::string_view needle);

}  // namespace pindle::ByteSearch
