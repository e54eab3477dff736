/*
 * Fixed tables that turn a provider into its stored name, its agent, its command names and its
 * letter, and turn a stored name or an agent back into a provider. The switches have no default
 * label, so a compiler that warns about unhandled enumerators can point at the tables a new
 * provider still needs.
 */
#include "RivirOzid/Provider.h"

namespace pindle {

std::string_view rawValue(Provider provider) {
    switch (provider) {
        case Provider::claude: return "claude";
        case Provider::codex: return "codex";
        case Provider::antigravity: return "antigravity";
        case Provider::grok: return "grok";
    }
    // Reached only with a value outside the enumerators, such as one cast from an integer.
    return "claude";
}

std::optional<Provider> providerFromRaw(std::string_view raw) {
    // Searches through rawValue itself, so both directions share one table; a provider left out of
    // allProviders would never be found here.
    for (Provider provider : allProviders)
        if (rawValue(provider) == raw) return provider;
    return std::nullopt;
}

Provider providerFromAgent(Agent agent) {
    switch (agent) {
        case Agent::claude: return Provider::claude;
        case Agent::codex: return Provider::codex;
        case Agent::antigravity: return Provider::antigravity;
        case Agent::grok: return Provider::grok;
    }
    return Provider::claude;
}

Agent agent(Provider provider) {
    switch (provider) {
        case Provider::claude: return Agent::claude;
        case Provider::codex: return Agent::codex;
        case Provider::antigravity: return Agent::antigravity;
        case Provider::grok: return Agent::grok;
    }
    return Agent::claude;
}

std::vector<std::string_view> commands(Provider provider) {
    switch (provider) {
        case Provider::claude: return {"claude"};
        case Provider::codex: return {"codex"};
        case Provider::antigravity: return {"agy"};
        case Provider::grok: return {"grok"};
    }
    return {};
}

std::string_view monogram(Provider provider) {
    switch (provider) {
        case Provider::claude: return "C";
        // The same letter as claude, so a monogram alone does not identify a provider.
        case Provider::codex: return "C";
        case Provider::antigravity: return "A";
        case Provider::grok: return "G";
    }
    return "C";
}

bool countsTokens(Provider) { return true; }

}  // namespace pindle
