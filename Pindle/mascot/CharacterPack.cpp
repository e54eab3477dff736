/*
 * Turns the text of a pack description into a CharacterPack and opens the files it names without
 * leaving the pack folder. decodeCharacterPack parses without exceptions, builds the pack through
 * small typed readers that throw Refused at the first misfit, and then checks the values of the
 * finished pack. Opening goes through sheetPath for the name and then PackFile::open, which checks
 * the descriptor first and the resolved path afterwards. A PackFile owns its descriptor until
 * release() hands it on, and read() is bounded by the size recorded at opening.
 */
#include "mascot/CharacterPack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

namespace pindle {

namespace {

using nlohmann::json;

// Thrown inside the decoder for the first value that does not fit; the loader turns it into
// "no pack".
struct Refused {};

// Folds a missing key and an explicit null into one null pointer, so callers test for absence
// once. The pointer leads into the parsed document and is good only while that document lives.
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
        // Converting an unsigned value above INT64_MAX would wrap: 9223372036854775808 would
        // arrive as the lowest int64.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) throw Refused{};
        return value.get<std::int64_t>();
    }
    // A whole number written with a fraction part still decodes as an integer.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 24.0 passes and becomes 24, while 24.5 is refused. The bounds stay a little inside the
        // int64 range (about 9.22e18), because casting a double outside it is undefined.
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
    // A missing key leaves rests without a value, while an empty array gives it an empty list. For
    // contacts both cases end as the same empty vector.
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
    // Looks at whole steps, so "a..b.png" passes while "a/../b.png" is refused even though it
    // would end up inside the folder.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    return folder / relative;
}

namespace {

// Whether `path` lies below `folder` (both canonical).
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    // Comparing step by step keeps /packs/cat2/a.png out of /packs/cat, which a plain string
    // prefix would let in. The folder itself does not count as inside.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

}  // namespace

std::optional<PackFile> PackFile::open(const std::filesystem::path& folder, const std::string& file,
                                       std::uint64_t limit) {
    const std::optional<std::filesystem::path> path = sheetPath(folder, file);
    if (!path) return std::nullopt;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // Owns the descriptor from here on, so each early return below closes it.
    PackFile opened(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    opened.size_ = static_cast<std::uint64_t>(info.st_size);
    // Where the name really leads, and that it is the file that was opened.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(*path, error);
    if (error) return std::nullopt;
    // The folder may itself be reached through a link, so it is resolved too; otherwise its steps
    // would not match those of the resolved file.
    const std::filesystem::path home = std::filesystem::canonical(folder, error);
    if (error || !inside(real, home)) return std::nullopt;
    struct stat there {};
    // Device and inode together identify a file. If the name came to lead elsewhere after the
    // open, they differ and the descriptor is dropped.
    if (::stat(real.c_str(), &there) != 0 || there.st_dev != info.st_dev || there.st_ino != info.st_ino)
        return std::nullopt;
    return opened;
}

// The source is left with -1, which close() ignores, so the descriptor is closed only once.
PackFile::PackFile(PackFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

PackFile::~PackFile() { close(fd_); }

int PackFile::release() { return std::exchange(fd_, -1); }

void PackFile::close(int fd) {
    if (fd >= 0) ::close(fd);
}

// Reads on from the descriptor's current position, so a second call does not start over. A file
// that shrank gives a shorter string, not a failure.
std::optional<std::string> PackFile::read() {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size_));
    char buffer[65536];
    // Never past the size it had when opened, however it grows meanwhile.
    while (bytes.size() < size_) {
        const std::size_t want = std::min<std::uint64_t>(sizeof buffer, size_ - bytes.size());
        const ssize_t got = ::read(fd_, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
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
    // Written as a negation so that a NaN rate would be refused as well.
    for (const auto& [name, clip] : pack.clips)
        if (clip.frames < 1 || !(clip.fps > 0)) return std::nullopt;
    return pack;
}

}  // namespace pindle
