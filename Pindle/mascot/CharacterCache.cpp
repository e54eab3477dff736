#include "mascot/CharacterCache.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include <QFile>
#include <QImageReader>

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

// A pack.json is a few kilobytes; anything near this is no pack.
constexpr std::uint64_t packFileLimit = 4 << 20;
// A sheet's file is at most this large.
constexpr std::uint64_t sheetFileLimit = 32 << 20;

// The sheets the pack needs are decoded; those that cannot be are no pack. A shared sheet is
// decoded once. Its real size, not what its header claims, is what counts.
class SheetSizes {
public:
    explicit SheetSizes(const std::filesystem::path& folder) : folder_(folder) {}

    bool holds(std::int64_t frameSize, const CharacterPack::Clip& clip) {
        auto it = sizes_.find(clip.file);
        if (it == sizes_.end()) {
            const QImage sheet = CharacterCache::sheet(folder_, clip.file);
            it = sizes_.emplace(clip.file, sheet.isNull() ? QSize() : sheet.size()).first;
        }
        const QSize size = it->second;
        if (!size.isValid()) return false;
        std::int64_t width = 0;
        if (__builtin_mul_overflow(frameSize, clip.frames, &width)) return false;
        return size.width() >= width && size.height() >= frameSize;
    }

private:
    const std::filesystem::path& folder_;
    std::map<std::string, QSize> sizes_;
};

}  // namespace

CharacterCache::CharacterCache(std::filesystem::path characters, Settings& settings, Clock& clock,
                               QObject* parent)
    : QObject(parent),
      characters_(std::move(characters)),
      settings_(settings),
      clock_(clock),
      root_(characters_ / builtIn) {
    packs_ = scanPacks(characters_);
    reload();
    connect(&settings_, &Settings::changed, this, [this] { reload(); });
}

std::filesystem::path CharacterCache::packsRoot(const QStringList& arguments,
                                                const std::filesystem::path& executableFolder) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--characters"));
    if (at >= 0 && at + 1 < arguments.size())
        return std::filesystem::path(arguments[at + 1].toStdString());
    return executableFolder / "resources" / "characters";
}

QImage CharacterCache::sheet(const std::filesystem::path& folder, const std::string& file) {
    std::optional<PackFile> opened = PackFile::open(folder, file, sheetFileLimit);
    if (!opened) return {};
    QFile device;
    const int fd = opened->release();
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        PackFile::close(fd);
        return {};
    }
    QImageReader reader(&device);
    // A decoder that trusts a lying header still stops here (eight bytes a pixel for 16-bit
    // channels).
    reader.setAllocationLimit(static_cast<int>(sheetPixelLimit * 8 >> 20));
    // What the header claims is only a first check (some formats claim nothing).
    const QSize claimed = reader.size();
    if (claimed.isValid() && static_cast<qint64>(claimed.width()) * claimed.height() > sheetPixelLimit)
        return {};
    const QImage decoded = reader.read();
    if (decoded.isNull() || static_cast<qint64>(decoded.width()) * decoded.height() > sheetPixelLimit)
        return {};
    return decoded;
}

std::optional<CharacterPack> CharacterCache::loadPack(const std::filesystem::path& folder) {
    std::optional<PackFile> file = PackFile::open(folder, "pack.json", packFileLimit);
    if (!file) return std::nullopt;
    const std::optional<std::string> text = file->read();
    if (!text) return std::nullopt;
    std::optional<CharacterPack> pack = decodeCharacterPack(*text);
    if (!pack) return std::nullopt;
    SheetSizes sheets(folder);
    for (const auto& [name, clip] : pack->clips)
        if (clip.frames > clipFrameLimit || !sheets.holds(pack->frameSize, clip)) return std::nullopt;
    return pack;
}

std::vector<PackInfo> CharacterCache::scanPacks(const std::filesystem::path& root) {
    std::vector<PackInfo> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return found;
    for (const auto& entry : entries) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.front() == '.') continue;
        if (const std::optional<CharacterPack> pack = loadPack(entry.path()))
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

void CharacterCache::reload() {
    const std::string stored = settings_.text(SettingKey::pet).toStdString();
    if (resolved_ == stored) return;
    resolved_ = stored;
    const std::string chosen = resolvedID();
    std::optional<CharacterPack> loaded = loadPack(characters_ / chosen);
    if (loaded) {
        id_ = chosen;
        root_ = characters_ / chosen;
    } else {
        id_ = builtIn;
        root_ = characters_ / builtIn;
        loaded = loadPack(root_);
    }
    emit idChanged();
    pack_ = std::move(loaded);
    cache_.clear();
    emit petPackChanged();
}

QImage CharacterCache::frames(const std::string& clip, long long index, long long size) {
    if (!pack_) return {};
    const int pixels = pixelsFor(size, pack_->frameSize);
    prune();
    const std::string key = id_ + ":" + clip + ":" + std::to_string(pixels);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        it->second.lastUse = clock_.now();
    } else {
        if (!pack_->hasClip(clip)) return {};
        std::vector<QImage> list = cut(clip, pixels);
        if (list.empty()) return {};
        it = cache_.emplace(key, Entry{std::move(list), clock_.now()}).first;
    }
    const std::vector<QImage>& list = it->second.frames;
    if (index >= 0 && index < static_cast<long long>(list.size()))
        return list[static_cast<std::size_t>(index)];
    return list.front();
}

void CharacterCache::prune() {
    const Date now = clock_.now();
    std::erase_if(cache_, [now](const auto& entry) {
        return now - entry.second.lastUse >= unusedLifetime;
    });
}

std::vector<QImage> CharacterCache::cut(const std::string& clip, int pixels) const {
    const CharacterPack::Clip& info = *pack_->find(clip);
    // Read again: the file may have changed since the pack was checked.
    const QImage sheet = CharacterCache::sheet(root_, info.file);
    if (sheet.isNull()) return {};
    const int edge = static_cast<int>(pack_->frameSize);
    std::vector<QImage> list;
    for (std::int64_t i = 0; i < info.frames; ++i) {
        const QRect crop(static_cast<int>(i * edge), 0, edge, edge);
        if (!sheet.rect().contains(crop)) continue;
        QImage frame = sheet.copy(crop)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!frame.isNull()) list.push_back(std::move(frame));
    }
    return list;
}

}  // namespace pindle
