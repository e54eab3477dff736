#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindle {

// One character pack as its pack.json describes it: named clips, each a horizontal sheet of
// square frames.
struct CharacterPack {
    struct Clip {
        std::string file;
        std::int64_t frames = 0;
        double fps = 0;
        bool loop = false;
        std::vector<std::int64_t> contacts;
        bool mirrorable = false;
        // Frames on which a looping clip may stop.
        std::optional<std::vector<std::int64_t>> rests;
        bool operator==(const Clip&) const = default;
    };

    std::string name;
    std::int64_t frameSize = 0;
    std::map<std::string, Clip> clips;

    bool hasClip(const std::string& clip) const { return clips.contains(clip); }
    const Clip* find(const std::string& clip) const;
    bool operator==(const CharacterPack&) const = default;
};

// A pack from the text of its pack.json, or nothing at the first fault: not a JSON object of
// the expected shape (a present null counts as absent, a value of the wrong type refuses the
// pack), a frame size below 1, no "idle" clip, a clip without frames or with a rate that is
// not positive. Its sheets are the loader's to check (CharacterCache::loadPack).
std::optional<CharacterPack> decodeCharacterPack(std::string_view text);

// A sheet's path inside a pack folder; nothing for a name that would leave the folder
// (absolute, or with a ".." step), so a pack cannot make the app read files elsewhere.
std::optional<std::filesystem::path> sheetPath(const std::filesystem::path& folder,
                                               const std::string& file);

// A file of a pack, open for reading. Packs come from anywhere: only a regular file inside the
// pack folder opens (a link only when it leads to one there), of at most the size asked for,
// and opening never waits on a FIFO or device.
class PackFile {
public:
    static std::optional<PackFile> open(const std::filesystem::path& folder, const std::string& file,
                                        std::uint64_t limit);
    PackFile(PackFile&& other) noexcept;
    PackFile& operator=(PackFile&&) = delete;
    ~PackFile();

    std::uint64_t size() const { return size_; }
    // The whole file; nothing on a read error.
    std::optional<std::string> read();
    // Hands the descriptor over; the caller closes it (close() when nothing else will).
    int release();
    static void close(int fd);

private:
    PackFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace pindle
