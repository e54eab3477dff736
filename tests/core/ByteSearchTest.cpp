/*
 * Holds ByteSearch::find to the results of std::string::find, npos included. Random texts with a
 * planted needle are compared directly, then altered needles and edge cases are checked against
 * positions worked out by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RivirOzid/ByteSearch.h"

using namespace pindle;

TEST(ByteSearchTest, FindsWhatPlainSearchFinds) {
    // Needles at every offset around the 32-byte blocks, at the very end, cut off by the end,
    // in text full of near misses (the probe bytes without the rest).
    const std::string needles[] = {"\"usage\"", "\"assistant\"", "\"token_count\"", "ab", "\"x\"", "needle"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(24);
    for (const std::string& needle : needles) {
        for (std::size_t length = 0; length < 140; ++length) {
            std::string haystack(length, ' ');
            for (char& c : haystack) c = "\"uesagt_ab x"[random() % 12];
            // At the start, in the middle and flush with the end; a needle too long for the text
            // is not planted at all.
            for (std::size_t at : {std::size_t{0}, length / 2, length > needle.size() ? length - needle.size() : 0}) {
                std::string text = haystack;
                if (at + needle.size() <= text.size()) text.replace(at, needle.size(), needle);
                EXPECT_EQ(ByteSearch::find(text, needle), text.find(needle)) << needle << " in [" << text << "]";
                // Without its last byte, a needle planted at the end is incomplete and must not be
                // found by reading past the text.
                const std::string cut = text.substr(0, text.size() > 0 ? text.size() - 1 : 0);
                EXPECT_EQ(ByteSearch::find(cut, needle), cut.find(needle)) << needle << " in [" << cut << "]";
            }
        }
    }
}

TEST(ByteSearchTest, NearMissesAreNotFinds) {
    // Every byte of the needle changed in turn, before the real one, at every alignment.
    for (const std::string needle : {"\"usage\"", "\"token_count\"", "abcd"}) {
        for (std::size_t changed = 0; changed < needle.size(); ++changed) {
            std::string miss = needle;
            miss[changed] = '#';
            for (std::size_t pad = 0; pad < 40; ++pad) {
                const std::string text = std::string(pad, ' ') + miss + std::string(pad % 7, ' ') + needle;
                // With "usage" in quotes (7 bytes) and a pad of 33, the real needle starts at 33 +
                // 7 + 5 = 45.
                EXPECT_EQ(ByteSearch::find(text, needle), pad + miss.size() + pad % 7) << text;
                EXPECT_EQ(ByteSearch::find(std::string(pad, ' ') + miss + std::string(40, ' '), needle), std::string::npos);
            }
        }
    }
}

TEST(ByteSearchTest, EdgeNeedles) {
    EXPECT_EQ(ByteSearch::find("abc", ""), 0u);
    EXPECT_EQ(ByteSearch::find("", "a"), std::string::npos);
    EXPECT_EQ(ByteSearch::find("xxa", "a"), 2u);
    EXPECT_EQ(ByteSearch::find("ab", "abc"), std::string::npos);
    EXPECT_EQ(ByteSearch::find(std::string(70, 'a') + "\"usage\"", "\"usage\""), 70u);
    // NUL is an ordinary byte here: the 64 before the match are all false starts.
    EXPECT_EQ(ByteSearch::find(std::string(64, '\0') + std::string("\0z", 2), std::string("\0z", 2)), 64u);
}
