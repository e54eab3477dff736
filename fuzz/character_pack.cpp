// A character pack's pack.json, which anyone may put in the packs folder: any bytes give a
// pack or nothing, a pack keeps the promises its users rely on, and no clip's file leads out
// of the pack's folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "mascot/CharacterPack.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<CharacterPack> pack = decodeCharacterPack(fuzz::bytesOf(data, size));
    if (!pack) return 0;
    FUZZ_CHECK(pack->frameSize > 0);
    FUZZ_CHECK(pack->hasClip("idle"));
    const std::filesystem::path folder = "/packs/tov";
    for (const auto& [name, clip] : pack->clips) {
        FUZZ_CHECK(clip.frames >= 1);
        FUZZ_CHECK(clip.fps > 0);
        const std::optional<std::filesystem::path> sheet = sheetPath(folder, clip.file);
        if (!sheet) continue;
        const std::string inside = sheet->lexically_normal().string();
        FUZZ_CHECK(inside.rfind(folder.string() + "/", 0) == 0);
    }
    return 0;
}
