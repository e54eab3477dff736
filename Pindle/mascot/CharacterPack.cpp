#include "mascot/CharacterPack.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace pindle {

namespace {

using nlohmann::json;

// Thrown inside the decoder for the first value that does not fit; the loader turns it into
// "no pack".
struct Refused {};

const json* field(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& required(const json& object, const char* key) {
    const json* value = field(object, key);
    if (!value) throw Refused{};
    return *value;
}

std::int64_t integer(const json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) throw Refused{};
        return value.get<std::int64_t>();
    }
    // A whole number written with a fraction part still decodes as an integer.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    throw Refused{};
}

std::string text(const json& value) {
    if (!value.is_string()) throw Refused{};
    return value.get<std::string>();
}

bool boolean(const json* value) {
    if (!value) return false;
    if (!value->is_boolean()) throw Refused{};
    return value->get<bool>();
}

std::vector<std::int64_t> integers(const json& value) {
    if (!value.is_array()) throw Refused{};
    std::vector<std::int64_t> list;
    for (const json& entry : value) list.push_back(integer(entry));
    return list;
}

CharacterPack::Clip decodeClip(const json& object) {
    if (!object.is_object()) throw Refused{};
    CharacterPack::Clip clip;
    clip.file = text(required(object, "file"));
    clip.frames = integer(required(object, "frames"));
    const json& fps = required(object, "fps");
    if (!fps.is_number()) throw Refused{};
    clip.fps = fps.get<double>();
    clip.loop = boolean(field(object, "loop"));
    if (const json* contacts = field(object, "contacts")) clip.contacts = integers(*contacts);
    clip.mirrorable = boolean(field(object, "mirrorable"));
    if (const json* rests = field(object, "rests")) clip.rests = integers(*rests);
    return clip;
}

CharacterPack decodePack(const json& object) {
    if (!object.is_object()) throw Refused{};
    CharacterPack pack;
    pack.name = text(required(object, "name"));
    pack.frameSize = integer(required(object, "frameSize"));
    const json& clips = required(object, "clips");
    if (!clips.is_object()) throw Refused{};
    for (const auto& [name, clip] : clips.items()) pack.clips.emplace(name, decodeClip(clip));
    return pack;
}

}  // namespace

const CharacterPack::Clip* CharacterPack::find(const std::string& clip) const {
    const auto it = clips.find(clip);
    return it == clips.end() ? nullptr : &it->second;
}

std::optional<std::filesystem::path> sheetPath(const std::filesystem::path& folder,
                                               const std::string& file) {
    const std::filesystem::path relative(file);
    if (file.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    return folder / relative;
}

std::optional<CharacterPack> decodeCharacterPack(std::string_view text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    CharacterPack pack;
    try {
        pack = decodePack(document);
    } catch (const Refused&) {
        return std::nullopt;
    }
    if (pack.frameSize <= 0 || !pack.hasClip("idle")) return std::nullopt;
    for (const auto& [name, clip] : pack.clips)
        if (clip.frames < 1 || !(clip.fps > 0)) return std::nullopt;
    return pack;
}

}  // namespace pindle
