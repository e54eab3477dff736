// The checks a JSON text passes before it is parsed: its size and how deep it nests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RivirOzid/JsonBounds.h"

namespace pindle {
namespace {

// Each text is measured against two open levels, and a level counts while it is open, so siblings
// reuse it. In {"a":"\"[[[["} the escaped quote leaves the string open and one brace counts. In
// the row with "\\" the second backslash is itself escaped, the string ends, and [[[1]]] inside
// the object reaches depth four.
TEST(JsonBoundsTest, CountsOnlyTheBracketsOutsideStrings) {
    struct Case {
        const char* what;
        std::string text;
        bool within;  // at most two levels deep
    };
    const std::vector<Case> cases = {
        {"flat object", R"({"a":1})", true},
        {"exactly the limit", R"({"a":[1,2]})", true},
        {"one level past it", R"({"a":[[1]]})", false},
        {"brackets inside a string", R"({"a":"[[[[{{{{"})", true},
        {"an escaped quote keeps the string open", R"({"a":"\"[[[["})", true},
        {"an escaped backslash closes it", R"({"a":"\\",  "b":[[[1]]]})", false},
        {"siblings do not add up", R"([[1],[2],[3],{"x":1}])", true},
        {"only openings, as in a file of [", std::string(1000, '['), false},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonBounds::nestingWithin(c.text, 2), c.within) << c.what;
}

TEST(JsonBoundsTest, SaysWhyATextIsRefused) {
    // The first number limits bytes and the second levels, both inclusive. Ten bytes nested three
    // deep pass, and so do 16 blanks, which hold no JSON value: refusal measures a text and does
    // not parse it.
    const JsonBounds::Limits limits{16, 3};
    EXPECT_EQ(JsonBounds::refusal(R"({"a":[{}]})", limits), std::nullopt);
    EXPECT_EQ(JsonBounds::refusal(std::string(16, ' '), limits), std::nullopt);
    EXPECT_EQ(JsonBounds::refusal(std::string(17, ' '), limits), "17 bytes, more than 16");
    EXPECT_EQ(JsonBounds::refusal("[[[[]]]]", limits), "nested deeper than 3 levels");
}

}  // namespace
}  // namespace pindle
