#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Provider.h"

// Which providers' limits are shown, which of them sit in the closed strip beside the notch,
// and how a percentage reads. Pure functions; the callers read and write the settings under
// these keys.
namespace pindle::LimitSelection {

inline constexpr std::string_view shownKey = "limitProviders";
inline constexpr std::string_view stripModeKey = "limitStripMode";
inline constexpr std::string_view stripPicksKey = "limitStripPicks";
inline constexpr std::string_view stripCountKey = "limitStripCount";
inline constexpr std::string_view remainingKey = "limitShowRemaining";
inline constexpr std::string_view tokensKey = "limitShowTokens";
inline constexpr std::array<Provider, 2> defaultShown{Provider::claude, Provider::codex};
inline constexpr int maxStrip = 2;
// From this screen width (points) the strip shows two providers unless told otherwise.
inline constexpr double wideScreenWidth = 1600;

// Raw values joined with "," in the list's order.
std::string encode(const std::vector<Provider>& providers);
// Comma list to providers, in the text's order: empty pieces, unknown names and repeats are
// dropped, blanks (not line breaks) around a name ignored. Nothing decodes like the empty text.
std::vector<Provider> decode(std::optional<std::string_view> stored);
// The stored providers (the defaults when nothing is stored) that are installed, in
// canonical order.
std::vector<Provider> shown(std::optional<std::string_view> stored,
                            const std::set<Provider>& installed);
// The closed strip's providers, at most two, in the order of `shown`. `lastActivity` maps a
// provider to its latest activity, in seconds on any one clock.
std::vector<Provider> strip(bool automatic, const std::vector<Provider>& picks,
                            const std::vector<Provider>& shown, int count,
                            const std::map<Provider, double>& lastActivity);
bool canPick(Provider provider, const std::vector<Provider>& picks, int count);
std::vector<Provider> toggle(Provider provider, const std::vector<Provider>& picks, int count);
int defaultStripCount(double screenWidth);
int stripCount(std::optional<std::int64_t> stored, double screenWidth);
double display(double percentage, bool remaining);
std::optional<double> pace(std::optional<double> fraction, bool remaining);

}  // namespace pindle::LimitSelection
