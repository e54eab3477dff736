// Delivery proof: any transcript bytes and window URL give an answer, and a user line or an
// answer of the agent written after whatever the transcript holds is always found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/Agent.h"
#include "RivirOzid/DeliveryProof.h"
#include "RivirOzid/Text.h"

using namespace pindle;
using json = nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::string text = Text::repairUtf8(bytes.substr(0, std::min<std::size_t>(size, 40)));

    for (Agent agent : allAgents) (void)DeliveryProof::containsUser(bytes, text, agent);

    const std::string claudeLine =
        json{{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}}.dump();
    const std::string codexLine =
        json{{"type", "response_item"},
             {"payload",
              {{"role", "user"},
               {"content", json::array({{{"type", "input_text"}, {"text", text}}})}}}}
            .dump();
    const std::string transcript(bytes);
    FUZZ_CHECK(DeliveryProof::containsUser(transcript + "\n" + claudeLine, text, Agent::claude));
    FUZZ_CHECK(DeliveryProof::containsUser(transcript + "\n" + codexLine, text, Agent::codex));
    FUZZ_CHECK(!DeliveryProof::containsUser(transcript + "\n" + claudeLine, text, Agent::grok));

    // The agent's own answer written after whatever the transcript holds is always found.
    for (Agent agent : allAgents) (void)DeliveryProof::containsAssistant(bytes, agent);
    FUZZ_CHECK(DeliveryProof::containsAssistant(transcript + "\n{\"type\":\"assistant\"}",
                                                Agent::claude));
    FUZZ_CHECK(DeliveryProof::containsAssistant(
        transcript + "\n{\"type\":\"response_item\",\"payload\":{\"role\":\"assistant\"}}",
        Agent::codex));

    // The same bytes as the address of the desktop application's window.
    const std::string_view url = bytes.substr(0, bytes.find('\n'));
    (void)DeliveryProof::targetURL(url, "local_0a1b");
    (void)DeliveryProof::targetURL(url, text);
    FUZZ_CHECK(!DeliveryProof::targetURL(url, ""));
    return 0;
}
