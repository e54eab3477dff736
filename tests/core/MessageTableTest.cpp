/*
 * Applies one seeded random run of puts and bulk removals to both the table and a std::map, then
 * compares their contents in both directions after each round.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "RivirOzid/MessageTable.h"

using namespace pindle;

TEST(MessageTableTest, BehavesLikeAMapThroughGrowthReplacementAndRemoval) {
    std::mt19937_64 random(24);
    MessageTable table;
    std::map<std::uint64_t, TokenEvent> reference;
    // Keys that share their low or high bits collide in a careless index.
    const auto key = [&] {
        // 3000 values, plain or shifted by 40 bits, give almost 6000 distinct keys, so the 12000
        // puts also overwrite existing entries.
        const std::uint64_t k = random() % 3000;
        return random() % 2 ? k << 40 : k;
    };
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t k = key();
            const TokenEvent event{Date{static_cast<double>(random() % 1000)}, {static_cast<std::int64_t>(i), round, 0, 0}};
            table.put(k, event);
            reference[k] = event;
        }
        const double cut = static_cast<double>(random() % 1000);
        table.removeIf([&](const TokenEvent& event) { return event.time.seconds < cut; });
        std::erase_if(reference, [&](const auto& entry) { return entry.second.time.seconds < cut; });

        ASSERT_EQ(table.entries().size(), reference.size());
        for (const auto& [k, event] : reference) {
            const TokenEvent* found = table.get(k);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, event);
        }
        // With equal sizes already asserted, this reverse pass catches duplicate or stale entries;
        // at() throws for a key the map lacks.
        for (const MessageTable::Entry& entry : table.entries()) EXPECT_EQ(reference.at(entry.key), entry.event);
    }
    // The largest key put is 2999 << 40, so the all-ones key is absent.
    EXPECT_EQ(table.get(~std::uint64_t{0}), nullptr);
    EXPECT_EQ(MessageTable().get(1), nullptr);
}
