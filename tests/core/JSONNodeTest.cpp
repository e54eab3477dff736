/*
 * Checks a scanner that records where each JSON value sits in the source text. JSONNode::scan
 * returns a tree of nodes holding byte ranges, not copies, so the tests cut the ranges out of the
 * same text and compare the spelling.
 */
#include <gtest/gtest.h>

#include <string>

#include "RivirOzid/JSONNode.h"

using pindle::ByteRange;
using pindle::JSONNode;

namespace {

// The end is exclusive, so end minus start is the length; the text must be the one that was
// scanned.
std::string bytes(std::string_view text, const JSONNode& node) {
    return std::string(text.substr(node.range.start, node.range.end - node.range.start));
}

}  // namespace

TEST(JSONNodeTest, RangesCoverEachValueExactly) {
    const std::string text =
        " \r\n\t{ \"s\" : \"a\\\"b\\\\\" ,\"n\":-1.5e3,\"t\":true,\"z\":null,"
        "\"arr\":[ 1 ,{\"k\":[]} , \"}]\" ],\"o\":{ }}  \n";
    const JSONNode root = JSONNode::scan(text);
    // Four whitespace characters come before the opening brace and three follow the closing one;
    // neither belongs to the range.
    EXPECT_EQ(root.range, (ByteRange{4, text.size() - 3}));
    ASSERT_EQ(root.members.size(), 6u);
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"s", "\"a\\\"b\\\\\""},
        {"n", "-1.5e3"},
        {"t", "true"},
        {"z", "null"},
        {"arr", "[ 1 ,{\"k\":[]} , \"}]\" ]"},
        {"o", "{ }"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(root.members[i].first, cases[i].key);
        EXPECT_EQ(bytes(text, root.members[i].second), cases[i].value) << cases[i].key;
    }
    const JSONNode& arr = *root.member("arr");
    ASSERT_EQ(arr.elements.size(), 3u);
    EXPECT_EQ(bytes(text, arr.elements[0]), "1");
    EXPECT_EQ(bytes(text, arr.elements[1]), "{\"k\":[]}");
    // The brackets inside this string must not close the array.
    EXPECT_EQ(bytes(text, arr.elements[2]), "\"}]\"");
    EXPECT_TRUE(arr.elements[1].member("k")->elements.empty());
    EXPECT_TRUE(root.member("o")->members.empty());
    EXPECT_TRUE(arr.members.empty());
}

TEST(JSONNodeTest, KeysAreDecodedAndTheFirstDuplicateWins) {
    const std::string text = R"({"\u00fcber":1,"a\/b":2,"x":3,"x":4,"\ud83d\ude80":5})";
    const JSONNode root = JSONNode::scan(text);
    // Both x entries stay in members; only the lookup by name prefers the first.
    ASSERT_EQ(root.members.size(), 5u);
    EXPECT_EQ(root.members[0].first, "über");
    EXPECT_EQ(root.members[1].first, "a/b");
    EXPECT_EQ(root.members[4].first, "🚀");
    ASSERT_NE(root.member("x"), nullptr);
    EXPECT_EQ(bytes(text, *root.member("x")), "3");
    EXPECT_EQ(root.member("missing"), nullptr);
    // Lookup takes the decoded key, so the spelling with the backslash finds nothing.
    EXPECT_EQ(root.member("a\\/b"), nullptr);
}

TEST(JSONNodeTest, CutOffTextNeverReadsPastItsEnd) {
    // The scanner is only meant for parsed text, but must stay inside whatever it is given.
    for (std::string text : {"{\"a\":[1,", "\"abc\\", "{\"a", "[", "{", "", "   ", "{\"k\" :", "[1 2]"}) {
        const JSONNode root = JSONNode::scan(text);
        EXPECT_LE(root.range.start, root.range.end) << text;
        // For the empty text both checks together force the range to be 0 to 0.
        EXPECT_LE(root.range.end, text.size()) << text;
    }
}
