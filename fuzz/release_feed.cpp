// The maker's version feed: any bytes give either nothing or a release within the feed's
// limits.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "RivirOzid/Release.h"
#include "RivirOzid/Text.h"

using namespace pindle;

// Validates the input once and, if a release comes back, holds its build number, version text and
// notes to the feed's limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Release> release = ReleaseFeed::validate(fuzz::bytesOf(data, size));
    if (!release) return 0;
    // Strictly less: input of exactly maxBytes must already have been refused.
    FUZZ_CHECK(size < ReleaseFeed::maxBytes);
    FUZZ_CHECK(release->yapi >= ReleaseFeed::minBuild && release->yapi <= ReleaseFeed::maxBuild);
    FUZZ_CHECK(!release->surum.empty());
    // The list of notes may be empty, but a note in it may not.
    FUZZ_CHECK(release->notlar.size() <= ReleaseFeed::maxNotes);
    for (const std::string& note : release->notlar) {
        FUZZ_CHECK(!note.empty());
        FUZZ_CHECK(Text::characterCount(note) <= ReleaseFeed::maxNoteCharacters);
        for (std::string_view character : Text::characters(note))
            FUZZ_CHECK(!Text::isLineBreak(Text::firstCodePoint(character)));
    }
    return 0;
}
