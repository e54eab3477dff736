/*
 * Checks the limits log at two levels: text functions against fixed strings, then real files in
 * temporary folders. The masking is also held against a regular expression that describes the same
 * addresses, over chosen, random and very long input. The file tests expect the same line shape on
 * disk and add folder creation, permission bits and rotation. One fixed instant serves the cases,
 * so that each expected line can be written out as a constant.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <random>

#include "RivirOzid/LimitsLog.h"
#include "RivirOzid/Regex.h"
#include "support/TempDir.h"

using namespace pindle;

namespace {

// 2026-05-01T10:20:30Z, with a fraction that is not shown.
const Date when{799323630.75};

}  // namespace

// A newline inside the message becomes the return sign with a space on either side, and the line's
// own newline comes last, so one entry stays on one line. The other control characters here, "\r"
// and the escape byte among them, become one "?" each, and so does a bidirectional control,
// although it takes three bytes in UTF-8.
TEST(LimitsLogTest, LineFormat) {
    const struct {
        const char* message;
        const char* line;
    } cases[] = {
        {"ok via cli in 2.1s: session=42.0 weekly=7.0",
         "2026-05-01T10:20:30Z claude ok via cli in 2.1s: session=42.0 weekly=7.0\n"},
        {"signed in as ada.lovelace+work@example.co.uk and bob@x",
         "2026-05-01T10:20:30Z claude signed in as <e-posta> and <e-posta>\n"},
        {"first\nsecond\n", "2026-05-01T10:20:30Z claude first \u23CE second \u23CE \n"},
        {"no at sign @ here", "2026-05-01T10:20:30Z claude no at sign @ here\n"},
        // A tool's colours, window titles and bidirectional controls stay out of the file.
        {"\x1b[31mred\x1b[0m \x1b]0;title\x07 a\u202eb\u2066c\u200fd\r\n",
         "2026-05-01T10:20:30Z claude ?[31mred?[0m ?]0;title? a?b?c?d? \u23CE \n"},
    };
    for (const auto& row : cases) EXPECT_EQ(LimitsLog::line(when, Provider::claude, row.message), row.line);
    EXPECT_EQ(LimitsLog::line(when, Provider::antigravity, "x"), "2026-05-01T10:20:30Z antigravity x\n");
    // Dates count seconds from 2001-01-01T00:00:00Z, so -0.5 must round down to the last second of
    // 2000. Cutting the fraction toward zero would give midnight instead.
    EXPECT_EQ(LimitsLog::timestamp(Date{-0.5}), "2000-12-31T23:59:59Z");
}

// The masking gives what the address pattern replaced, in one pass however the text runs.
TEST(LimitsLogTest, MasksWhatTheAddressPatternMatches) {
    // The local part may hold "_", the domain may not. So "a@b_c@d" is two addresses, "a@b" and
    // "_c@d", and gives two masks with nothing between them.
    const Regex pattern("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+");
    const auto byPattern = [&](const std::string& text) { return pattern.replaceAll(text, "<e-posta>"); };
    const std::string texts[] = {
        "",
        "plain text",
        "ada@example.com",
        "Hello ada@example.com, bob@example.org",
        "x.y+z%w-v_u@mail.example.org.",
        "a@b_c@d",           // an address ends where the next may start
        "a@b@c",             // the second "@" has no local part left
        "@lead and trail@",  // no address without both sides
        "a@@b @x y@ ..@..",
        "çağrı@örnek.com ada@örnek.com",  // only ASCII letters are address characters
        "line one@x\nline@two",
        "ends with a@",
    };
    for (const std::string& text : texts) EXPECT_EQ(LimitsLog::maskEmails(text), byPattern(text)) << text;

    // Every mix of the characters that matter, against the pattern.
    std::mt19937 random(7);
    // Strings rather than characters, since "ç" takes two bytes. A text has 0 to 23 of these
    // pieces, and the fixed seed gives the same texts on each run.
    const char* const alphabet[] = {"a", "Z", "9", ".", "_", "%", "+", "-", "@", " ", "\n", "ç"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t length = random() % 24; length > 0; --length) text += alphabet[random() % std::size(alphabet)];
        ASSERT_EQ(LimitsLog::maskEmails(text), byPattern(text)) << text;
    }

    // Long runs the pattern walked again from every position.
    const std::string letters(16u << 20, 'a');
    EXPECT_EQ(LimitsLog::maskEmails(letters), letters);
    std::string atSigns;
    for (int i = 0; i < 1 << 20; ++i) atSigns += "a@";
    std::string masked;
    // In "a@a@" the match takes "a@a" and the second "@" stays, having no local part left. Four
    // bytes thus give one mask and one "@", and 2^20 pairs give 2^19 masks.
    for (int i = 0; i < 1 << 19; ++i) masked += "<e-posta>@";
    EXPECT_EQ(LimitsLog::maskEmails(atSigns), masked);
    EXPECT_EQ(LimitsLog::maskEmails(atSigns.substr(0, 2000)), byPattern(atSigns.substr(0, 2000)));
}

TEST(LimitsLogTest, CreatesItsFolderAndAppends) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "state/Pindle/limits.log";
    LimitsLog::append(file, when, Provider::grok, "one");
    LimitsLog::append(file, when, Provider::codex, "two");
    LimitsLog::append(file, when, Provider::claude, "\x1b]8;;http://x\x07link\u202e");
    EXPECT_EQ(test::readFile(file), "2026-05-01T10:20:30Z grok one\n2026-05-01T10:20:30Z codex two\n"
                                    "2026-05-01T10:20:30Z claude ?]8;;http://x?link?\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The size before the append decides. A file exactly at the limit takes the line and ends above
// it; with one byte more it first becomes limits.log.old, replacing the older generation there.
TEST(LimitsLogTest, RotatesOnlyAboveTheLimit) {
    const struct {
        std::uintmax_t size;
        bool rotates;
    } cases[] = {{LimitsLog::rotateAbove, false}, {LimitsLog::rotateAbove + 1, true}};
    for (const auto& row : cases) {
        test::TempDir dir;
        const std::filesystem::path file = dir / "limits.log";
        const std::filesystem::path old = dir / "limits.log.old";
        test::writeFile(old, "older\n");
        test::writeFile(file, std::string(row.size, 'x'));
        LimitsLog::append(file, when, Provider::claude, "new");
        const std::string line = "2026-05-01T10:20:30Z claude new\n";
        if (row.rotates) {
            EXPECT_EQ(test::readFile(file), line);
            EXPECT_EQ(std::filesystem::file_size(old), row.size);
        } else {
            EXPECT_EQ(std::filesystem::file_size(file), row.size + line.size());
            EXPECT_EQ(test::readFile(old), "older\n");
        }
    }
}
