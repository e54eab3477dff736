// The question tool's input, as the agent sent it through the hook: any bytes give questions or
// none, and an answer built from them is a JSON document that allows the tool.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/DecisionOutput.h"

using namespace pindle;
using json = nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::bytesOf(data, size));
    const std::vector<AgentQuestion> questions = DecisionOutput::questions(input);

    // The first option of every question, as a person would pick on the card.
    DecisionOutput::Selections selections;
    for (const AgentQuestion& question : questions)
        if (!question.options.empty()) selections[question.question] = {question.options.front().label};

    std::optional<std::string> answer;
    try {
        answer = DecisionOutput::answers(input, selections);
    } catch (const std::invalid_argument&) {
        // Refused: not a JSON document, or one holding a number JSON cannot write.
        return 0;
    }
    if (!answer) return 0;
    FUZZ_CHECK(!questions.empty());
    const json document = json::parse(*answer, nullptr, false);
    FUZZ_CHECK(document.is_object());
    const json& output = document.at("hookSpecificOutput");
    FUZZ_CHECK(output.at("permissionDecision") == "allow");
    const json& answers = output.at("updatedInput").at("answers");
    for (const AgentQuestion& question : questions) FUZZ_CHECK(answers.contains(question.question));
    return 0;
}
