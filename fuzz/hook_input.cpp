// Hook input bytes → JSON → HookEvent → wire JSON → strict decoding. Whatever an agent writes on
// the hook's standard input, the event built from it must stay within its limits and cross the
// wire unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/Agent.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Text.h"

using namespace pindle;
using json = nlohmann::json;

namespace {

void checkLimits(const HookEvent& event) {
    FUZZ_CHECK(Text::characterCount(event.message) <= 8000);
    FUZZ_CHECK(!event.delta || Text::characterCount(*event.delta) <= 16000);
    FUZZ_CHECK(event.toolInput.has_value() == event.inputTruncated.has_value());
    if (event.toolInput) FUZZ_CHECK(event.toolInput->size() <= (*event.inputTruncated ? 16000u : 16384u));
    if (event.backgroundTasks) {
        FUZZ_CHECK(event.backgroundTasks->size() <= 64);
        for (const BackgroundJob& job : *event.backgroundTasks)
            FUZZ_CHECK(Text::characterCount(job.description) <= 160);
    }
    if (event.title) {
        FUZZ_CHECK(Text::characterCount(*event.title) <= 80);
        FUZZ_CHECK(Text::nonEmptyLines(*event.title).size() <= 1);
    }
    FUZZ_CHECK(event.requestID.size() == 36);
}

void roundTrip(const HookEvent& event) {
    const json wire = toJson(event);
    const auto direct = hookEventFromJson(wire);
    FUZZ_CHECK(direct.has_value());
    FUZZ_CHECK(*direct == event);
    // The line the hook sends: every text in the event must be encodable as it is.
    std::string line;
    try {
        line = wire.dump();
    } catch (const json::exception&) {
        FUZZ_CHECK(!"the event holds text that is not UTF-8");
    }
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    const auto decoded = hookEventFromJsonText(line);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read as the hook reads it.
    const json input = BoundedJson::parseWithin(fuzz::bytesOf(data, size), hookInputDepth);
    if (input.is_discarded()) return 0;
    // Only the agent and whether the event is a prompt change how the input is read.
    for (Agent agent : allAgents) {
        for (const char* name : {"UserPromptSubmit", "Stop"}) {
            if (agent != Agent::claude && name[0] == 'S') continue;
            HookEvent event = HookEvent::fromInput(agent, name, input);
            FUZZ_CHECK(event.agent == agent && event.event == name);
            checkLimits(event);
            roundTrip(event);
            // What the hook adds from its own process before sending.
            event.launcher = AgentLauncher{agent, event.sessionID.empty() ? std::nullopt
                                                                          : std::optional(event.sessionID)};
            event.headless = true;
            event.pid = static_cast<std::int32_t>(size);
            event.host = event.cwd;
            roundTrip(event);
        }
    }
    return 0;
}
