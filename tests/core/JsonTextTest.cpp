/*
 * Checks a writer that turns a JSON value into one fixed text: no blanks, keys sorted by their
 * bytes at each level, slashes escaped, and numbers in their shortest form. Equal values thus give
 * equal text, whatever order their keys were written in. Strings that are not valid UTF-8 and
 * numbers that are not finite make it throw std::invalid_argument instead of writing something
 * approximate. Depth is tested too, since the writer must not recurse once per level.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "RivirOzid/JsonText.h"

using nlohmann::json;
using pindle::JsonText::writeSorted;

namespace {

struct Case {
    const char* name;
    json value;
    std::string expected;
};

}  // namespace

// Byte order puts Z (0x5A) before _ (0x5F) before z (0x7A), and é comes last because its UTF-8
// form starts with 0xC3. The NUL is appended as a counted string, since a plain C string would end
// at it. The integer rows reach past what a double holds exactly, so a detour through double would
// change their digits.
TEST(JsonTextTest, WritesCompactSortedEscapedText) {
    const Case cases[] = {
        {"keys sorted at every level",
         json::parse(R"({"b":1,"a":{"z":[3,{"y":0,"x":1}],"c":null},"A":true})"),
         R"({"A":true,"a":{"c":null,"z":[3,{"x":1,"y":0}]},"b":1})"},
        {"keys compare by bytes", json{{"é", 1}, {"z", 2}, {"Z", 3}, {"_", 4}},
         "{\"Z\":3,\"_\":4,\"z\":2,\"é\":1}"},
        {"slashes escaped in values and keys", json{{"a/b", "/usr/bin"}},
         R"({"a\/b":"\/usr\/bin"})"},
        {"quote and backslash", json("say \"hi\" \\ bye"), R"("say \"hi\" \\ bye")"},
        {"short control escapes", json("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {"other controls as lowercase hex", json(std::string("\x01\x1f\x0b", 3) + std::string(1, '\0')),
         R"("\u0001\u001f\u000b\u0000")"},
        {"DEL and non-ASCII written raw", json("\x7f é → 😀 \u2028"),
         "\"\x7f é → 😀 \u2028\""},
        {"scalars at top level", json(nullptr), "null"},
        {"booleans", json::array({true, false}), "[true,false]"},
        {"empty containers", json{{"a", json::array()}, {"b", json::object()}},
         R"({"a":[],"b":{}})"},
        {"negative integer", json(-42), "-42"},
        {"int64 extremes",
         json::array({std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max()}),
         "[-9223372036854775808,9223372036854775807]"},
        {"uint64 max", json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(writeSorted(c.value), c.expected) << c.name;
}

// Integral doubles lose their fraction, yet 1e20 keeps an exponent, so the integer form has an
// upper bound between 1e15 and 1e20. On the small side 0.0001 is written out and 0.00001 becomes
// 1e-05, with at least two exponent digits. 9007199254740993 has no exact double: the literal
// already rounds to ...992 before the writer sees it.
TEST(JsonTextTest, WritesDoublesShortestAndIntegralOnesAsIntegers) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {2.0, "2"},
        {-3.0, "-3"},
        {0.0, "0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.25, "-2.25"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000"},
        {1e15 + 0.5, "1000000000000000.5"},
        {9007199254740993.0, "9007199254740992"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e20, "1e+20"},
        {1e300, "1e+300"},
        {-1e300, "-1e+300"},
        {5e-324, "5e-324"},
    };
    // json(c.value) stores a double even for 2.0, so these rows go through the writing of doubles
    // and not of integers.
    for (const auto& c : cases) EXPECT_EQ(writeSorted(json(c.value)), c.expected) << c.value;
}

// Negative zero loses its sign, and 1E2 parses as a double that is integral, so it is written 100.
TEST(JsonTextTest, ParsedNumbersKeepTheirForm) {
    // A parsed "3.0" is a double and is written "3"; a parsed "3" stays an integer.
    EXPECT_EQ(writeSorted(json::parse(R"([3.0,3,1.50,-0.0,1E2])")), "[3,3,1.5,0,100]");
}

// nlohmann::json stores a string without checking its bytes, so the values can be built and the
// exception comes from writeSorted. The accepted text at the end holds U+10FFFF, U+D7FF (the last
// before the surrogates) and U+0080 (the first of two bytes), each right beside a refused form.
TEST(JsonTextTest, RejectsInvalidUtf8AndNonFiniteNumbers) {
    const std::string bad[] = {
        "\xff",              // never valid
        "a\xc3",             // cut-off two-byte sequence
        "\xc0\xaf",          // overlong "/"
        "\xe0\x80\xaf",      // overlong three-byte form
        "\xed\xa0\x80",      // UTF-16 surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\x80",              // lone continuation byte
    };
    // Each bad string is tried as a value, as a key and inside an object within an array, because
    // keys and nested values must be checked as strictly as a top-level string.
    for (const auto& s : bad) {
        EXPECT_THROW(writeSorted(json(s)), std::invalid_argument) << testing::PrintToString(s);
        EXPECT_THROW(writeSorted(json{{s, 1}}), std::invalid_argument) << "as key";
        EXPECT_THROW(writeSorted(json::array({1, json{{"k", s}}})), std::invalid_argument)
            << "nested";
    }
    EXPECT_THROW(writeSorted(json(std::numeric_limits<double>::quiet_NaN())),
                 std::invalid_argument);
    EXPECT_THROW(writeSorted(json(std::numeric_limits<double>::infinity())),
                 std::invalid_argument);
    // Valid sequences at the edges of the ranges pass.
    EXPECT_EQ(writeSorted(json("\xf4\x8f\xbf\xbf\xed\x9f\xbf\xc2\x80")),
              "\"\xf4\x8f\xbf\xbf\xed\x9f\xbf\xc2\x80\"");
}

TEST(JsonTextTest, WritesNestingDeeperThanTheCallStackCouldFollow) {
    // A tool input from an agent may nest without bound (the hook reads up to 1 MiB of it);
    // a recursive writer runs out of stack long before this depth.
    const std::size_t depth = 200'000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(writeSorted(json::parse(arrays)), arrays);

    // Objects and arrays in turn, each object's members sorted at every level:
    // {"b/":1,"a":[0,{"b/":1,"a":[0,null]}]} is written {"a":[0,{"a":[0,null],"b\/":1}],"b\/":1}.
    const std::size_t levels = 100'000;
    // The opening and closing halves are built apart, because sorting moves text from one to the
    // other. In the input "b/" stands before the nested value, but a sorts first, so the expected
    // text has "b\/":1 after the nested value, in the closing half. The writer must therefore come
    // back to each object's remaining member once its child is finished.
    std::string input, expected, inputClosing, expectedClosing;
    for (std::size_t level = 0; level < levels; ++level) {
        const bool object = level % 2 == 0;
        input += object ? "{\"b/\":1,\"a\":" : "[0,";
        expected += object ? "{\"a\":" : "[0,";
    }
    // Closings run from the deepest level outwards. Level 99,999 is odd and gives the first ],
    // level 0 gives the last }. Testing before the decrement ends the loop at 0 without wrapping
    // the unsigned counter.
    for (std::size_t level = levels; level-- > 0;) {
        const bool object = level % 2 == 0;
        inputClosing += object ? "}" : "]";
        expectedClosing += object ? ",\"b\\/\":1}" : "]";
    }
    EXPECT_EQ(writeSorted(json::parse(input + "null" + inputClosing)), expected + "null" + expectedClosing);
}
