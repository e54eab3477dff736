#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text helpers. A "character" is a user-perceived character (an extended grapheme cluster).
namespace pindle::Text {

// The first `count` characters of UTF-8 text.
std::string prefixCharacters(std::string_view utf8, std::size_t count);
std::size_t characterCount(std::string_view utf8);
// Decodes bytes as UTF-8, replacing each invalid or cut-off sequence with U+FFFD.
std::string repairUtf8(std::string_view bytes);

}  // namespace pindle::Text
