/*
 * Checks the reading of ISO 8601 timestamps into seconds since 2001, by a lenient parser against a
 * table of accepted and refused texts, and by a stricter one that refuses a misplaced fraction.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RivirOzid/Date.h"

using namespace pindle;

namespace {

// 2026-05-01T10:20:30Z in seconds since 2001.
constexpr double stamp = 799323630.0;

}  // namespace

TEST(DateTest, ReadsTheToolsTimeStamps) {
    // The offset is subtracted to reach UTC: 13:20:30 at +03:00 and 05:50:30 at -04:30 are both
    // 10:20:30.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2026-05-01T10:20:30Z", stamp},
        {"2026-05-01T10:20:30.123Z", stamp + 0.123},
        {"2026-05-01T10:20:30.123456789Z", stamp + 0.123456789},
        {"2026-05-01T13:20:30+03:00", stamp},
        {"2026-05-01T05:50:30.5-04:30", stamp + 0.5},
        // The fraction where no reader takes it is dropped, whole seconds stay.
        {"2026-05-01T10:20.77:30Z", stamp},
        {"2026-05-01", std::nullopt},
        {"2026-05-01T10:20Z", std::nullopt},
        {"2026-02-30T10:20:30Z", std::nullopt},
        {"2026-05-01T24:00:00Z", std::nullopt},
        {"2026-05-01T10:20:30", std::nullopt},
        {"2026-05-01T10:20:30.Z", std::nullopt},
        {" 2026-05-01T10:20:30Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        const std::optional<Date> date = parseISODate(row.text);
        // Ends the test on a mismatch, since the comparison below dereferences both optionals.
        ASSERT_EQ(date.has_value(), row.seconds.has_value()) << row.text;
        if (date) {
            // Near 8e8 neighbouring doubles lie about 1.2e-7 apart, so nanoseconds cannot be held
            // exactly.
            EXPECT_NEAR(date->seconds, *row.seconds, 1e-6) << row.text;
        }
    }
}

TEST(DateTest, StrictReaderLeavesMisplacedFractionsAlone) {
    EXPECT_FALSE(internetDateTime("2026-05-01T10:20.77:30Z"));
    EXPECT_EQ(internetDateTime("2026-05-01T10:20:30Z"), Date{stamp});
}
