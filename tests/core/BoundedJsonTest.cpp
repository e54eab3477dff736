// The shape check that runs before our own files are parsed.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"

using namespace pindle;

namespace {

TEST(BoundedJsonTest, RefusesTextBeyondItsDepthOrElementCount) {
    const BoundedJson::Limits limits{3, 10};
    const struct {
        const char* name;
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
        if (c.refused) {
            EXPECT_FALSE(parsed) << c.name;
            EXPECT_EQ(problem, *refusal) << c.name;
        }
    }
}

// A list's rows are bounded by themselves: many small values at the top cost a reader one
// step each, whatever few elements each holds.
TEST(BoundedJsonTest, RefusesMoreTopLevelValuesThanItsLimit) {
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

TEST(BoundedJsonTest, ParsesWhatIsWithinTheLimitsAndTellsWhatIsNotJson) {
    const BoundedJson::Limits limits{4, 100};
    EXPECT_EQ(BoundedJson::parse(R"({"a":[1,{"b":"]"}]})", limits), nlohmann::json::parse(R"({"a":[1,{"b":"]"}]})"));
    std::string problem;
    EXPECT_FALSE(BoundedJson::parse("[1,", limits, &problem));
    EXPECT_EQ(problem, "not JSON");
}

}  // namespace
