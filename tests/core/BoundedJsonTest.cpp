// The shape check that runs before our own files are parsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"

using namespace pindle;

namespace {

TEST(BoundedJsonTest, RefusesTextBeyondItsDepthOrElementCount) {
    // Three levels and ten elements. The outer array counts as an element, so nine numbers make
    // ten and ten make eleven. An empty object costs more than one: counting every opening
    // bracket, every comma and one for the whole text gives 9 for four objects and 11 for five,
    // which fits the rows.
    const BoundedJson::Limits limits{3, 10};
    const struct {
        const char* name;
        // Text inside strings must not count, so the check has to follow escapes: if the quote
        // after an escaped backslash were taken as escaped, the four levels of that row would pass
        // as string content.
        std::string text;
        bool refused;
    } cases[] = {
        {"at the depth", R"([{"a":[1]}])", false},
        {"one level deeper", R"([{"a":[[1]]}])", true},
        {"a deep run of brackets", std::string(100000, '['), true},
        {"brackets inside strings", R"(["[[[[", "{{{{\"[[[["])", false},
        {"an escaped backslash ends the string", R"(["\\", [[[1]]]])", true},
        {"ten elements", "[1,2,3,4,5,6,7,8,9]", false},
        {"eleven", "[1,2,3,4,5,6,7,8,9,10]", true},
        {"commas inside strings", R"(["a,b,c,d,e,f,g,h,i,j,k,l"])", false},
        {"empty objects count", "[{},{},{},{}]", false},
        {"one more", "[{},{},{},{},{}]", true},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = BoundedJson::refusal(c.text, limits);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
        std::string problem;
        const std::optional<nlohmann::json> parsed = BoundedJson::parse(c.text, limits, &problem);
        // parse has to refuse for the same reason and hand out the same words as refusal.
        if (c.refused) {
            EXPECT_FALSE(parsed) << c.name;
            EXPECT_EQ(problem, *refusal) << c.name;
        }
    }
}

// A list's rows are bounded by themselves: many small values at the top cost a reader one
// step each, whatever few elements each holds.
TEST(BoundedJsonTest, RefusesMoreTopLevelValuesThanItsLimit) {
    // The third limit covers only the values directly inside the outer array or object. The row
    // with commas inside rows holds nine numbers but just three top-level values, so it passes.
    const BoundedJson::Limits limits{4, 100, 3};
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"three values", R"(["","",""])", false},
        {"four", R"(["","","",""])", true},
        {"three members", R"({"a":1,"b":2,"c":3})", false},
        {"four members", R"({"a":1,"b":2,"c":3,"d":4})", true},
        {"commas inside rows", R"([{"a":1,"b":2,"c":3,"d":4},[1,2,3,4,5],""])", false},
        {"commas inside strings", R"(["a,b,c,d,e"])", false},
        {"a scalar", "17", false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = BoundedJson::refusal(c.text, limits);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(*refusal, "more than 3 top-level values") << c.name;
        }
    }
}

// An agent's line is read whole up to the depth of outside input, and past it not at all.
TEST(BoundedJsonTest, OutsideInputPastItsDepthIsDiscardedUnbuilt) {
    // The outer object is a level itself, so depth - 1 arrays go inside it: nested(3) is
    // {"type":"user","x":[[]]}.
    const auto nested = [](int depth) {
        return R"({"type":"user","x":)" + std::string(static_cast<std::size_t>(depth) - 1, '[') +
               std::string(static_cast<std::size_t>(depth) - 1, ']') + "}";
    };
    const nlohmann::json deepest = BoundedJson::parseInput(nested(BoundedJson::inputDepth));
    ASSERT_TRUE(deepest.is_object());
    EXPECT_EQ(deepest["type"], "user");
    // is_discarded is how nlohmann::json marks a failed parse without throwing, so too deep and
    // malformed input look the same to the caller.
    EXPECT_TRUE(BoundedJson::parseInput(nested(BoundedJson::inputDepth + 1)).is_discarded());
    EXPECT_TRUE(BoundedJson::parseInput(std::string(256 * 1024, '[')).is_discarded());
    EXPECT_TRUE(BoundedJson::parseInput(R"({"type":)").is_discarded());
    EXPECT_EQ(BoundedJson::parseInput(R"({"a":"[[["})"), nlohmann::json::parse(R"({"a":"[[["})"));
}

TEST(BoundedJsonTest, ParsesWhatIsWithinTheLimitsAndTellsWhatIsNotJson) {
    const BoundedJson::Limits limits{4, 100};
    EXPECT_EQ(BoundedJson::parse(R"({"a":[1,{"b":"]"}]})", limits), nlohmann::json::parse(R"({"a":[1,{"b":"]"}]})"));
    std::string problem;
    // The shape is within the limits, so this gets past the check and fails in the parser, which
    // has a message of its own.
    EXPECT_FALSE(BoundedJson::parse("[1,", limits, &problem));
    EXPECT_EQ(problem, "not JSON");
}

}  // namespace

namespace pindle {
namespace {

// `levels` arrays inside one another around `inner`.
std::string nestedArrays(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// How deep the parsed tree nests, walked without recursion.
int depthOf(const nlohmann::json& root) {
    // A scalar gives 0, an empty array 1 and [[1]] gives 2.
    int deepest = 0;
    // Values still to visit, each with the number of levels above it. Keeping them on the heap
    // lets a very deep tree be measured without exhausting the call stack.
    std::vector<std::pair<const nlohmann::json*, int>> open{{&root, 0}};
    while (!open.empty()) {
        auto [value, level] = open.back();
        open.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, level + 1);
        for (const nlohmann::json& child : *value) open.emplace_back(&child, level + 1);
    }
    return deepest;
}

TEST(BoundedJsonTest, ParsingWithinADepthLeavesOutWhatIsDeeperWithoutBuildingIt) {
    std::string deepObject;
    // 100,000 objects inside one another, deep enough to trouble a parser or destructor that
    // recurses.
    for (int i = 0; i < 100000; ++i) deepObject += R"({"k":)";
    deepObject += "1" + std::string(100000, '}');
    const struct {
        const char* name;
        std::string text;
        int limit;
        // The outer object is level 1, so nine arrays inside it make exactly 10. With ten, the
        // innermost array is left out and the tree still measures 10.
        int depth;          // of the tree built
        // Two members mean that reading went on after the part left out. With a limit of 1 the
        // value of "b" would already be level 2, so its key goes too and one member remains.
        std::size_t items;  // members of the outer object kept
    } cases[] = {
        {"just within", R"({"a":)" + nestedArrays(9, "1") + R"(,"b":"[[[["})", 10, 10, 2},
        {"one level too deep", R"({"a":)" + nestedArrays(10, "1") + R"(,"b":2})", 10, 10, 2},
        {"7,000 levels", R"({"a":)" + nestedArrays(7000) + R"(,"b":2})", 10, 10, 2},
        {"100,000 levels", R"({"a":)" + nestedArrays(100000) + R"(,"b":2})", 10, 10, 2},
        {"100,000 objects", R"({"a":1,"b":)" + deepObject + "}", 10, 10, 2},
        {"a member too deep goes with its key", R"({"a":1,"b":)" + deepObject + "}", 1, 1, 1},
    };
    for (const auto& c : cases) {
        const nlohmann::json parsed = BoundedJson::parseWithin(c.text, c.limit);
        ASSERT_TRUE(parsed.is_object()) << c.name;
        EXPECT_EQ(depthOf(parsed), c.depth) << c.name;
        EXPECT_EQ(parsed.size(), c.items) << c.name;
    }
    EXPECT_EQ(BoundedJson::parseWithin(R"({"a":[1,{"b":"]"}]})", 10), nlohmann::json::parse(R"({"a":[1,{"b":"]"}]})"));
    // Only depth is forgiven: broken JSON is still discarded as a whole.
    EXPECT_TRUE(BoundedJson::parseWithin("[1,", 10).is_discarded());
}

}  // namespace
}  // namespace pindle
