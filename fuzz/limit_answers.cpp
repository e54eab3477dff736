// The agents' answers about their plan limits: any bytes as Claude Code's /usage output, as a
// reset time, as its state file, and as the JSON of the other tools' answers and Codex's log
// lines. Whatever comes, a reading has a session or weekly window and a known asOf, nothing
// throws, and the state file's scan agrees with the file parsed whole wherever that parses.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/AgentUsage.h"
#include "RivirOzid/ClaudeUsage.h"

using namespace pindle;

namespace {

const Date now{799323630};

void checkReading(const std::optional<AgentLimits>& limits) {
    if (!limits) return;
    FUZZ_CHECK(limits->hasWindow());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const ProbeResult result = ClaudeUsage::parse(bytes, now, "Europe/Istanbul");
    if (const auto* limits = std::get_if<AgentLimits>(&result)) {
        FUZZ_CHECK(limits->hasWindow());
        FUZZ_CHECK(limits->asOf == now);
    }
    if (size < 200) (void)ClaudeUsage::parseResetTime(bytes, now, "Europe/Istanbul");
    (void)AgentUsage::lastObjectLine(bytes);

    const nlohmann::json answer = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    checkReading(AgentUsage::antigravity(answer, now));
    checkReading(AgentUsage::codexRateLimits(answer, now, "Europe/Istanbul"));
    checkReading(AgentUsage::codexLogLimits(answer, now));
    checkReading(AgentUsage::grokBilling(answer, now));
    checkReading(ClaudeUsage::cachedLimits(answer, now));
    checkReading(ClaudeUsage::rateLimits(answer));

    static const std::filesystem::path state = fuzz::scratch() / "claude.json";
    fuzz::writeFile(state, bytes);
    const std::optional<AgentLimits> scanned = ClaudeUsage::cachedLimitsInFile(state, now);
    checkReading(scanned);
    if (answer.is_object()) FUZZ_CHECK(scanned == ClaudeUsage::cachedLimits(answer, now));
    return 0;
}
