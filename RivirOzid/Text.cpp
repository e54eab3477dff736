/*
 * Cuts, splits, repairs and filters UTF-8 text, whether or not it is well formed. Two readers
 * serve the Unicode work: decode() turns one code point into a value through utf8proc, and
 * utf8SequenceAt() measures a sequence by its bytes and tells whether it is complete.
 * forEachCharacter() groups decoded code points into grapheme clusters and hands out views of them
 * for prefixes, counts and lines, while validation, repair and control filtering walk the spans.
 * Both readers advance by at least one byte, so malformed input cannot stall a loop. Functions
 * that return views borrow the caller's bytes, which must outlive the result.
 */
#include "RivirOzid/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <utf8proc.h>

namespace pindle::Text {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

// Decodes the code point at text[i] and returns its byte length; an invalid byte decodes as
// U+FFFD of length 1.
std::size_t decode(std::string_view text, std::size_t i, char32_t& codePoint) {
    utf8proc_int32_t value = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                         static_cast<utf8proc_ssize_t>(text.size() - i), &value);
    // utf8proc_iterate reports an error as a negative length; stepping one byte instead lets the
    // next call look for a valid start right after the bad byte.
    if (length <= 0) {
        codePoint = replacement;
        return 1;
    }
    codePoint = static_cast<char32_t>(value);
    return static_cast<std::size_t>(length);
}

// Calls `visit(view)` for each character in order until it returns false.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    std::size_t start = 0;
    std::size_t i = 0;
    char32_t previous = 0;
    utf8proc_int32_t state = 0;
    while (i < text.size()) {
        char32_t current = 0;
        const std::size_t length = decode(text, i, current);
        // The first code point has no predecessor to compare with, so it is exempt. `state`
        // carries what a pair alone cannot tell: four regional indicators in a row must split into
        // two flags.
        if (i > start &&
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(current), &state)) {
            if (!visit(text.substr(start, i - start))) return;
            start = i;
        }
        previous = current;
        i += length;
    }
    if (start < text.size()) visit(text.substr(start));
}

}  // namespace

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    std::size_t taken = 0;
    std::size_t end = 0;
    // The visitor takes a character before it compares, so without this exit a count of 0 would
    // still return the first one.
    if (count == 0) return {};
    forEachCharacter(utf8, [&](std::string_view character) {
        end = static_cast<std::size_t>(character.data() - utf8.data()) + character.size();
        return ++taken < count;
    });
    return std::string(utf8.substr(0, end));
}

bool isCombiningMark(char32_t codePoint) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(codePoint));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

std::string bounded(std::string_view utf8, Bound bound) {
    std::string out;
    out.reserve(std::min(utf8.size(), bound.bytes));
    std::size_t characters = 0;
    std::size_t whole = 0;  // bytes of `out` in whole characters
    std::size_t marks = 0;  // combining marks in a row
    bool cut = false;
    char32_t previous = 0;
    utf8proc_int32_t state = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t current = 0;
        const std::size_t length = decode(utf8, i, current);
        const std::string_view sequence = utf8.substr(i, length);
        i += length;
        marks = isCombiningMark(current) ? marks + 1 : 0;
        // Skipped marks leave `previous`, `state` and `out` untouched, so they use up none of the
        // bound.
        if (marks > marksInARow) continue;
        // Breaks are found between the code points kept, as they will be read.
        const bool starts = out.empty() || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                                             static_cast<utf8proc_int32_t>(current), &state);
        previous = current;
        if (starts) {
            whole = out.size();
            // The character over the limit is noticed at its first code point. With a limit of 2
            // and "abc", "c" finds both `characters` and `whole` at 2, so "ab" is returned.
            if (characters++ == bound.characters) {
                cut = true;
                break;
            }
        }
        // The byte limit may strike inside a character: "e" plus U+0301 (two bytes) with 2 bytes
        // allowed stops at the mark, and the resize back to `whole`, here 0, drops the "e" too.
        if (out.size() + length > bound.bytes) {
            cut = true;
            break;
        }
        out.append(sequence);
    }
    // Cut short, the text keeps only its whole characters; read to its end, all it kept.
    out.resize(cut ? whole : out.size());
    return out;
}

std::string_view prefixBytes(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit) return utf8;
    // A continuation byte just past the cut belongs to a code point the cut would split.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // For "aé" (61 C3 A9) and a limit of 2, utf8[2] is a continuation byte and utf8[1] is not, so
    // `end` moves to 1 and "a" remains.
    return utf8.substr(0, end);
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachCharacter(utf8, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string_view> characters(std::string_view utf8) {
    std::vector<std::string_view> result;
    forEachCharacter(utf8, [&](std::string_view character) {
        result.push_back(character);
        return true;
    });
    return result;
}

Utf8Span utf8SequenceAt(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // Leads C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they
    // end, like stray continuation bytes, as an incomplete span of 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t k = 1;
    while (k < length && i + k < bytes.size()) {
        const unsigned char next = byte(i + k);
        const bool ok = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!ok) break;
        ++k;
    }
    // `k` counts the bytes accepted: E2 82 followed by "A" gives {2, false}, and so does E2 82 at
    // the end of the text.
    return {k, k == length};
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Span span = utf8SequenceAt(bytes, i);
        if (!span.complete) return false;
        i += span.length;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // The longest valid start of a sequence that is not complete becomes one replacement.
        const Utf8Span span = utf8SequenceAt(bytes, i);
        if (span.complete)
            out.append(bytes.substr(i, span.length));
        else
            out += replacementUtf8;
        i += span.length;
    }
    return out;
}

std::optional<double> parseDecimal(std::string_view text) {
    // from_chars takes no leading "+" and no blanks, as a strict reader should.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The number must reach the end of the text, so "12 " is refused, and so is "1e5", as the
    // fixed format reads no exponent. from_chars accepts "inf" and "nan", hence the finite test.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string fixedDecimal(double value, int decimals) {
    // The largest double has 309 digits before the point; with a sign and the point that leaves
    // room for 201 decimals. A longer result makes to_chars fail, and the returned text is empty.
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string withoutControls(std::string_view bytes, char replacement) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Span span = utf8SequenceAt(bytes, i);
        const std::string_view sequence = bytes.substr(i, span.length);
        i += span.length;
        if (!span.complete) {
            out += replacement;
            continue;
        }
        // Controls are judged by code point, not by byte: 9B also ends the letter ś (C5 9B), which
        // must stay, while C2 9B is the control U+009B and is replaced.
        const char32_t c = firstCodePoint(sequence);
        // C0, DEL and C1 (which holds CSI, the start of most terminal commands), and the
        // bidirectional embeddings, overrides and isolates, which reorder what a terminal shows.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            out += replacement;
        else
            out.append(sequence);
    }
    return out;
}

std::string withoutControlsByLine(std::string_view bytes, char replacement) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t start = 0;;) {
        // A line feed byte never occurs inside a longer UTF-8 sequence, so cutting here splits no
        // character. No other break separates lines: the CR in "a\r\nb" is still replaced, giving
        // "a?\nb".
        const std::size_t end = bytes.find('\n', start);
        out += withoutControls(bytes.substr(start, end == std::string_view::npos ? end : end - start), replacement);
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

char32_t firstCodePoint(std::string_view utf8) {
    if (utf8.empty()) return 0;
    char32_t codePoint = 0;
    decode(utf8, 0, codePoint);
    return codePoint;
}

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Letters and symbols whose glyph is empty by design: the braille blank and the Hangul fillers
// (also default ignorable, but not in every table utf8proc was built from).
bool drawsBlank(char32_t c) {
    return c == 0x2800 || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
}

}  // namespace

bool drawsNothing(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Span span = utf8SequenceAt(utf8, i);
        // An invalid sequence counts as U+FFFD, which passes none of the tests below, so it ends
        // the search as something drawn.
        const char32_t c = span.complete ? firstCodePoint(utf8.substr(i, span.length)) : U'\uFFFD';
        i += span.length;
        if (!isWhitespace(c) && !drawsBlank(c) && !utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->ignorable)
            return false;
    }
    return true;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string_view> nonEmptyLines(std::string_view utf8) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    forEachCharacter(utf8, [&](std::string_view character) {
        // In "a\r\n\nb", CR LF is one character: "a" is pushed and `start` goes to 3, the next
        // line feed sits at `start` and adds nothing, and "b" is pushed after the loop.
        if (isLineBreak(firstCodePoint(character))) {
            const std::size_t at = static_cast<std::size_t>(character.data() - utf8.data());
            if (at > start) lines.push_back(utf8.substr(start, at - start));
            start = at + character.size();
        }
        return true;
    });
    if (start < utf8.size()) lines.push_back(utf8.substr(start));
    return lines;
}

std::vector<std::string> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // `<=` lets `start` equal the size after a trailing separator; find then fails, the last piece
    // is empty and `start` passes the end.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // The bytes of multibyte letters are 0x80 or above, so none falls in A to Z and UTF-8 stays
    // intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty `from` matches at every position, so the loop below would never run out of matches.
    if (from.empty()) return text;
    // Resuming after the inserted text matters to shellQuoted(), whose replacement itself holds
    // single quotes. A match formed across the join by a removal is not taken: "aabb" without "ab"
    // leaves "ab".
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string shellQuoted(std::string_view text) {
    // Nothing can be escaped inside single quotes, so each one closes the quoting, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one argument.
    return "'" + replaceAll(std::string(text), "'", "'\\''") + "'";
}

}  // namespace pindle::Text
