// The maker's version feed: which documents give a release, and what the release holds.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "RivirOzid/Release.h"

namespace pindle {
namespace {

// Takes raw JSON values instead of typed fields, so a case can put a wrong type in one place and
// keep the rest valid. dump() throws on text that is not UTF-8, so the case with a stray byte is
// joined by hand, and documents with a missing key are written as raw text.
std::string feed(const nlohmann::json& surum, const nlohmann::json& yapi,
                 const nlohmann::json& notlar) {
    return nlohmann::json{{"surum", surum}, {"yapi", yapi}, {"notlar", notlar}}.dump();
}

TEST(ReleaseFeedTest, AWellFormedFeedGivesItsRelease) {
    const auto release = ReleaseFeed::validate(
        R"({"surum":"1.4.2","yapi":140,"notlar":["Daha hızlı açılış","Yeni maskot"],"ek":1})");
    ASSERT_TRUE(release);
    // The unknown key ek is ignored, so extra fields in a feed do not get it refused.
    EXPECT_EQ(*release, (Release{"1.4.2", 140, {"Daha hızlı açılış", "Yeni maskot"}}));
    // An empty list is a release without notes.
    EXPECT_EQ(ReleaseFeed::validate(feed("1.4", 1, nlohmann::json::array())),
              (Release{"1.4", 1, {}}));
}

TEST(ReleaseFeedTest, RefusesEveryMalformedDocument) {
    // Braces around one string make the array ["not"], a valid list, so the rows that use it fail
    // for the reason in why alone.
    const nlohmann::json notes = {"not"};
    const struct {
        const char* why;
        std::string body;
    } cases[] = {
        {"not JSON", "{\"surum\":"},
        {"not an object", R"([{"surum":"1.4","yapi":140,"notlar":[]}])"},
        {"no notes", R"({"surum":"1.4","yapi":140})"},
        {"no version", R"({"yapi":140,"notlar":[]})"},
        {"no build", R"({"surum":"1.4","notlar":[]})"},
        {"version as a number", feed(1.4, 140, notes)},
        {"build as text", feed("1.4", "140", notes)},
        {"build as a fraction", feed("1.4", 140.5, notes)},
        {"build written as a real", R"({"surum":"1.4","yapi":140.0,"notlar":[]})"},
        {"notes as text", feed("1.4", 140, "not")},
        {"a note that is no text", feed("1.4", 140, {"not", 3})},
        {"build 0", feed("1.4", 0, notes)},
        {"build 1,000,000", feed("1.4", 1000000, notes)},
        {"a negative build", feed("1.4", -5, notes)},
        {"a build beyond 64 bits", R"({"surum":"1.4","yapi":18446744073709551615,"notlar":[]})"},
        {"one number", feed("1", 140, notes)},
        {"four numbers", feed("1.4.2.7", 140, notes)},
        {"a suffix", feed("1.4-beta", 140, notes)},
        {"a leading letter", feed("v1.4", 140, notes)},
        {"a trailing space", feed("1.4 ", 140, notes)},
        {"a trailing line break", feed("1.4\n", 140, notes)},
        {"an empty part", feed("1..4", 140, notes)},
        {"digits of another script", feed("١.٤", 140, notes)},
        {"invalid UTF-8", std::string(R"({"surum":"1.4","yapi":140,"notlar":[")") + "\xff\"]}"},
    };
    // 18446744073709551615 parses as an unsigned number but does not fit a signed 64-bit one,
    // where a plain cast would make it -1.
    for (const auto& c : cases) EXPECT_FALSE(ReleaseFeed::validate(c.body)) << c.why;
}

TEST(ReleaseFeedTest, TheBuildRangeAndTheSizeLimitAreInclusiveWhereTheySay) {
    EXPECT_TRUE(ReleaseFeed::validate(feed("1.4", 1, nlohmann::json::array())));
    EXPECT_TRUE(ReleaseFeed::validate(feed("1.4", 999999, nlohmann::json::array())));

    // Padded with spaces to exactly 19,999 bytes it is read; one byte more and it is not.
    std::string body = feed("1.4", 140, nlohmann::json::array());
    // Spaces after the closing brace are valid JSON, so nothing but the length changes. The body
    // ends at maxBytes - 1; the extra space below brings it to maxBytes, which is already refused.
    body.append(ReleaseFeed::maxBytes - 1 - body.size(), ' ');
    EXPECT_TRUE(ReleaseFeed::validate(body));
    EXPECT_FALSE(ReleaseFeed::validate(body + " "));
}

TEST(ReleaseFeedTest, NotesAreCleanedCutAndCounted) {
    const std::string long200(200, 'a');
    // Seven notes go in, and the count is cut to five before empty ones are dropped: the first
    // five end with "4", the second of them falls away, and four remain. "5" and "6" do not
    // appear.
    const auto release = ReleaseFeed::validate(feed(
        "1.4", 140,
        {"a\r\nb", "\n\u2028", long200, "ç\u0085ı", "4", "5", "6"}));
    ASSERT_TRUE(release);
    // The second note became empty and is dropped, not replaced by the sixth.
    ASSERT_EQ(release->notlar.size(), 4u);
    EXPECT_EQ(release->notlar[0], "ab");
    EXPECT_EQ(release->notlar[1], std::string(160, 'a'));
    EXPECT_EQ(release->notlar[2], "çı");
    EXPECT_EQ(release->notlar[3], "4");
    // 160 characters, not bytes: a letter with its combining mark counts once.
    std::string accented;
    // One round adds a letter byte and two mark bytes: 170 characters in 510 bytes, cut to 160
    // characters in 480. Counting code points instead would keep just 80 letters.
    for (int i = 0; i < 170; ++i) accented += "e\u0301";
    const auto marked = ReleaseFeed::validate(feed("1.4", 140, {accented}));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->notlar.at(0).size(), 160u * 3);
}

// Empty braces mean no number. One sign may come first and digits must follow to the end of the
// text. 9223372036854775807 is the largest signed 64-bit value; one more gives nothing instead of
// wrapping or being clamped.
TEST(ReleaseFeedTest, BuildNumbersAreWholeSignedIntegers) {
    const struct {
        const char* text;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"42", 42},    {"+42", 42},  {"-3", -3},     {"0", 0},
        {"1.2", {}},   {"42a", {}},  {"", {}},       {"+", {}},
        {"-", {}},     {"+-3", {}},  {"++4", {}},    {" 42", {}},
        {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseFeed::buildNumber(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace pindle
