#include <string>

#include <gtest/gtest.h>

#include "ui/Memo.h"

namespace pindle {
namespace {

// Kept values are given back without being made again; once the bound of entries or bytes
// would be passed the memo starts anew, and a value too large to keep is made every time.
TEST(MemoMapTest, KeepsWhatWasMadeWithinItsBounds) {
    MemoMap<std::string, std::string> memo(3, 100);
    int made = 0;
    const auto get = [&](const std::string& key, std::size_t bytes) {
        return memo.get(key, bytes, [&] {
            ++made;
            return key + "!";
        });
    };
    EXPECT_EQ(get("a", 10), "a!");
    EXPECT_EQ(get("a", 10), "a!");
    EXPECT_EQ(made, 1);

    get("b", 10);
    get("c", 10);
    EXPECT_EQ(memo.size(), 3u);
    get("d", 10);  // a fourth entry: the three before are let go
    EXPECT_EQ(memo.size(), 1u);
    made = 0;
    EXPECT_EQ(get("a", 10), "a!");
    EXPECT_EQ(made, 1);

    get("e", 85);  // past 100 bytes with "d" and "a": starts anew
    EXPECT_EQ(memo.size(), 1u);

    made = 0;
    EXPECT_EQ(get("huge", 101), "huge!");
    EXPECT_EQ(get("huge", 101), "huge!");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(memo.size(), 1u);  // what was kept stays
    EXPECT_EQ(get("e", 85), "e!");
    EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace pindle
