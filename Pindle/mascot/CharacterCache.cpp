#include "mascot/CharacterCache.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include <QImageReader>

#include "RivirOzid/AgentFiles.h"
#include "settings/Settings.h"
#include "store/Clock.h"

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
constexpr std::size_t packFileLimit = 4 << 20;

// A sheet's path when it names a regular file inside the folder (a FIFO would block the
// image reader).
std::optional<std::filesystem::path> regularSheet(const std::filesystem::path& folder,
                                                  const std::string& file) {
    std::optional<std::filesystem::path> path = sheetPath(folder, file);
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
    return path;
}

// The sheet opens as an image inside the folder and holds all the clip's frames; only its
// header is read.
bool sheetHolds(const std::filesystem::path& folder, std::int64_t frameSize,
                const CharacterPack::Clip& clip) {
    const std::optional<std::filesystem::path> path = regularSheet(folder, clip.file);
    if (!path) return false;
    QImageReader reader(QString::fromStdString(path->string()));
    if (!reader.canRead()) return false;
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    std::int64_t width = 0;
    if (__builtin_mul_overflow(frameSize, clip.frames, &width)) return false;
    return size.width() >= width && size.height() >= frameSize;
}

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

std::optional<CharacterPack> CharacterCache::loadPack(const std::filesystem::path& folder) {
    // Packs come from anywhere: only a regular file is read, and only so much of it.
    const std::optional<AgentFiles::Head> text = AgentFiles::readHead(folder / "pack.json", packFileLimit);
    if (!text || text->readError) return std::nullopt;
    std::optional<CharacterPack> pack = decodeCharacterPack(text->bytes);
    if (!pack) return std::nullopt;
    for (const auto& [name, clip] : pack->clips)
        if (!sheetHolds(folder, pack->frameSize, clip)) return std::nullopt;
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
    const std::optional<std::filesystem::path> path = regularSheet(root_, info.file);
    if (!path) return {};
    QImageReader reader(QString::fromStdString(path->string()));
    const QImage sheet = reader.read();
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
