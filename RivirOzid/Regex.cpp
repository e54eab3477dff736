/*
 * Runs ICU regular expressions over UTF-8 texts. The constructor compiles the pattern once; each
 * search then converts its text to UTF-16, makes its own matcher from that pattern and turns what
 * it found back into UTF-8. The matcher and its status live only as long as the call, so calls
 * share nothing but the unchanging pattern. An ICU failure during a search reads as no match, and
 * replaceAll then returns the text as it came.
 */
#include "RivirOzid/Regex.h"

#include <cstdio>
#include <cstdlib>

namespace pindle {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

Regex::Regex(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    pattern_.reset(icu::RegexPattern::compile(unicode(pattern), 0, parseError, status));
    // Past this check `pattern_` is never null, which is why the search methods use it without
    // looking.
    if (U_FAILURE(status) || !pattern_) {
        std::fprintf(stderr, "invalid constant regular expression: %.*s\n",
                     static_cast<int>(pattern.size()), pattern.data());
        std::abort();
    }
}

bool Regex::matchesWhole(std::string_view text) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `input` and does not copy it, so `input` has to be a named local that
    // outlives the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

bool Regex::contains(std::string_view text) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    // ICU reads "$" and "\" in a replacement as group references and escapes.
    icu::UnicodeString literal;
    const icu::UnicodeString raw = unicode(replacement);
    // With the replacement "a$1" this builds "a\$1", which ICU writes out as "a$1" instead of
    // inserting group 1.
    for (int32_t i = 0; i < raw.length(); ++i) {
        const char16_t unit = raw.charAt(i);
        if (unit == u'$' || unit == u'\\') literal.append(u'\\');
        literal.append(unit);
    }
    const icu::UnicodeString result = matcher->replaceAll(literal, status);
    if (U_FAILURE(status)) return std::string(text);
    return utf8(result);
}

std::optional<std::vector<std::optional<std::string>>> Regex::firstMatch(std::string_view text) const {
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    // groupCount leaves out the whole match, hence `<=`: a pattern with two groups gives three
    // entries.
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        const int32_t start = matcher->start(group, status);
        if (U_FAILURE(status)) return std::nullopt;
        // ICU reports -1 for a group that took no part. A group that matched empty text has a real
        // start and yields an empty string instead.
        if (start < 0) {
            groups.emplace_back();
            continue;
        }
        groups.emplace_back(utf8(matcher->group(group, status)));
        if (U_FAILURE(status)) return std::nullopt;
    }
    return groups;
}

}  // namespace pindle
