// Session titles from the agents' own records: the Claude desktop application's session files,
// Codex's session index and Claude Code's transcripts. Reading them from files gives exactly
// what parsing their bytes gives, a transcript read as it grew included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/Text.h"
#include "RivirOzid/TranscriptTitles.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path home = fuzz::scratch() / "titles-home";
    static const std::filesystem::path index = home / TitleResolver::codexIndexFile;
    static const std::filesystem::path record =
        home / TitleResolver::claudeSessionsFolder / "local_0001.json";
    static const bool made = [] {
        std::filesystem::create_directories(index.parent_path());
        std::filesystem::create_directories(record.parent_path());
        return true;
    }();
    (void)made;
    fuzz::writeFile(index, bytes);
    fuzz::writeFile(record, bytes);

    // A transcript read as it grows, in two pieces, gives what its whole bytes give.
    static const std::filesystem::path transcript = fuzz::scratch() / "transcript.jsonl";
    TranscriptTitles titles;
    fuzz::writeFile(transcript, bytes.substr(0, size / 2));
    (void)titles.read(transcript);
    fuzz::writeFile(transcript, bytes);
    const auto grown = titles.read(transcript);
    if (size <= TranscriptTitles::tailBytes) FUZZ_CHECK(grown == TitleResolver::customTitle(bytes));

    const auto before = fuzz::snapshot(fuzz::scratch());
    const auto claude = TitleResolver::claude(bytes);
    const auto codex = TitleResolver::codex(bytes);
    const auto title = TitleResolver::customTitle(bytes);
    if (title) FUZZ_CHECK(Text::repairUtf8(*title) == *title);

    // A fresh cache: a file of the same size and time may not stand for another content.
    MetadataFileCache cache;
    const auto loaded = TitleResolver::load(home, cache);
    std::map<std::string, SessionMetadata> expected;
    for (const auto& [id, metadata] : codex) expected["codex:" + id] = metadata;
    if (claude) expected["claude:" + claude->first] = claude->second;
    FUZZ_CHECK(loaded == expected);
    // The second look comes from the cache and agrees.
    FUZZ_CHECK(TitleResolver::load(home, cache) == loaded);
    // Readers only: nothing was written anywhere.
    FUZZ_CHECK(fuzz::snapshot(fuzz::scratch()) == before);
    return 0;
}
