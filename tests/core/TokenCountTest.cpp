#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "RivirOzid/Date.h"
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

TEST(ParseISODateTest, InternetDateTimesWithAndWithoutFractions) {
    const Date base = Date::fromUnixSeconds(1777630830);  // 2026-05-01T10:20:30Z
    const struct {
        const char* text;
        std::optional<double> secondsAfterBase;
    } cases[] = {
        {"2026-05-01T10:20:30Z", 0},
        {"2026-05-01T10:20:30.123Z", 0.123},
        {"2026-05-01T10:20:30.123456789Z", 0.123456789},
        {"2026-05-01T13:20:30+03:00", 0},
        {"2026-05-01T10:20:30.5-01:30", 5400.5},
        // A fraction where no reader takes one: read without it, at whole seconds.
        {"2026-05-01T10:20:30.5.25Z", 0},
        {"2026-05-01", std::nullopt},
        {"2026-02-30T10:20:30Z", std::nullopt},
        {"2026-05-01T10:20:30", std::nullopt},
        {"2026-05-01 10:20:30Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        const std::optional<Date> date = parseISODate(row.text);
        ASSERT_EQ(date.has_value(), row.secondsAfterBase.has_value()) << row.text;
        if (date) {
            EXPECT_NEAR(*date - base, *row.secondsAfterBase, 1e-6) << row.text;
        }
    }
}
