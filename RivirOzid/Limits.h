#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "RivirOzid/Date.h"
#include "RivirOzid/Provider.h"

namespace pindle {

// One limit window of a provider.
struct LimitWindow {
    double used = 0;  // percent of the window used, 0 to 100
    std::optional<Date> resetsAt;
    // The provider's own wording of the reset time, kept when no exact date is known.
    std::optional<std::string> resetText;

    bool operator==(const LimitWindow&) const = default;
};

// Everything known about one provider's limits. Equal field by field, `used` exactly.
struct AgentLimits {
    std::optional<LimitWindow> session;  // the short (five-hour) window
    std::optional<LimitWindow> weekly;
    std::map<std::string, LimitWindow> extra;  // further windows by display name
    std::vector<std::string> notes;            // credits, balance, plan
    std::int64_t resetCredits = 0;             // limit resets the account can still use
    std::optional<Date> asOf;                  // when measured; absent when nothing was
    std::optional<std::string> problem;        // what went wrong on the last probe
    std::optional<std::string> hint;           // what the user can do about it
    std::optional<std::string> source;         // where figures not read live came from

    bool hasWindow() const { return session || weekly; }
    bool operator==(const AgentLimits&) const = default;
};

// How a limit probe failed.
struct LimitError {
    enum class Kind { other, signedOut, cliSignedOut, apiKey, missingCLI, timedOut, unrecognised };
    Kind kind = Kind::other;
    std::string text;  // for `other` only

    static LimitError other(std::string text) { return {Kind::other, std::move(text)}; }
    static LimitError of(Kind kind) { return {kind, {}}; }
    bool operator==(const LimitError&) const = default;
};

// What a limit probe ends with: the provider's figures, or how it failed.
using ProbeResult = std::variant<AgentLimits, LimitError>;

// What the user is shown for a failed probe.
struct LimitProblem {
    std::string problem;
    std::optional<std::string> hint;
    bool operator==(const LimitProblem&) const = default;
};

namespace Limits {

// Where Claude Code's raw usage output is kept, as the hint names it (it follows the state
// folder).
std::string claudeDumpShown();

// The problem text and hint of an error. Only `unrecognised` depends on the provider: Claude's
// hint points at the raw output.
LimitProblem describe(const LimitError& error, Provider provider);

// The error's texts set into the provider's record; everything else is kept.
void setProblem(AgentLimits& limits, const LimitError& error, Provider provider);

// The time left until a reset as the limit views show it: "42dk", "3sa 12dk", "1g 5sa", "3g";
// "0dk" once passed; empty without a reset time.
std::string remainingText(std::optional<Date> resetsAt, Date now);

// A number as the limits log writes it: the shortest decimal that reads back as the same
// number, with ".0" for whole numbers (42 is "42.0"); a window by its used value, "-" for none.
std::string logNumber(double value);
std::string logNumber(const std::optional<LimitWindow>& window);

}  // namespace Limits

}  // namespace pindle
