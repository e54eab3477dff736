#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers. A "character" is a user-perceived character (an extended grapheme cluster).
// Invalid UTF-8 never stops them: each invalid byte reads as one U+FFFD.
namespace pindle::Text {

// The first `count` characters of UTF-8 text.
std::string prefixCharacters(std::string_view utf8, std::size_t count);

// How much of a text from outside is kept: at most so many characters and so many bytes.
struct Bound {
    std::size_t characters;
    std::size_t bytes;
};
// Combining marks kept in a row: the limit of Unicode's stream-safe text format. Real writing
// stacks a few; a longer run is one character that any number of bytes can fill, and laying
// out a long run costs time that grows faster than the run.
inline constexpr std::size_t marksInARow = 30;
// A combining mark: general category Mn, Mc or Me. Every code point of a non-zero canonical
// combining class is one, and so are the marks of class 0 (a Devanagari vowel sign, the
// grapheme joiner U+034F), which stack as costly as the others.
bool isCombiningMark(char32_t codePoint);
// Outside text within `bound`: each run of combining marks cut to its first marksInARow (the
// rest of the run dropped, nothing put in its place), then the longest start of what is left
// that holds at most `bound.characters` whole characters in at most `bound.bytes` bytes. A
// character is never cut: one that does not fit whole is left out with all that follows it.
// Invalid bytes are kept as they are, each one character. The work is one pass over the text
// as far as the cut.
std::string bounded(std::string_view utf8, Bound bound);
// The longest start of UTF-8 text of at most `limit` bytes that ends between two code points:
// valid text stays valid.
std::string_view prefixBytes(std::string_view utf8, std::size_t limit);
std::size_t characterCount(std::string_view utf8);
// The characters of UTF-8 text, in order, as views into it.
std::vector<std::string_view> characters(std::string_view utf8);
// The longest valid start of the UTF-8 sequence at bytes[i] (at least one byte), and whether it
// is a whole character. `i` must be inside `bytes`.
struct Utf8Span {
    std::size_t length;
    bool complete;
};
Utf8Span utf8SequenceAt(std::string_view bytes, std::size_t i);
// Whether the bytes are UTF-8 throughout, with no invalid or cut-off sequence.
bool isValidUtf8(std::string_view bytes);
// Decodes bytes as UTF-8, replacing each invalid or cut-off sequence with U+FFFD (one per
// maximal ill-formed subsequence, as lenient decoders do).
std::string repairUtf8(std::string_view bytes);

// A decimal number of a file or a tool's output ("12", "12.5", "-0.25"), read the same under
// every locale: the point is the only decimal separator. Nothing when the whole text is not
// one number or its value is out of range or not finite.
std::optional<double> parseDecimal(std::string_view text);
// The number with `decimals` digits after a point, whatever the locale: "3.2".
std::string fixedDecimal(double value, int decimals);

// The text with every control character (C0, DEL and C1: U+0000 to U+001F, U+007F to U+009F),
// every bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and every byte that is not UTF-8 replaced by `replacement`, fit for a terminal or log line.
// Line feeds are replaced too: for text of many lines, see withoutControlsByLine().
std::string withoutControls(std::string_view bytes, char replacement = '?');
// The same for each line of the text, its line feeds kept.
std::string withoutControlsByLine(std::string_view bytes, char replacement = '?');

// The first code point of UTF-8 text; U+FFFD when it does not start with a valid sequence,
// U+0000 for empty text.
char32_t firstCodePoint(std::string_view utf8);
// Unicode White_Space, line breaks included.
bool isWhitespace(char32_t codePoint);
// Whether the text, shown, draws nothing: it is empty or holds only white space and default
// ignorable code points (zero-width spaces and joiners, bidirectional marks and isolates, the
// byte-order mark, soft hyphens, variation selectors) and characters whose glyph is blank (the
// braille blank U+2800, the Hangul fillers). A combining mark draws; so does an invalid byte,
// shown as U+FFFD. Stops at the first code point that draws.
bool drawsNothing(std::string_view utf8);
// U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t codePoint);
// The pieces of the text between separators, empty ones left out.
std::vector<std::string> nonEmptyPieces(std::string_view text, char separator);
// ASCII letters lowered, every other byte as it is: for matching the tools' English words.
std::string asciiLower(std::string_view text);
// Every occurrence of `from` (not empty) replaced by `to`, left to right, never rescanning what
// was put in.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
// Quoted for a POSIX shell: in single quotes, each single quote written as '\''.
std::string shellQuoted(std::string_view text);

// The lines of the text, split at every character whose first code point is a line break
// (CR LF is one character and one break), empty lines left out.
std::vector<std::string_view> nonEmptyLines(std::string_view utf8);

}  // namespace pindle::Text
