#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindle {

// One release as the maker's version feed describes it. Only `yapi` is ever compared with the
// running build; `surum` is what the user reads.
struct Release {
    std::string surum;                // "1.4" or "1.4.2"
    std::int64_t yapi = 0;            // build number, 1 … 999,999
    std::vector<std::string> notlar;  // at most five notes of at most 160 characters

    bool operator==(const Release&) const = default;
};

namespace ReleaseFeed {

// The most a feed document may weigh; anything this size or larger is refused unread.
inline constexpr std::size_t maxBytes = 20000;
inline constexpr std::int64_t minBuild = 1;
inline constexpr std::int64_t maxBuild = 999999;
inline constexpr std::size_t maxNotes = 5;
inline constexpr std::size_t maxNoteCharacters = 160;

// The release a feed document describes, or nothing when it is too large, not a JSON object
// with a text "surum", an integer "yapi" and a list of texts "notlar", when the build lies
// outside 1 … 999,999, or when the version is not two or three dot-separated decimal numbers
// (the whole text, nothing before or after). The notes are the first five, each without its
// line breaks and cut to 160 characters, the ones left empty dropped.
std::optional<Release> validate(std::string_view body);

// A build number written as a whole signed decimal integer ("42", "+42", "-3"), within 64 bits;
// nothing for anything else ("", "1.2", "42a").
std::optional<std::int64_t> buildNumber(std::string_view text);

}  // namespace ReleaseFeed

}  // namespace pindle
