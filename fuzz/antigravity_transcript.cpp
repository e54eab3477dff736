// Antigravity's transcripts: any file content gives an answer within its limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "RivirOzid/Text.h"

using namespace pindle;

// Writes the input to one reused scratch file, then puts the three readers' answers against each
// other and against the raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path file = fuzz::scratch() / "transcript.jsonl";
    fuzz::writeFile(file, bytes);

    // Taken after the write, so the input file itself belongs to the baseline.
    const auto before = fuzz::snapshot(fuzz::scratch());
    if (const auto reply = AntigravityTranscript::lastReply(file.string())) {
        FUZZ_CHECK(!reply->empty());
        FUZZ_CHECK(Text::characterCount(*reply) <= 8000);
        FUZZ_CHECK(Text::repairUtf8(*reply) == *reply);
    }
    const auto typed = AntigravityTranscript::typedInput(file.string());
    if (bytes.empty()) {
        FUZZ_CHECK(!typed.has_value());
    } else {
        FUZZ_CHECK(typed == (bytes.find("\"USER_INPUT\"") != std::string_view::npos));
    }
    // An empty optional does not equal false, so an empty file, which gives no typed answer, must
    // not be called a subagent.
    FUZZ_CHECK(AntigravityTranscript::isSubagent(file.string()) == (typed == false));
    // Readers only: nothing was written anywhere.
    FUZZ_CHECK(fuzz::snapshot(fuzz::scratch()) == before);
    return 0;
}
