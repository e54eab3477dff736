// The desktop-session filter reads the head of an agent's transcript (and Grok's session
// summary); any content of those files gives a verdict, the same one each time.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/HookEvent.h"

using namespace pindle;

namespace {

// The id the seeds use, so that the fuzzer can reach the paths that compare it.
constexpr const char* sessionID = "019a0000-0000-7000-8000-000000000001";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path transcript = fuzz::scratch() / "transcript.jsonl";
    static const std::filesystem::path grok = fuzz::scratch() / "grok-sessions";
    static const std::filesystem::path summary = [] {
        const auto folder = grok / "project" / sessionID;
        std::filesystem::create_directories(folder);
        return folder / "summary.json";
    }();
    fuzz::writeFile(transcript, bytes);
    fuzz::writeFile(summary, bytes);

    const auto before = fuzz::snapshot(fuzz::scratch());
    for (Agent agent : allAgents) {
        HookEvent event = HookEvent::fromInput(
            agent, "SessionStart",
            nlohmann::json{{"session_id", sessionID}, {"transcript_path", transcript.string()}});
        for (bool launched : {false, true}) {
            if (launched) {
                event.headless = true;
                event.launcher = AgentLauncher{Agent::claude, std::nullopt};
            }
            const FilterVerdict verdict = DesktopFilter::verdict(event, grok);
            FUZZ_CHECK(DesktopFilter::verdict(event, grok) == verdict);
        }
    }
    const auto kind = GrokSessions::kind(sessionID, grok);
    FUZZ_CHECK(GrokSessions::isHeadless(sessionID, grok) == kind.value_or(false));
    // Readers only: nothing was written anywhere.
    FUZZ_CHECK(fuzz::snapshot(fuzz::scratch()) == before);
    return 0;
}
