// Outside text as the panel shows it: bidirectional controls and escapes can neither reorder
// nor hide anything, in code (marked) or in names and messages (dropped, isolated).
#include <gtest/gtest.h>

#include <string>

#include "RivirOzid/ShownText.h"
#include "RivirOzid/Text.h"

namespace pindle {
namespace {

const std::string fsi = "\u2068";
const std::string pdi = "\u2069";

TEST(ShownTextTest, CodeMarksEveryControlVisibly) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Bash\u202ehsaB", "Bash\u27EAU+202E\u27EBhsaB"},
        {"rm -rf /\u202e# sil degil", "rm -rf /\u27EAU+202E\u27EB# sil degil"},
        {"a\u061c" "b\u200e" "c\u200f" "d", "a\u27EAU+061C\u27EB" "b\u27EAU+200E\u27EB" "c\u27EAU+200F\u27EB" "d"},
        {"\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069",
         "\u27EAU+202A\u27EB\u27EAU+202B\u27EB\u27EAU+202C\u27EB\u27EAU+202D\u27EB"
         "\u27EAU+2066\u27EB\u27EAU+2067\u27EB\u27EAU+2068\u27EB\u27EAU+2069\u27EB"},
        // Neighbours of the controls stay: U+061B, the joiner emoji need, U+202F, U+2065, U+206A.
        {"\u061b\u200d\u202f\u2065\u206a", "\u061b\u200d\u202f\u2065\u206a"},
        // Escapes: an OSC link and a colour, its ESC and BEL shown, never sent to layout.
        {"a\x1b]8;;http://x\x07" "b\x1b[31mc", "a\u27EAESC\u27EB]8;;http://x\u27EAU+0007\u27EBb\u27EAESC\u27EB[31mc"},
        // C1 CSI and NEL, and the line and paragraph separators.
        {"x\xc2\x9b" "1m\xc2\x85y\u2028z\u2029", "x\u27EAU+009B\u27EB" "1m\u27EAU+0085\u27EBy\u27EAU+2028\u27EBz\u27EAU+2029\u27EB"},
        // Tab and line feed stay, CR LF is a line feed, a lone CR and DEL are marked.
        {"a\tb\r\nc\rd\x7f" "e\r", "a\tb\nc\u27EAU+000D\u27EBd\u27EAU+007F\u27EBe\u27EAU+000D\u27EB"},
        {std::string("n\0l", 3), "n\u27EAU+0000\u27EBl"},
        {"bad\xff", "bad\ufffd"},
        {"düz metin ✓ عربي", "düz metin ✓ عربي"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText::code(c.in), c.out) << c.in;
}

TEST(ShownTextTest, NamesDropBidiControlsAndIsolateRightToLeftText) {
    const struct {
        std::string in;
        std::string plain;
        std::string isolated;
    } cases[] = {
        // Stray controls go; Latin text needs no isolate to keep its neighbours in place.
        {"Bash\u202ehsaB", "BashhsaB", "BashhsaB"},
        {"proj\u202egpj.exe", "projgpj.exe", "projgpj.exe"},
        {"a\u2067b\u2069\u200fc\u061c", "abc", "abc"},
        {"başlık", "başlık", "başlık"},
        {"", "", ""},
        // Right-to-left letters and Arabic digits are set in a first-strong isolate.
        {"\u05e9\u05dc\u05d5\u05dd 1", "\u05e9\u05dc\u05d5\u05dd 1", fsi + "\u05e9\u05dc\u05d5\u05dd 1" + pdi},
        {"v\u0661", "v\u0661", fsi + "v\u0661" + pdi},
        {"\u202e\u0627\u202c", "\u0627", fsi + "\u0627" + pdi},
        // Escapes and other controls are marked as in code; tab and line feed stay.
        {"ok\x1b]0;x\x07\tson\n", "ok\u27EAESC\u27EB]0;x\u27EAU+0007\u27EB\tson\n", "ok\u27EAESC\u27EB]0;x\u27EAU+0007\u27EB\tson\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText::plain(c.in), c.plain) << c.in;
        EXPECT_EQ(ShownText::isolated(c.in), c.isolated) << c.in;
    }
}

// Whatever the code point, nothing that layout would act on comes out: no control but tab
// and line feed, no bidirectional control, no line or paragraph separator.
TEST(ShownTextTest, NothingThatMovesTextGetsThrough) {
    auto reachesLayout = [](char32_t c) {
        return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
               ShownText::isBidiControl(c);
    };
    for (char32_t c = 0; c < 0x3000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        if (c < 0x80) {
            one = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            one = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            one = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))};
        }
        for (const std::string& out : {ShownText::code(one), ShownText::plain(one)}) {
            for (const std::string_view ch : Text::characters(out))
                for (std::size_t i = 0; i < ch.size();) {
                    const Text::Utf8Span span = Text::utf8SequenceAt(ch, i);
                    EXPECT_FALSE(reachesLayout(Text::firstCodePoint(ch.substr(i, span.length))))
                        << "U+" << std::hex << static_cast<unsigned>(c);
                    i += span.length;
                }
        }
        // Only what is dropped makes the text shorter; everything else shows.
        EXPECT_EQ(ShownText::plain(one).empty(), ShownText::isBidiControl(c)) << std::hex << static_cast<unsigned>(c);
        EXPECT_FALSE(ShownText::code(one).empty()) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(ShownTextTest, RunsOfBlankLinesCollapseToOne) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"ls" + std::string(60, '\n') + "rm -rf ~/IMPORTANT", "ls\n\nrm -rf ~/IMPORTANT"},
        {"a\n \t\n\n  \nb", "a\n\nb"},
        {"a\n\u3000\n\u00a0\nb", "a\n\nb"},
        {"a\nb\n", "a\nb\n"},
        {"a\n\nb\n\nc", "a\n\nb\n\nc"},
        {"\n\n\na", "\na"},
        {"a\n\n\n", "a\n"},
        {"  x\n    y", "  x\n    y"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText::collapsedBlankLines(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pindle
