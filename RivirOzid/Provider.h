#pragma once
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "RivirOzid/Agent.h"

namespace pindle {

// The sources of usage limits, in their canonical order. The raw value is what settings store.
enum class Provider { claude, codex, antigravity, grok };

inline constexpr std::array<Provider, 4> allProviders{Provider::claude, Provider::codex,
                                                      Provider::antigravity, Provider::grok};

std::string_view rawValue(Provider provider);
// Exact, case-sensitive match of the raw value; anything else is no provider.
std::optional<Provider> providerFromRaw(std::string_view raw);
// Each agent has the provider of the same name, and back.
Provider providerFromAgent(Agent agent);
Agent agent(Provider provider);
// The provider's command-line executable names.
std::vector<std::string_view> commands(Provider provider);
// One capital letter standing for the provider where it has no icon.
std::string_view monogram(Provider provider);
bool countsTokens(Provider provider);

}  // namespace pindle
