#include <gtest/gtest.h>

#include <limits>

#include "RivirOzid/TokenCount.h"

using namespace pindle;

TEST(CompactCountTest, TurkishCompactForms) {
    const struct {
        std::int64_t count;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {-5, "-5"},
        {1'000, "1K"},
        {1'234, "1,23K"},
        {1'500, "1,5K"},
        {9'999, "10K"},  // 9,999 to two fraction digits
        {12'345, "12,3K"},
        {123'456, "123K"},
        {999'999, "1000K"},  // 999,999 without fraction digits: still thousands, never 1M
        {1'000'000, "1M"},
        {1'500'000, "1,5M"},
        {12'345'678, "12,3M"},
        {1'000'000'000, "1 Mr"},
        {2'340'000'000, "2,34 Mr"},
        {1'234'567'890'123, "1235 Mr"},  // no grouping separator
    };
    for (const auto& row : cases) EXPECT_EQ(compactCount(row.count), row.text) << row.count;
}

TEST(TokenCountTest, SumsAndDifferencesStayInRange) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    TokenCount total{most - 1, 5, 0, -3};
    total += TokenCount{10, 7, 1, -1};
    EXPECT_EQ(total, (TokenCount{most, 12, 1, -4}));
    EXPECT_EQ((TokenCount{1, most, 0, 0}.sum()), most);

    // Field by field: a counter that fell back gives zero in that field only.
    EXPECT_EQ((TokenCount{100, 50, 7, 40}.excessOver(TokenCount{30, 80, 7, 10})), (TokenCount{70, 0, 0, 30}));
    EXPECT_EQ((TokenCount{most, 0, 0, 0}.excessOver(TokenCount{-10, 0, 0, 0})), (TokenCount{most, 0, 0, 0}));
}
