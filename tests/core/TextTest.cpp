/*
 * Pins down how the Text functions count, cut, repair, classify and split UTF-8 text, down to
 * malformed bytes. Table rows feed an input to a function and compare the result with a literal,
 * and a name, limit or input streamed into the assertion tells which row failed. Two units of
 * cutting run through the tests: prefixBytes ends between code points, while prefixCharacters and
 * bounded end between whole characters as a reader sees them. The tests share only a constant and
 * a stateless helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RivirOzid/Text.h"

using namespace pindle;

namespace {

// U+FFFD in UTF-8, three bytes long, so a repaired text can be longer than its input: the two
// bytes C0 AF become six.
const std::string fffd = "\xEF\xBF\xBD";

}  // namespace

// A count is of what a reader sees, not of bytes or code points. "a\r\nb" gives 3 because CR LF
// joins, while the reversed pair "\n\r" stays two. Four regional indicators pair up from the left
// into two flags, and the family's three people and two joiners make one character, so with "!"
// the count is 2. A malformed byte is never merged with its neighbour: "a\xff\xfe" gives 3.
TEST(TextTest, CountsExtendedGraphemeClusters) {
    const struct {
        const char* name;
        std::string text;
        std::size_t count;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"combining accent joins its base", "e\u0301a", 2},
        {"CR LF is one character", "a\r\nb", 3},
        {"LF CR is two", "\n\r", 2},
        {"lone CR is a character of its own", "\rx", 2},
        {"family emoji with joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", 2},
        {"two flags", "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA", 2},
        {"emoji with skin tone", "\U0001F44D\U0001F3FD", 1},
        {"Hangul jamo syllable", "\u1100\u1161\u11A8", 1},
        {"Turkish letters", "İşçi", 4},
        {"invalid bytes count one each", "a\xff\xfe", 3},
    };
    // Both functions run on every row because they must agree: code that counts with one and
    // indexes into the other relies on it.
    for (const auto& c : cases) {
        EXPECT_EQ(Text::characterCount(c.text), c.count) << c.name;
        EXPECT_EQ(Text::characters(c.text).size(), c.count) << c.name;
    }
    // Sizes alone would not show where the boundaries lie, so the pieces themselves are compared.
    // They are views, so the text behind them has to outlive them; here it is a literal.
    EXPECT_EQ(Text::characters("ae\u0301\r\n"),
              (std::vector<std::string_view>{"a", "e\u0301", "\r\n"}));
}

TEST(TextTest, PrefixKeepsWholeCharacters) {
    const std::string flags = "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA";
    EXPECT_EQ(Text::prefixCharacters("ae\u0301b", 2), "ae\u0301");
    EXPECT_EQ(Text::prefixCharacters(flags, 1), "\U0001F1F9\U0001F1F7");
    EXPECT_EQ(Text::prefixCharacters("x\r\ny", 2), "x\r\n");
    EXPECT_EQ(Text::prefixCharacters("abc", 0), "");
    EXPECT_EQ(Text::prefixCharacters("abc", 3), "abc");
    EXPECT_EQ(Text::prefixCharacters("abc", 100), "abc");
    EXPECT_EQ(Text::prefixCharacters("", 5), "");
}

// The code points of the text end at bytes 1, 3, 6 and 10, and a limit between two ends falls back
// to the lower one. Limit 5 lies inside the arrow (bytes 4 to 6) and gives 3 bytes; limit 9 lacks
// the emoji's last byte and gives 6.
TEST(TextTest, ByteCutsFallBetweenCodePoints) {
    // "aş→😀": one byte, two, three and four.
    const std::string text = "a\u015F\u2192\U0001F600";
    const struct {
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {0, ""},          {1, "a"},
        {2, "a"},         {3, "a\u015F"},
        {4, "a\u015F"},   {5, "a\u015F"},
        {6, "a\u015F\u2192"}, {9, "a\u015F\u2192"},
        {10, text},       {100, text},
    };
    for (const auto& c : cases) {
        const std::string_view cut = Text::prefixBytes(text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.limit;
        // Holds because the input is well formed: a cut that split a sequence would leave an
        // incomplete one at the end.
        EXPECT_TRUE(Text::isValidUtf8(cut)) << c.limit;
    }
    EXPECT_EQ(Text::prefixBytes("", 4), "");
}

// Takes a view so that literals and strings both fit; zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Outside text keeps whole characters within both bounds, and no character of it holds more
// than thirty combining marks in a row, however many the writer stacked.
TEST(TextTest, BoundedTextKeepsWholeCharactersWithinCharactersAndBytes) {
    const std::string acute = "\u0301";  // class 230
    // Four people of 4 bytes and three joiners of 3 bytes. After "ab" it needs 27 bytes, which is
    // why the rows below try 26 and 27.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes
    const std::string flags = "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA";                       // 2 × 8 bytes
    // 60 bytes, so a letter with its full run takes 61. Under 62 bytes "a", its run and "b" just
    // fit and "c" does not. Under 61 bytes "xa" with its run would need 62, so "a" goes together
    // with its marks and only "x" is left.
    const std::string thirty = repeated(acute, 30);
    const struct {
        const char* name;
        std::string text;
        // Characters come first, then bytes, and the tighter one decides: {4, 16} cuts "abcdef" to
        // four letters, {100, 3} to three. Swapping the two would still compile.
        Text::Bound bound;
        std::string expected;
    } cases[] = {
        {"within both bounds", "kısa değil ama sığar", {100, 400}, "kısa değil ama sığar"},
        {"ASCII past its characters", "abcdef", {4, 16}, "abcd"},
        {"ASCII past its bytes", "abcdef", {100, 3}, "abc"},
        {"nothing kept", "abc", {0, 100}, ""},
        {"no room for a byte", "abc", {3, 0}, ""},
        {"Turkish by characters", "İğdır'da ılık şubat", {5, 400}, "İğdır"},
        // "ş" would straddle the ninth byte: the cut ends before it.
        {"Turkish by bytes", "İğdırşş", {100, 9}, "İğdır"},
        {"a family is one character", family + family + "!", {2, 400}, family + family},
        {"a family is never cut by bytes", "ab" + family, {100, 26}, "ab"},
        {"a family that fits whole", "ab" + family, {100, 27}, "ab" + family},
        {"a flag is one character", flags, {1, 400}, "\U0001F1F9\U0001F1F7"},
        {"a flag is never halved", flags, {2, 12}, "\U0001F1F9\U0001F1F7"},
        {"CR LF stays whole", "x\r\ny", {2, 2}, "x"},
        {"a letter keeps its mark at the character cut", "abe" + acute + "f", {3, 100}, "abe" + acute},
        {"a letter is left out when its mark does not fit", "abe" + acute + "f", {100, 4}, "ab"},
        {"thirty marks in a row are kept", "a" + thirty + "b", {100, 400}, "a" + thirty + "b"},
        {"31,000 marks after a letter keep thirty", "a" + repeated(acute, 31'000), {8'000, 32'000}, "a" + thirty},
        {"the run ends at the next letter", "a" + repeated(acute, 40) + "b" + repeated(acute, 40) + "c",
         {100, 400}, "a" + thirty + "b" + thirty + "c"},
        {"marks of class 0 count too", "\u0915" + repeated("\u0941", 31), {100, 400}, "\u0915" + repeated("\u0941", 30)},
        {"a grapheme joiner does not end the run", "a" + repeated(acute + "\u034F", 20), {100, 400},
         "a" + repeated(acute + "\u034F", 15)},
        {"marks past thirty are not counted against the bytes", "a" + repeated(acute, 500) + "bc", {100, 62},
         "a" + thirty + "b"},
        {"a run cut at the character cut", "xa" + repeated(acute, 50) + "yz", {2, 400}, "xa" + thirty},
        {"marks at the byte cut go with their letter", "xa" + repeated(acute, 50) + "yz", {100, 61}, "x"},
        {"invalid bytes are one character each", "a\xff\xfe" "b", {3, 100}, "a\xff\xfe"},
        {"invalid bytes are kept as they are", "\xc5" "a\xff", {100, 100}, "\xc5" "a\xff"},
        {"a byte cut after invalid bytes ends between code points", "\xff\u015F\u015F", {100, 4}, "\xff\u015F"},
        {"a mark after an invalid byte joins no run", "\xff" + repeated(acute, 31), {100, 400},
         "\xff" + thirty},
    };
    for (const auto& c : cases) {
        const std::string cut = Text::bounded(c.text, c.bound);
        EXPECT_EQ(cut, c.expected) << c.name;
        // Checked apart from the expected text, so a row whose expectation itself breaks its bound
        // fails too.
        EXPECT_LE(cut.size(), c.bound.bytes) << c.name;
        EXPECT_LE(Text::characterCount(cut), c.bound.characters) << c.name;
        // What is kept is within the bound already: a second cut changes nothing.
        EXPECT_EQ(Text::bounded(cut, c.bound), cut) << c.name;
    }
}

// Four bytes a character: text of single code points is cut where its characters alone cut it.
TEST(TextTest, BoundedTextOfSingleCodePointsIsCutByItsCharactersAlone) {
    // The lengths place the limits on both sides of the end. The first text has 25 × 700 = 17,500
    // characters and is cut at all three limits; the emoji and the kanji and kana texts (9,000 and
    // 12,000) are cut at 80 and 8,000 but whole at 16,000; the accented one (5,000) is cut only at
    // 80.
    const std::string texts[] = {
        repeated("Kuş sayımı: ılık, İğdır. ", 700),
        repeated("\U0001F600", 9'000),
        repeated("漢字かな", 3'000),
        repeated("a\u0301", 5'000),
    };
    for (const std::string& text : texts)
        for (const std::size_t characters : {80u, 8'000u, 16'000u}) {
            // No code point takes more than four bytes in UTF-8, so the byte limit cannot bite
            // first. The emoji text is the tightest case: 80 of them fill exactly 320 bytes. The
            // accented letter, though two code points, takes only three bytes.
            EXPECT_EQ(Text::bounded(text, {characters, 4 * characters}), Text::prefixCharacters(text, characters))
                << text.substr(0, 12) << " " << characters;
        }
}

// Marks of every class and kind count, variation selectors among them; the other pieces of an
// emoji sequence (joiners, tags, skin tones) do not, so no emoji is cut by the marks' rule.
TEST(TextTest, CombiningMarksAreEveryMarkAndNothingElse) {
    // Covers nonspacing, spacing and enclosing marks. Going by combining class instead would miss
    // those of class 0, such as U+0941 and U+034F.
    for (const char32_t mark : {U'\u0301', U'\u0941', U'\u034F', U'\u093E', U'\u20DD', U'\uFE0F', U'\U0001D165'})
        EXPECT_TRUE(Text::isCombiningMark(mark)) << static_cast<unsigned>(mark);
    // U+00E9 has its accent built in and is a letter. U+FFFD is what firstCodePoint reads from a
    // malformed byte, so such a byte does not count as a mark either.
    for (const char32_t other : {U'a', U'\u00E9', U'\u1100', U'\uFFFD', U'\u200D', U'\U000E0067', U'\U0001F3FD',
                                 U'\U0001F600'})
        EXPECT_FALSE(Text::isCombiningMark(other)) << static_cast<unsigned>(other);
    // A subdivision flag: a black flag, five tags and their cancel tag.
    const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    // Both flags together take 56 bytes, far below 400, so the limit of one character alone makes
    // the cut, and it must keep all seven code points of the first flag.
    EXPECT_EQ(Text::bounded(england + england, {1, 400}), england);
}

// A sequence that starts correctly and is then cut short is replaced as one unit: E2 82 becomes
// one replacement. Where the second byte can never follow the lead, the lead stands alone and each
// later byte is replaced by itself, so E0 80 AF gives three and F4 90 80 80 gives four. A valid
// sequence right after a broken one must survive, as the euro sign does.
TEST(TextTest, RepairsEachIllFormedSubsequenceWithOneReplacement) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"valid text unchanged", "aé→😀", "aé→😀"},
        {"three-byte sequence cut at the end", "ab\xE2\x82", "ab" + fffd},
        {"four-byte sequence cut at the end", "\xF0\x9F\x98", fffd},
        {"cut sequence followed by ASCII", "\xE2\x82" "A", fffd + "A"},
        {"lone lead byte at the end", "x\xC3", "x" + fffd},
        {"lone continuation bytes", "\x80\xBF", fffd + fffd},
        {"overlong two-byte form", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"bytes never used", "\xFF\xFE", fffd + fffd},
        {"cut sequence then a full one", "\xE2\x82\xE2\x82\xAC", fffd + "€"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::repairUtf8(c.bytes), c.expected) << c.name;
}

// Each control becomes one "?" per code point, not per byte: U+009B takes two bytes and leaves one
// mark. Some literals are split, as in "\x07" "b", because a hex escape takes in every hex digit
// that follows and would swallow the "b".
TEST(TextTest, ControlCharactersNeverReachATerminal) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ünïcode ✓", "plain ünïcode ✓"},
        {"a\x1b]0;title\x07" "b", "a?]0;title?b"},
        {"tab\tnew\nline\x7f", "tab?new?line?"},
        // C1 as characters: CSI (U+009B) and NEL (U+0085), and the last one, U+009F.
        {"x\xc2\x9b""31my\xc2\x85z\xc2\x9f", "x?31my?z?"},
        // Just outside the ranges: "~" (U+007E) and U+00A0.
        {"~\xc2\xa0", "~\xc2\xa0"},
        // Bidirectional controls: LRE, RLO (U+202E), PDF, LRI, RLI, FSI and PDI (U+2069);
        // their neighbours U+2029, U+202F, U+2065 and U+206A stay.
        {"a\u202a" "b\u202e" "c\u202c" "d\u2066" "e\u2067" "f\u2068" "g\u2069" "h",
         "a?b?c?d?e?f?g?h"},
        {"\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a"},
        // The bidirectional marks: ALM (U+061C), LRM and RLM; their neighbours U+061B and
        // U+200D (the joiner emoji need) stay.
        {"a\u061c" "b\u200e" "c\u200f" "d\u061b\u200d", "a?b?c?d\u061b\u200d"},
        // Bytes that are not UTF-8 (a lone C1 byte among them).
        {"a\x9b" "b\xff", "a?b?"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::withoutControls(c.in), c.out) << c.in;
    // Line by line, the line feeds stay and nothing else does.
    EXPECT_EQ(Text::withoutControlsByLine("a\x1b[31m\n\nb\u202e\r\n"), "a?[31m\n\nb??\n");
    // Empty input must not gain a line feed.
    EXPECT_EQ(Text::withoutControlsByLine(""), "");
}

TEST(TextTest, ClassifiesWhitespaceAndLineBreaks) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F',
                       U'\u3000'})
        EXPECT_TRUE(Text::isWhitespace(c)) << static_cast<unsigned>(c);
    // Zero-width characters are not whitespace here, although drawsNothing counts U+200B and
    // U+FEFF as blank; the two tests are not interchangeable.
    for (char32_t c : {U'a', U'\u200B', U'\u200D', U'\uFEFF', U'\u0008', U'\u180E', U'<'})
        EXPECT_FALSE(Text::isWhitespace(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'})
        EXPECT_TRUE(Text::isLineBreak(c)) << static_cast<unsigned>(c);
    // U+2027 and U+202A sit directly beside the separators U+2028 and U+2029 and catch a range
    // that is off by one.
    for (char32_t c : {U'\t', U' ', U'\u00A0', U'\u0009', U'\u2027', U'\u202A'})
        EXPECT_FALSE(Text::isLineBreak(c)) << static_cast<unsigned>(c);
    EXPECT_EQ(Text::firstCodePoint("é!"), U'é');
    // The result equals that of a real U+FFFD in the text, so it does not prove that the bytes
    // were malformed.
    EXPECT_EQ(Text::firstCodePoint("\xFF"), U'\uFFFD');
    // Empty text reads as U+0000, just as text starting with a NUL would; a caller that must tell
    // them apart has to check for emptiness first.
    EXPECT_EQ(Text::firstCodePoint(""), U'\0');
}

TEST(TextTest, TellsTextThatDrawsNothing) {
    // Every character has to be blank, and empty text passes because it holds none that draws.
    for (std::string_view blank : {"", " \t\u00A0\u3000", "\u200B", "\u200C\u200D", "\uFEFF",
                                   "\u2066\u2069\u2068\u2067", "\u200E\u200F\u061C", "\u202A\u202E\u202C",
                                   "\u00AD\u2060\u034F\uFE0F", "\u3164\u115F", "\U000E0041",
                                   // Glyphs that are blank by design.
                                   "\u2800", "\u2800 \u2800", "\uFFA0\u1160", "\u200B\u2800"})
        EXPECT_TRUE(Text::drawsNothing(blank)) << blank;
    // One character that draws is enough, wherever it stands. A lone accent, a malformed byte and
    // the control U+0001 count as drawn, so text made of them is not taken for empty.
    for (std::string_view drawn : {"a", "\u200Ba", "ka\u200Byıt", "\u0301", "\xFF", "\u200B\x01", "\u2800\u2801", "\u00A0."})
        EXPECT_FALSE(Text::drawsNothing(drawn)) << drawn;
}

TEST(TextTest, SplitsNonEmptyLines) {
    using Lines = std::vector<std::string_view>;
    // CR LF yields no empty line between its two halves, since empty lines are dropped anyway.
    EXPECT_EQ(Text::nonEmptyLines("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(Text::nonEmptyLines("a\rb\n\rc"), (Lines{"a", "b", "c"}));
    // Only line breaks are removed: the leading spaces of "  x" stay, and a tab does not split. A
    // caller that wants trimmed lines must trim them itself.
    EXPECT_EQ(Text::nonEmptyLines("\n\n  x\u2028y\u0085z\v\fw\r"),
              (Lines{"  x", "y", "z", "w"}));
    EXPECT_EQ(Text::nonEmptyLines("\r\n\r\n\n"), Lines{});
    EXPECT_EQ(Text::nonEmptyLines(""), Lines{});
    EXPECT_EQ(Text::nonEmptyLines("tab\there"), Lines{"tab\there"});
    // A line break followed by a combining mark still breaks: the mark starts the next line.
    EXPECT_EQ(Text::nonEmptyLines("a\n\u0301b"), (Lines{"a", "\u0301b"}));
}

TEST(TextTest, SmallTextTools) {
    // Only A to Z change; the "İ" keeps its bytes, so the length stays the same and no locale
    // plays a part.
    EXPECT_EQ(Text::asciiLower("Not Logged In · İ"), "not logged in · İ");
    const struct {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } replacements[] = {
        {"Claude and GPT and", " and", " ve", "Claude ve GPT ve"},
        {"aaa", "a", "aa", "aaaaaa"},  // what was put in is not looked at again
        {"abc", "", "x", "abc"},
        {"a\nb\n", "\n", " \u23CE ", "a \u23CE b \u23CE "},
    };
    // The search goes on after the inserted text, so "a" to "aa" ends with six letters instead of
    // growing forever. An empty search string leaves the text unchanged.
    for (const auto& row : replacements) EXPECT_EQ(Text::replaceAll(row.text, row.from, row.to), row.result) << row.text;
    // Leading, doubled and trailing separators produce no empty pieces, so positions in the result
    // do not match field numbers in the input. The pieces are strings of their own, unlike the
    // views from nonEmptyLines.
    EXPECT_EQ(Text::nonEmptyPieces("::a::b:", ':'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Text::nonEmptyPieces("", ':'), std::vector<std::string>{});
    EXPECT_EQ(Text::nonEmptyPieces("one", '\n'), std::vector<std::string>{"one"});
}
