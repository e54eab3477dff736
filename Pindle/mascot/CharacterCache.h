#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QStringList>

#include "RivirOzid/Date.h"
#include "mascot/CharacterPack.h"

namespace pindle {

class Clock;
class Settings;

// A valid pack found in the packs folder, for the pickers.
struct PackInfo {
    std::string id;    // the folder's name
    std::string name;  // the pack's own name
    std::filesystem::path url;
    bool operator==(const PackInfo&) const = default;
};

// The character packs: found and validated once, the one the "pet" setting chooses (the
// built-in "tov" when it names no valid pack), and its frames cut from the sheets at the sizes
// views ask for, cached per pack, clip and size until unused for a minute. Main thread only.
class CharacterCache : public QObject {
    Q_OBJECT

public:
    static constexpr const char* builtIn = "tov";
    // Cached frames nobody asked for during this long are dropped.
    static constexpr double unusedLifetime = 60;

    CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock,
                   QObject* parent = nullptr);

    // The folder after the first "--characters" of the arguments when one follows it, else
    // resources/characters beside the executable.
    static std::filesystem::path packsRoot(const QStringList& arguments,
                                           const std::filesystem::path& executableFolder);
    // A pack is refused when a clip has more frames than this, or a sheet more pixels than
    // this once decoded: a show steps through every frame, and a sheet is decoded whole.
    static constexpr std::int64_t clipFrameLimit = 1024;
    static constexpr qint64 sheetPixelLimit = qint64(1) << 24;

    static std::optional<CharacterPack> loadPack(const std::filesystem::path& folder);
    // The first image of a file of a pack (PackFile's rules), decoded; null when it cannot
    // be read or holds more than sheetPixelLimit pixels.
    static QImage sheet(const std::filesystem::path& folder, const std::string& file);
    // The valid packs of a folder: the built-in one first, then by lower-cased name.
    static std::vector<PackInfo> scanPacks(const std::filesystem::path& root);

    const std::filesystem::path& characters() const { return characters_; }
    const std::vector<PackInfo>& packs() const { return packs_; }
    const std::string& id() const { return id_; }
    const std::filesystem::path& root() const { return root_; }
    // Absent when not even the built-in pack loads.
    const CharacterPack* pack() const { return pack_ ? &*pack_ : nullptr; }

    // The id the "pet" setting maps to.
    std::string resolvedID() const;
    // Follows the "pet" setting; acts (and announces petPackChanged) only when its stored text
    // differs from the one the last reload acted on.
    void reload();

    // Frame `index` of a clip of the pack in use, about `size` pixels square (rounded up to a
    // multiple of 64, never above the pack's own frame size); frame 0 for an index out of
    // range; a null image when the clip or its sheet is missing.
    QImage frames(const std::string& clip, long long index, long long size);
    void prune();
    std::size_t cachedVariants() const { return cache_.size(); }

signals:
    // The pack in use (or only the "pet" choice) changed; the mascot director resets.
    void petPackChanged();
    void idChanged();

private:
    struct Entry {
        std::vector<QImage> frames;
        Date lastUse;
    };

    std::vector<QImage> cut(const std::string& clip, int pixels) const;

    std::filesystem::path characters_;
    Settings& settings_;
    Clock& clock_;
    std::vector<PackInfo> packs_;
    std::string id_ = builtIn;
    std::filesystem::path root_;
    std::optional<CharacterPack> pack_;
    std::map<std::string, Entry> cache_;
    std::optional<std::string> resolved_;
};

}  // namespace pindle
