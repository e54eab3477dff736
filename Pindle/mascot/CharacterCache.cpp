#include "mascot/CharacterCache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

#include <QFile>
#include <QImageReader>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Text.h"
#include "platform/OffMainThread.h"

#include "settings/Settings.h"
#include "platform/Clock.h"

namespace pindle {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sizes round up to multiples of 64 to keep few variants per clip; a pack is never scaled up.
int pixelsFor(long long size, std::int64_t frameSize) {
    const long long wanted = size < 1 ? 64 : std::min<long long>(size, frameSize);
    return static_cast<int>(std::min<long long>((wanted + 63) / 64 * 64, frameSize));
}

// A sheet's file is at most this large.
constexpr std::uint64_t sheetFileLimit = 32 << 20;

// The file a sheet's name really leads to, by which sheets are shared; nothing when there is
// none (PackFile refuses what leaves the folder when it is opened).
std::optional<std::filesystem::path> realSheet(const std::filesystem::path& folder, const std::string& file) {
    const std::optional<std::filesystem::path> path = sheetPath(folder, file);
    if (!path) return std::nullopt;
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(*path, error);
    if (error) return std::nullopt;
    return real;
}

// An opened pack file handed to Qt's picture readers.
bool handOver(QFile& device, PackFile opened) {
    const int fd = opened.release();
    if (device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    PackFile::close(fd);
    return false;
}

// A sheet opened the way every pack file is, then handed to Qt's picture readers.
bool openSheet(QFile& device, const std::filesystem::path& folder, const std::string& file) {
    std::optional<PackFile> opened = PackFile::open(folder, file, sheetFileLimit);
    return opened && handOver(device, std::move(*opened));
}

// A sheet's size as its header gives it; invalid when the file cannot be read as a picture,
// claims no size, or is larger or claims more pixels than a sheet may hold (told in the log).
QSize claimedSize(const std::filesystem::path& folder, const std::string& file, PackReads* reads) {
    if (reads) reads->open(folder / file);
    // Any size opens, so that a refusal for size is told apart from a missing file.
    std::optional<PackFile> opened = PackFile::open(folder, file, UINT64_MAX);
    if (!opened) return {};
    const auto refused = [&](const std::string& why) {
        if (reads) reads->say("pack " + folder.filename().string() + " refused: sheet " + file + " " + why);
        return QSize();
    };
    if (opened->size() > sheetFileLimit)
        return refused(std::to_string(opened->size()) + " bytes, more than " + std::to_string(sheetFileLimit));
    QFile device;
    if (!handOver(device, std::move(*opened))) return {};
    if (reads) ++reads->headers;
    QImageReader reader(&device);
    const QSize size = reader.size();
    if (!size.isValid()) return {};
    if (static_cast<qint64>(size.width()) * size.height() > CharacterCache::sheetPixelLimit)
        return refused(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " pixels, more than " +
                       std::to_string(CharacterCache::sheetPixelLimit));
    return size;
}

// The sheets the pack names hold its clips, by what their headers claim; each file is read
// once however many clips name it. Decoding waits until a frame is asked for.
class SheetSizes {
public:
    SheetSizes(const std::filesystem::path& folder, PackReads* reads) : folder_(folder), reads_(reads) {}

    bool holds(std::int64_t frameSize, const CharacterPack::Clip& clip) {
        const std::optional<std::filesystem::path> real = realSheet(folder_, clip.file);
        if (!real) return false;
        auto it = sizes_.find(*real);
        if (it == sizes_.end()) it = sizes_.emplace(*real, claimedSize(folder_, clip.file, reads_)).first;
        const QSize size = it->second;
        if (!size.isValid()) return false;
        std::int64_t width = 0;
        if (__builtin_mul_overflow(frameSize, clip.frames, &width)) return false;
        return size.width() >= width && size.height() >= frameSize;
    }

private:
    const std::filesystem::path& folder_;
    PackReads* reads_;
    std::map<std::filesystem::path, QSize> sizes_;
};

// Square frames `edge` wide from the left of a sheet, scaled to `pixels`; a frame the sheet
// does not hold is left out.
std::vector<QImage> cutFrames(const QImage& sheet, int edge, std::int64_t count, int pixels) {
    std::vector<QImage> list;
    for (std::int64_t i = 0; i < count; ++i) {
        const QRect crop(static_cast<int>(i * edge), 0, edge, edge);
        if (!sheet.rect().contains(crop)) continue;
        QImage frame = sheet.copy(crop)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!frame.isNull()) list.push_back(std::move(frame));
    }
    return list;
}

}  // namespace

void PackReads::open(const std::filesystem::path& file) const {
    if (opening) opening(file);
}

void PackReads::say(const std::string& line) const {
    if (log) {
        log(line);
        return;
    }
    std::fprintf(stderr, "pindle: %s\n", Text::withoutControls(line).c_str());
    std::fflush(stderr);
}

// What a variant is cut from: a sheet already decoded, or its file to decode within a limit.
struct CharacterCache::Cut {
    std::filesystem::path folder;
    std::string file;
    QImage sheet;
    qint64 allowance = 0;
    int edge = 0;
    std::int64_t frames = 0;
    int pixels = 0;
};

struct CharacterCache::Made {
    QImage sheet;
    bool decoded = false;
    bool overBudget = false;
    std::vector<QImage> frames;
};

namespace {

// The work of one variant, on whatever thread: only what it is handed is touched.
template <typename Cut, typename Made>
Made make(const Cut& cut) {
    Made made;
    made.sheet = cut.sheet;
    if (made.sheet.isNull()) {
        CharacterCache::Decoded decoded = CharacterCache::decodeSheet(cut.folder, cut.file, cut.allowance);
        if (decoded.image.isNull()) {
            made.overBudget = decoded.tooLarge && cut.allowance < CharacterCache::sheetPixelLimit;
            return made;
        }
        made.sheet = std::move(decoded.image);
        made.decoded = true;
    }
    made.frames = cutFrames(made.sheet, cut.edge, cut.frames, cut.pixels);
    return made;
}

}  // namespace

CharacterCache::CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock,
                               QObject* parent)
    : CharacterCache(std::move(characters), settings, clock, Reading{}, parent) {}

CharacterCache::CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock,
                               Reading reading, QObject* parent)
    : QObject(parent),
      characters_(std::move(characters)),
      settings_(settings),
      clock_(clock),
      reading_(reading),
      root_(characters_ / builtIn) {
    connect(&settings_, &Settings::changed, this, [this] { reload(); });
    if (!reading_.deferred) load();
}

std::filesystem::path CharacterCache::packsRoot(const QStringList& arguments,
                                                const std::filesystem::path& executableFolder) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--characters"));
    if (at >= 0 && at + 1 < arguments.size())
        return std::filesystem::path(arguments[at + 1].toStdString());
    return executableFolder / "resources" / "characters";
}

CharacterCache::Decoded CharacterCache::decodeSheet(const std::filesystem::path& folder,
                                                    const std::string& file, qint64 pixelLimit) {
    pixelLimit = std::min(pixelLimit, sheetPixelLimit);
    QFile device;
    if (!openSheet(device, folder, file)) return {};
    QImageReader reader(&device);
    // A decoder that trusts a lying header still stops here (eight bytes a pixel for 16-bit
    // channels).
    reader.setAllocationLimit(static_cast<int>(std::max<qint64>(1, pixelLimit * 8 >> 20)));
    // What the header claims is only a first check (some formats claim nothing).
    const QSize claimed = reader.size();
    if (claimed.isValid() && static_cast<qint64>(claimed.width()) * claimed.height() > pixelLimit)
        return {QImage(), true};
    QImage decoded = reader.read();
    if (decoded.isNull()) return {};
    if (static_cast<qint64>(decoded.width()) * decoded.height() > pixelLimit) return {QImage(), true};
    return {std::move(decoded), false};
}

QImage CharacterCache::sheet(const std::filesystem::path& folder, const std::string& file) {
    return decodeSheet(folder, file, sheetPixelLimit).image;
}

std::optional<CharacterPack> CharacterCache::loadPack(const std::filesystem::path& folder, PackReads* reads) {
    if (reads) reads->open(folder / "pack.json");
    // Any size opens, so that a refusal for size is told apart from a missing file.
    std::optional<PackFile> file = PackFile::open(folder, "pack.json", UINT64_MAX);
    if (!file) return std::nullopt;
    const auto refused = [&](const std::string& why) {
        if (reads) reads->say("pack " + folder.filename().string() + " refused: pack.json " + why);
        return std::nullopt;
    };
    if (file->size() > packFileLimit)
        return refused(std::to_string(file->size()) + " bytes, more than " + std::to_string(packFileLimit));
    const std::optional<std::string> text = file->read();
    if (!text) return std::nullopt;
    if (const auto why = BoundedJson::refusal(*text, {packNestingLimit, SIZE_MAX})) return refused(*why);
    std::optional<CharacterPack> pack = decodeCharacterPack(*text);
    if (!pack) return std::nullopt;
    SheetSizes sheets(folder, reads);
    for (const auto& [name, clip] : pack->clips)
        if (clip.frames > clipFrameLimit || !sheets.holds(pack->frameSize, clip)) return std::nullopt;
    return pack;
}

std::vector<PackInfo> CharacterCache::scanPacks(const std::filesystem::path& root, PackReads* reads) {
    std::vector<PackInfo> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return found;
    for (const auto& entry : entries) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.front() == '.') continue;
        if (const std::optional<CharacterPack> pack = loadPack(entry.path(), reads))
            found.push_back({id, pack->name, entry.path()});
    }
    std::stable_sort(found.begin(), found.end(), [](const PackInfo& a, const PackInfo& b) {
        return std::make_tuple(a.id != builtIn, lowered(a.name)) <
               std::make_tuple(b.id != builtIn, lowered(b.name));
    });
    return found;
}

std::string CharacterCache::resolvedID() const {
    const std::string stored = settings_.text(SettingKey::pet).toStdString();
    for (const PackInfo& info : packs_)
        if (info.id == stored) return stored;
    return builtIn;
}

void CharacterCache::load() {
    if (loaded_) return;
    loaded_ = true;
    packs_ = scanPacks(characters_, &reads_);
    choose();
    emit loaded();
}

void CharacterCache::reload() {
    if (!loaded_) return;
    const std::string stored = settings_.text(SettingKey::pet).toStdString();
    if (resolved_ == stored) return;
    choose();
    emit petPackChanged();
}

void CharacterCache::choose() {
    resolved_ = settings_.text(SettingKey::pet).toStdString();
    const std::string chosen = resolvedID();
    std::optional<CharacterPack> picked = loadPack(characters_ / chosen, &reads_);
    if (picked) {
        id_ = chosen;
        root_ = characters_ / chosen;
    } else {
        id_ = builtIn;
        root_ = characters_ / builtIn;
        picked = loadPack(root_, &reads_);
    }
    emit idChanged();
    pack_ = std::move(picked);
    cache_.clear();
    // What was decoded or asked for belongs to the pack before; a cut under way is dropped
    // when it comes back.
    sheets_.clear();
    charged_.clear();
    queue_.clear();
    queued_.clear();
    lastGiven_.clear();
    ++generation_;
}

QImage CharacterCache::frames(const std::string& clip, long long index, long long size) {
    if (!pack_) return {};
    const int pixels = pixelsFor(size, pack_->frameSize);
    prune();
    const std::string key = id_ + ":" + clip + ":" + std::to_string(pixels);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        if (!pack_->hasClip(clip)) return {};
        if (!request(key, clip, pixels)) {
            // Cut in the background: the frame given last at this size stands in meanwhile.
            const auto last = lastGiven_.find(pixels);
            return last == lastGiven_.end() ? QImage() : last->second;
        }
        it = cache_.find(key);
        if (it == cache_.end()) return {};
    }
    const std::vector<QImage>& list = it->second.frames;
    // A variant that could not be cut is tried again once it falls out.
    if (list.empty()) return {};
    it->second.lastUse = clock_.now();
    const bool inRange = index >= 0 && index < static_cast<long long>(list.size());
    const QImage& frame = inRange ? list[static_cast<std::size_t>(index)] : list.front();
    if (reading_.inBackground) lastGiven_[pixels] = frame;
    return frame;
}

void CharacterCache::prune() {
    const Date now = clock_.now();
    const auto old = [now](const auto& entry) { return now - entry.second.lastUse >= unusedLifetime; };
    std::erase_if(cache_, old);
    std::erase_if(sheets_, old);
}

// Queues the variant; true when it was cut in place (and is now in the cache).
bool CharacterCache::request(const std::string& key, const std::string& clip, int pixels) {
    if (!queued_.insert(key).second) return false;
    queue_.push_back({key, clip, pixels, generation_, {}});
    if (reading_.inBackground) {
        if (!cutting_) runInBackground();
        return false;
    }
    while (!queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        const std::optional<Cut> cut = prepare(job);
        finish(job, cut ? make<Cut, Made>(*cut) : Made{});
    }
    return true;
}

// One variant at a time, so that the budget is known exactly and two clips of one file never
// decode it twice.
void CharacterCache::runInBackground() {
    while (!queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        const std::optional<Cut> cut = prepare(job);
        if (!cut) {
            finish(job, {});
            continue;
        }
        cutting_ = true;
        offMainThread(
            this, [cut = *cut] { return make<Cut, Made>(cut); },
            [job](CharacterCache& self, Made made) {
                self.finish(job, std::move(made));
                self.runInBackground();
            },
            [](const std::string&) { return Made{}; });
        return;
    }
    cutting_ = false;
}

std::optional<CharacterCache::Cut> CharacterCache::prepare(Job& job) {
    const CharacterPack::Clip* clip = pack_ ? pack_->find(job.clip) : nullptr;
    if (!clip) return std::nullopt;
    const std::optional<std::filesystem::path> real = realSheet(root_, clip->file);
    if (!real) return std::nullopt;
    job.real = *real;
    Cut cut{root_, clip->file, {}, 0, static_cast<int>(pack_->frameSize), clip->frames, job.pixels};
    if (auto sheet = sheets_.find(*real); sheet != sheets_.end()) {
        sheet->second.lastUse = clock_.now();
        cut.sheet = sheet->second.image;
        return cut;
    }
    // A file decoded before keeps its share; a new one gets what the others left.
    qint64 others = 0;
    for (const auto& [path, pixels] : charged_)
        if (path != *real) others += pixels;
    cut.allowance = std::min(sheetPixelLimit, budget_ - others);
    if (cut.allowance <= 0) {
        refuse(*real, clip->file);
        return std::nullopt;
    }
    reads_.open(root_ / clip->file);
    return cut;
}

void CharacterCache::finish(const Job& job, Made made) {
    if (job.generation != generation_) return;
    queued_.erase(job.key);
    if (made.decoded) {
        ++reads_.decodes;
        charged_[job.real] = static_cast<qint64>(made.sheet.width()) * made.sheet.height();
        sheets_[job.real] = {made.sheet, clock_.now()};
    }
    if (made.overBudget) refuse(job.real, pack_->find(job.clip)->file);
    cache_[job.key] = Entry{std::move(made.frames), clock_.now()};
    if (reading_.inBackground) emit framesReady();
}

void CharacterCache::refuse(const std::filesystem::path& real, const std::string& file) {
    // Told once per file until the pack is chosen again.
    if (!charged_.emplace(real, 0).second) return;
    reads_.say("pack " + id_ + ": " + file + " not decoded, its sheets would pass " + std::to_string(budget_) +
               " pixels");
}

}  // namespace pindle
