#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>

namespace pindle {

// A regular expression in ICU syntax, compiled once with default options (no multi-line mode,
// so "$" matches only at the end of the text or before a final line break). Immutable after
// construction, so one instance may be shared by any number of threads. Texts are UTF-8;
// invalid bytes read as U+FFFD.
class Regex {
public:
    // The pattern is a constant of the program: a pattern that does not compile stops it.
    explicit Regex(std::string_view pattern);

    // The whole text is one match (no trailing text left over, not even a line break).
    bool matchesWhole(std::string_view text) const;
    bool contains(std::string_view text) const;
    // Every match replaced by `replacement`, taken literally.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // The capture groups of the first match (index 0 is the whole match); a group that took
    // no part in the match is absent. No match gives nothing.
    std::optional<std::vector<std::optional<std::string>>> firstMatch(std::string_view text) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace pindle
