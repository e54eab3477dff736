#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// What reading packs did, counted for tests and figures, and where its log lines go.
struct PackReads {
    // Told on the main thread before a file of a pack is opened.
    std::function<void(const std::filesystem::path&)> opening;
    // A refused pack.json, a sheet too large for a pack or one past the budget; standard error
    // when unset.
    std::function<void(const std::string&)> log;
    std::size_t headers = 0;  // sheets whose header was read
    std::size_t decodes = 0;  // sheets decoded whole

    void open(const std::filesystem::path& file) const;
    void say(const std::string& line) const;
};

// The character packs: found and validated once, the one the "pet" setting chooses (the
// built-in "tov" when it names no valid pack), and its frames cut from the sheets at the sizes
// views ask for, cached per pack, clip and size until unused for a minute. Finding and
// validating reads pack.json and each sheet's header only; a sheet is decoded when a frame of
// it is first asked for, once per file it really is (however many clips name it, by whatever
// path), and a pack's decoded sheets stay within a budget of pixels. Main thread only; the
// decoding may run on the thread pool.
class CharacterCache : public QObject {
    Q_OBJECT

public:
    static constexpr const char* builtIn = "tov";
    // Cached frames nobody asked for during this long are dropped.
    static constexpr double unusedLifetime = 60;

    struct Reading {
        // Nothing is read until load(): the app reads its packs once its bridge listens.
        bool deferred = false;
        // Sheets decode on the thread pool: until framesReady() tells a variant is there,
        // frames() gives the frame it gave last at that size (nothing before the first).
        // Otherwise frames() decodes in place.
        bool inBackground = false;
    };

    CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock,
                   QObject* parent = nullptr);
    CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock, Reading reading,
                   QObject* parent = nullptr);

    // The folder after the first "--characters" of the arguments when one follows it, else
    // resources/characters beside the executable.
    static std::filesystem::path packsRoot(const QStringList& arguments,
                                           const std::filesystem::path& executableFolder);
    // A pack is refused when a clip has more frames than this, or a sheet more pixels than
    // this once decoded: a show steps through every frame, and a sheet is decoded whole.
    static constexpr std::int64_t clipFrameLimit = 1024;
    static constexpr qint64 sheetPixelLimit = qint64(1) << 24;
    // All the sheets of the pack in use decode to at most this many pixels together.
    static constexpr qint64 sheetBudget = 4 * sheetPixelLimit;
    // A pack.json larger or nested deeper than this is refused unparsed (with a log line).
    static constexpr std::uint64_t packFileLimit = 4 << 20;
    static constexpr int packNestingLimit = 16;

    // `reads`, when given, counts what was read and gets the log lines.
    static std::optional<CharacterPack> loadPack(const std::filesystem::path& folder,
                                                 PackReads* reads = nullptr);
    struct Decoded {
        QImage image;
        bool tooLarge = false;  // more pixels than the limit asked for
    };
    // The first image of a file of a pack (PackFile's rules), decoded; null when it cannot
    // be read or holds more than `pixelLimit` pixels. Any thread.
    static Decoded decodeSheet(const std::filesystem::path& folder, const std::string& file,
                               qint64 pixelLimit);
    static QImage sheet(const std::filesystem::path& folder, const std::string& file);
    // The valid packs of a folder: the built-in one first, then by lower-cased name.
    static std::vector<PackInfo> scanPacks(const std::filesystem::path& root, PackReads* reads = nullptr);

    // Finds the packs and follows the "pet" setting from now on; once (the constructor
    // already did unless deferred). Announces loaded(), not petPackChanged().
    void load();
    bool isLoaded() const { return loaded_; }
    void setSheetBudget(qint64 pixels) { budget_ = pixels; }
    PackReads& reads() { return reads_; }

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
    // Variants cut (a failed one counts until it is tried again).
    std::size_t cachedVariants() const { return cache_.size(); }
    std::size_t decodedSheets() const { return sheets_.size(); }

signals:
    // The pack in use (or only the "pet" choice) changed; the mascot director resets.
    void petPackChanged();
    void idChanged();
    // load() found the packs and chose one.
    void loaded();
    // Frames decoded in the background are there to be asked for.
    void framesReady();

private:
    struct Entry {
        std::vector<QImage> frames;
        Date lastUse;
    };
    struct Sheet {
        QImage image;
        Date lastUse;
    };
    // A variant to cut: the clip at a size, from the pack chosen at `generation`.
    struct Job {
        std::string key;
        std::string clip;
        int pixels = 0;
        std::uint64_t generation = 0;
        std::filesystem::path real;
    };
    struct Cut;
    struct Made;

    void choose();
    bool request(const std::string& key, const std::string& clip, int pixels);
    std::optional<Cut> prepare(Job& job);
    void finish(const Job& job, Made made);
    void runInBackground();
    void refuse(const std::filesystem::path& real, const std::string& file);

    std::filesystem::path characters_;
    Settings& settings_;
    Clock& clock_;
    Reading reading_;
    bool loaded_ = false;
    PackReads reads_;
    std::vector<PackInfo> packs_;
    std::string id_ = builtIn;
    std::filesystem::path root_;
    std::optional<CharacterPack> pack_;
    std::map<std::string, Entry> cache_;
    std::optional<std::string> resolved_;
    // Decoded sheets of the pack in use by the file they really are, and the pixels each was
    // charged against the budget (kept after the sheet itself falls out).
    std::map<std::filesystem::path, Sheet> sheets_;
    std::map<std::filesystem::path, qint64> charged_;
    qint64 budget_ = sheetBudget;
    std::deque<Job> queue_;
    std::set<std::string> queued_;
    std::map<int, QImage> lastGiven_;
    bool cutting_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace pindle
