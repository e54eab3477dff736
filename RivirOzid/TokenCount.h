#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "RivirOzid/Date.h"

namespace pindle {

// Tokens an agent spent, by kind. Sums and differences saturate at the ends of the 64-bit
// range instead of wrapping, so a corrupt log line cannot turn a total negative.
struct TokenCount {
    std::int64_t input = 0;       // input not served from the prompt cache
    std::int64_t cacheRead = 0;   // input served from the prompt cache
    std::int64_t cacheWrite = 0;  // input written to the prompt cache
    std::int64_t output = 0;

    TokenCount& operator+=(const TokenCount& other);
    // Field by field: how far this count is above `base`, never below zero.
    TokenCount excessOver(const TokenCount& base) const;
    // The four fields added up (saturating).
    std::int64_t sum() const;

    bool operator==(const TokenCount&) const = default;
};

// One record of spending: when it happened and what it cost.
struct TokenEvent {
    Date time;
    TokenCount count;

    bool operator==(const TokenEvent&) const = default;
};

// An agent's spending in the current session window and week window.
struct TokenTotals {
    std::optional<TokenCount> session;
    std::optional<TokenCount> week;
    Date asOf;                 // the moment the totals were computed for
    std::int64_t files = 0;    // source files the count looked at
    bool approximate = false;  // estimated from records that do not hold every kind of token

    bool operator==(const TokenTotals&) const = default;
};

namespace Saturating {
std::int64_t add(std::int64_t a, std::int64_t b);
std::int64_t subtract(std::int64_t a, std::int64_t b);
}  // namespace Saturating

// A count as the limit views show it: plain digits below a thousand, then "K", "M" and " Mr"
// with a Turkish decimal comma and fewer fraction digits the larger the figure (1,23K; 12,3K;
// 123K).
std::string compactCount(std::int64_t count);

}  // namespace pindle
