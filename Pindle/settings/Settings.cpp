#include "settings/Settings.h"

#include <memory>
#include <utility>

#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "RivirOzid/AppName.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/SessionPolicy.h"
#include "RivirOzid/Text.h"
#include "settings/SettingsFile.h"

namespace pindle {

namespace {

using Json = nlohmann::ordered_json;
using SettingsFile::decode;
using SettingsFile::encode;
using SettingsFile::normalised;

bool sameValue(const QVariant& a, const QVariant& b) {
    return a.typeId() == b.typeId() && a == b;
}

// A write that failed, and what it failed on, for the user's text.
struct Unsaved {
    Files::Error error;
    FaultObject object;
};

// The settings are not secret, but they steer the app (how long a hook is held, what runs for
// the limits): their folder may be open to read, and may be a link to one of the user's folders,
// as long as nobody else may change it or the way to it. Others may add files to a sticky folder
// they may write: such a folder may be on the way, but is no settings folder. Read and write
// alike ask this.
std::optional<Files::Error> untrustedFolder(const std::filesystem::path& file, const Accounts::Source& accounts) {
    if (!file.has_parent_path()) return std::nullopt;
    const std::filesystem::path folder = file.parent_path();
    if (std::optional<std::filesystem::path> exposed =
            Files::exposedFolderOnWay(Places::home().value_or("/"), folder, accounts))
        return Files::Error{"refuse", *exposed, make_error_code(InstallerError::exposedFolder)};
    // Told as a folder that is not private: the way to it is safe, the folder itself is shared.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 &&
        !Accounts::onlyUserMayWrite(folder, info, ::getuid(), accounts))
        return Files::Error{"refuse", Files::plain(std::filesystem::absolute(folder)),
                            std::error_code(EACCES, std::generic_category())};
    return std::nullopt;
}

// The file is replaced whole.
std::optional<Unsaved> writeWhole(const std::filesystem::path& file, const std::string& bytes,
                                  const Accounts::Source& accounts) {
    if (std::optional<Files::Error> error = untrustedFolder(file, accounts))
        return Unsaved{*error, FaultObject::folder};
    if (file.has_parent_path())
        if (std::optional<Files::Error> error = Files::makeUserFolder(file.parent_path(), accounts))
            return Unsaved{*error, FaultObject::folder};
    if (std::optional<Files::Error> error = Files::writeAtomically(file, bytes))
        return Unsaved{*error, FaultObject::settings};
    return std::nullopt;
}

// One line on standard error; the path is the user's, so no control character of it goes out.
void logUnsaved(const std::string& why) {
    std::string line = Text::withoutControls("pindle: settings not saved: " + why);
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

Settings::Settings(std::filesystem::path file, QObject* parent) : Settings(std::move(file), {}, parent) {}

Settings::Settings(std::filesystem::path file, Accounts::Source accounts, QObject* parent)
    : QObject(parent), file_(std::move(file)), accounts_(std::move(accounts)),
      document_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())) {
    // What a write cut short by a crash left beside the file.
    Files::removeStaleTemporaries(file_, std::filesystem::file_time_type::clock::now());
    load();
    pendingTimer_.setSingleShot(true);
    connect(&pendingTimer_, &QTimer::timeout, this, &Settings::flush);
}

Settings::~Settings() { flush(); }

void Settings::refuseUnread(const std::string& problem, const std::string& why) {
    Files::logRefusal(file_, problem);
    refusal_ = file_.string() + " was not read and is left alone: " + problem;
    writeFault_ = QString::fromStdString("Ayarlar okunmadı, varsayılanlar kullanılıyor (düzeltince " +
                                         AppName::named(AppName::Case::accusative) + " yeniden başlat): ") +
                  QString::fromStdString(why);
}

void Settings::load() {
    if (std::optional<Files::Error> untrusted = untrustedFolder(file_, accounts_)) {
        // Another account could have put the file there, or could replace it at any time.
        refuseUnread(untrusted->message(), faultText(FaultObject::folder, untrusted->reason(), untrusted->path));
        return;
    }
    const Files::Contents contents = Files::read(file_, fileLimit);
    if (contents.tooLarge) Files::logRefusal(file_, contents.problem);
    if (contents.status == Files::Contents::Status::missing) return;
    if (contents.status == Files::Contents::Status::unreadable) {
        // Something is there that we cannot read: never write over it.
        refusal_ = unreadableCause();
        writeFault_ = QString::fromUtf8("Ayarlar okunamadı, üzerine yazılmıyor: ") +
                      QString::fromStdString(file_.string());
        return;
    }
    if (contents.owner != ::getuid()) {
        refuseUnread("owned by another account",
                     "Ayarlar dosyası başka bir hesabın (" + file_.string() + "), dokunulmadı. Onu kaldır ya da taşı.");
        return;
    }
    if (!Files::onlyUserMayChange(file_, contents, accounts_)) {
        // Another account could have written it, in the user's own folder as anywhere.
        refuseUnread("others may write it",
                     faultText(FaultObject::settings, make_error_code(InstallerError::unsafePath), file_));
        return;
    }
    std::optional<SettingsFile::Document> parsed = SettingsFile::parse(contents.bytes);
    if (!parsed) {
        Files::logRefusal(file_, BoundedJson::refusal(contents.bytes, SettingsFile::shape)
                                     .value_or("not a settings object"));
        // Keep the user's file: the first change would otherwise replace it.
        if (!Files::keepAside(file_, contents.bytes)) {
            refusal_ = unreadableCause();
            writeFault_ = QString::fromUtf8("Ayarlar okunamadı, üzerine yazılmıyor: ") +
                          QString::fromStdString(file_.string());
        }
        return;
    }
    *document_ = std::move(parsed->entries);
    values_ = std::move(parsed->values);
}

bool Settings::save(const std::string& bytes) {
    pendingTimer_.stop();
    pendingBytes_.reset();
    if (refusal_) {
        logOnce(*refusal_);
        // The fault stays what loading found; tell whoever shows it that a change was lost.
        emit writeFaultChanged();
        return false;
    }
    const std::optional<Unsaved> unsaved = writeWhole(file_, bytes, accounts_);
    if (!unsaved) {
        loggedCause_.reset();
        setWriteFault({});
        return true;
    }
    logOnce(unsaved->error.message());
    // What went wrong and what to do about it, as the rest of the app tells its file faults.
    const std::string why = faultText(unsaved->object, unsaved->error.reason(), unsaved->error.path);
    setWriteFault(QString::fromUtf8("Ayarlar kaydedilemedi: ") + QString::fromStdString(why));
    return false;
}

std::string Settings::unreadableCause() const { return file_.string() + " could not be read and is left alone"; }

void Settings::logOnce(const std::string& cause) {
    // Every change the app makes by itself would say it again.
    if (loggedCause_ == cause) return;
    loggedCause_ = cause;
    logUnsaved(cause);
}

void Settings::setWriteFault(QString fault) {
    const bool failed = !fault.isEmpty();
    if (fault == writeFault_ && !failed) return;
    writeFault_ = std::move(fault);
    // Every failure is told, even the same one again: each is a change that was lost.
    emit writeFaultChanged();
}

void Settings::flush() {
    // save() clears the pending bytes, so they are moved out first.
    if (std::optional<std::string> bytes = std::exchange(pendingBytes_, std::nullopt)) save(*bytes);
}

QVariant Settings::objectLocked(const std::string& name) const {
    if (auto it = values_.find(name); it != values_.end()) return it->second;
    if (auto it = registered_.find(name); it != registered_.end()) return it->second;
    return {};
}

QVariant Settings::object(std::string_view name) const {
    std::lock_guard guard(lock_);
    return objectLocked(std::string(name));
}

bool Settings::contains(std::string_view name) const {
    std::lock_guard guard(lock_);
    return values_.count(std::string(name)) > 0;
}

std::map<std::string, QVariant> Settings::registered() const {
    std::lock_guard guard(lock_);
    return registered_;
}

bool Settings::holds(SettingType type, const QVariant& value) {
    const int id = value.typeId();
    switch (type) {
        case SettingType::boolean: return id == QMetaType::Bool;
        case SettingType::integer: return id == QMetaType::LongLong;
        case SettingType::real: return id == QMetaType::LongLong || id == QMetaType::Double;
        case SettingType::text: return id == QMetaType::QString;
        case SettingType::date: return id == QMetaType::QDateTime;
        case SettingType::data: return id == QMetaType::QByteArray;
        case SettingType::dictionary: return id == QMetaType::QVariantMap;
    }
    return false;
}

QVariant Settings::value(SettingKey key) const {
    const SettingSpec& entry = settingSpec(key);
    auto usable = [&entry](const QVariant& candidate) -> QVariant {
        if (!candidate.isValid() || !holds(entry.type, candidate)) return {};
        QVariant typed = entry.type == SettingType::real ? QVariant(candidate.toDouble()) : candidate;
        return entry.check ? entry.check(typed) : typed;
    };
    const std::string name(entry.name);
    std::lock_guard guard(lock_);
    if (auto it = values_.find(name); it != values_.end())
        if (QVariant result = usable(it->second); result.isValid()) return result;
    if (auto it = registered_.find(name); it != registered_.end())
        if (QVariant result = usable(it->second); result.isValid()) return result;
    if (key == SettingKey::retentionMinutes) {
        const QVariant hours =
            objectLocked(std::string(settingSpec(SettingKey::retentionHours).name));
        std::optional<int> legacy;
        if (hours.typeId() == QMetaType::LongLong) {
            const qint64 h = hours.toLongLong();
            legacy = h < std::numeric_limits<int>::min() || h > std::numeric_limits<int>::max()
                         ? 0
                         : static_cast<int>(h);
        }
        return QVariant(static_cast<qint64>(SessionPolicy::retentionMinutes(std::nullopt, legacy)));
    }
    return entry.fallback;
}

bool Settings::set(std::string_view name, const QVariant& value) {
    return store(name, value, false);
}

bool Settings::setSoon(std::string_view name, const QVariant& value) {
    return store(name, value, true);
}

bool Settings::store(std::string_view name, const QVariant& value, bool later) {
    auto stored = normalised(value);
    if (!stored) return false;
    const std::string key(name);
    QVariant before;
    std::string bytes;
    {
        std::lock_guard guard(lock_);
        before = objectLocked(key);
        values_[key] = *stored;
        (*document_)[key] = encode(*stored);
        bytes = document_->dump();
    }
    bool written = true;
    if (later) {
        pendingBytes_ = std::move(bytes);
        if (!pendingTimer_.isActive()) pendingTimer_.start(writeDelayMs);
    } else {
        written = save(bytes);
    }
    if (!sameValue(before, *stored)) emit changed(QString::fromStdString(key));
    return written;
}

bool Settings::set(SettingKey key, const QVariant& value) {
    const SettingSpec& entry = settingSpec(key);
    auto stored = normalised(value);
    if (!stored || !holds(entry.type, *stored)) return false;
    if (entry.type == SettingType::real) *stored = QVariant(stored->toDouble());
    return set(entry.name, *stored);
}

void Settings::remove(std::string_view name) {
    const std::string key(name);
    bool wasStored = false;
    std::string bytes;
    {
        std::lock_guard guard(lock_);
        wasStored = values_.erase(key) > 0;
        const bool inFile = document_->erase(key) > 0;
        if (!wasStored && !inFile) return;
        bytes = document_->dump();
    }
    save(bytes);
    if (wasStored) emit changed(QString::fromStdString(key));
}

void Settings::remove(SettingKey key) { remove(settingSpec(key).name); }

void Settings::registerDefaults(const std::vector<std::pair<std::string, QVariant>>& defaults) {
    for (const auto& [name, value] : defaults) {
        auto typed = normalised(value);
        if (!typed) continue;
        bool visible = false;
        {
            std::lock_guard guard(lock_);
            const QVariant before = objectLocked(name);
            registered_[name] = *typed;
            visible = !sameValue(before, objectLocked(name));
        }
        if (visible) emit changed(QString::fromStdString(name));
    }
}

void Settings::prepareForLaunch() {
    const auto& replyWindow = settingSpec(SettingKey::replyWindow);
    const QVariant stored = object(replyWindow.name);
    std::optional<double> number;
    if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double)
        number = stored.toDouble();
    set(SettingKey::replyWindow, SessionPolicy::replyWindow(number, flag(SettingKey::v11Migrated)));
    set(SettingKey::v11Migrated, true);

    std::vector<std::pair<std::string, QVariant>> defaults;
    for (SettingKey key : launchDefaults()) {
        const SettingSpec& entry = settingSpec(key);
        defaults.emplace_back(std::string(entry.name), entry.fallback);
    }
    registerDefaults(defaults);
}

}  // namespace pindle
