// The agents' token logs: any bytes as a transcript, read whole and in two visits, give the
// same lines, and every parsed record is one that spends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "RivirOzid/AgentLogs.h"
#include "RivirOzid/LineReader.h"

using namespace pindle;

namespace {

// One visit picks up where the state left off, and the callback runs for each line handed over.
// Lines are copied into owning strings because the same buffer serves the next visit, while the
// caller still holds this result to compare.
std::vector<std::string> visit(const std::filesystem::path& file, LineReader::FileState& state, LineReader::Buffer& buffer,
                               AgentLogs::LineParser& parser) {
    std::vector<std::string> lines;
    LineReader::readNewLines(file.c_str(), state, {AgentLogs::claudeNeedles, AgentLogs::minimumLineLength}, buffer,
                             [&](std::string_view line) {
                                 FUZZ_CHECK(line.size() >= AgentLogs::minimumLineLength);
                                 FUZZ_CHECK(line.find('\n') == std::string_view::npos);
                                 // In place, past the line, or copied: the same answer.
                                 const auto inPlace = parser.claude(line, true);
                                 // The id is copied out before the parser runs a second time, so
                                 // the comparison below does not depend on what the first result
                                 // still refers to.
                                 const std::optional<std::string> id = inPlace ? std::optional(std::string(inPlace->id)) : std::nullopt;
                                 const auto copied = parser.claude(line, false);
                                 // Both parses must agree before the block below, which reads the
                                 // id and the in-place record after testing only the copied one.
                                 FUZZ_CHECK(inPlace.has_value() == copied.has_value());
                                 if (copied) {
                                     FUZZ_CHECK(copied->id == *id);
                                     FUZZ_CHECK(copied->count.sum() >= 1);
                                     FUZZ_CHECK(copied->count == inPlace->count && copied->time == inPlace->time);
                                 }
                                 lines.emplace_back(line);
                             });
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path file = fuzz::scratch() / "transcript.jsonl";
    LineReader::Buffer buffer;
    FUZZ_CHECK(buffer.usable());
    AgentLogs::LineParser parser;

    fuzz::writeFile(file, bytes);
    LineReader::FileState whole;
    const std::vector<std::string> once = visit(file, whole, buffer, parser);
    const std::size_t lastNewline = bytes.rfind('\n');
    // Only finished lines are consumed. For "ab\ncd" the last newline is at 2, so the offset is 3
    // and "cd" stays for a later visit; without a newline it stays 0.
    FUZZ_CHECK(whole.offset == (lastNewline == std::string_view::npos ? 0 : lastNewline + 1));

    // Grown in two pieces, cut anywhere: the same lines, each once.
    fuzz::writeFile(file, bytes.substr(0, size / 2));
    // One state serves both visits. The first half of the file is the same after the rewrite, so
    // the offset reached in it still points at the start of a line.
    LineReader::FileState grown;
    std::vector<std::string> twice = visit(file, grown, buffer, parser);
    fuzz::writeFile(file, bytes);
    const std::vector<std::string> rest = visit(file, grown, buffer, parser);
    twice.insert(twice.end(), rest.begin(), rest.end());
    FUZZ_CHECK(twice == once);
    FUZZ_CHECK(grown.offset == whole.offset);

    // The whole input goes in as a single line, newlines included.
    if (const auto event = parser.codex(bytes)) FUZZ_CHECK(event->count.input >= 0);
    for (const TokenEvent& turn : AgentLogs::grokTurns(bytes)) FUZZ_CHECK(turn.count.sum() > 0 && turn.count.input >= 0);
    return 0;
}
