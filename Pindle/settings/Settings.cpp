#include "settings/Settings.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>

#include <QByteArray>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include "RivirOzid/Date.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/SessionPolicy.h"

namespace pindle {

namespace {

using Json = nlohmann::ordered_json;

// The property-list form of a value: integers as qint64, reals as double, containers
// normalised all the way down. Nothing for a kind a preference cannot hold.
std::optional<QVariant> normalised(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QString:
        case QMetaType::QByteArray:
            return value;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return QVariant(value.toLongLong());
        case QMetaType::ULongLong:
            if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QVariant(value.toLongLong());
        case QMetaType::Float:
            return QVariant(value.toDouble());
        case QMetaType::QDateTime:
            return value.toDateTime().isValid() ? std::optional<QVariant>(value) : std::nullopt;
        case QMetaType::QVariantMap: {
            QVariantMap out;
            const QVariantMap in = value.toMap();
            for (auto it = in.cbegin(); it != in.cend(); ++it) {
                auto item = normalised(it.value());
                if (!item) return std::nullopt;
                out.insert(it.key(), *item);
            }
            return QVariant(out);
        }
        case QMetaType::QVariantList: {
            QVariantList out;
            for (const QVariant& element : value.toList()) {
                auto item = normalised(element);
                if (!item) return std::nullopt;
                out.append(*item);
            }
            return QVariant(out);
        }
        default:
            return std::nullopt;
    }
}

// Each value is an object with one member naming its kind, so reading it back gives the
// same kind: {"bool": true}, {"integer": 3}, {"real": 40.0}, {"real": "inf"}, {"text": ""},
// {"date": <seconds since 2001>}, {"data": "<base64>"}, {"dictionary": {...}}, {"array": [...]}.
Json encode(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool: return {{"bool", value.toBool()}};
        case QMetaType::LongLong: return {{"integer", value.toLongLong()}};
        case QMetaType::Double: {
            const double number = value.toDouble();
            if (std::isnan(number)) return {{"real", "nan"}};
            if (std::isinf(number)) return {{"real", number > 0 ? "inf" : "-inf"}};
            return {{"real", number}};
        }
        case QMetaType::QString: return {{"text", value.toString().toStdString()}};
        case QMetaType::QDateTime: {
            const double unix = static_cast<double>(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
            return {{"date", Date::fromUnixSeconds(unix).seconds}};
        }
        case QMetaType::QByteArray:
            return {{"data", value.toByteArray().toBase64().toStdString()}};
        case QMetaType::QVariantMap: {
            Json members = Json::object();
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                members[it.key().toStdString()] = encode(it.value());
            return {{"dictionary", members}};
        }
        case QMetaType::QVariantList: {
            Json elements = Json::array();
            for (const QVariant& element : value.toList()) elements.push_back(encode(element));
            return {{"array", elements}};
        }
        default: return nullptr;
    }
}

std::optional<QVariant> decode(const Json& entry) {
    if (!entry.is_object() || entry.size() != 1) return std::nullopt;
    const std::string& kind = entry.begin().key();
    const Json& body = entry.begin().value();
    if (kind == "bool" && body.is_boolean()) return QVariant(body.get<bool>());
    if (kind == "integer" && body.is_number_integer()) {
        if (body.is_number_unsigned() &&
            body.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(static_cast<qint64>(body.get<std::int64_t>()));
    }
    if (kind == "real") {
        if (body.is_number()) return QVariant(body.get<double>());
        if (body == "inf") return QVariant(std::numeric_limits<double>::infinity());
        if (body == "-inf") return QVariant(-std::numeric_limits<double>::infinity());
        if (body == "nan") return QVariant(std::numeric_limits<double>::quiet_NaN());
        return std::nullopt;
    }
    if (kind == "text" && body.is_string())
        return QVariant(QString::fromStdString(body.get<std::string>()));
    if (kind == "date" && body.is_number()) {
        const double unix = Date{body.get<double>()}.unixSeconds();
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(std::llround(unix * 1000.0), Qt::UTC);
        if (!date.isValid()) return std::nullopt;
        return QVariant(date);
    }
    if (kind == "data" && body.is_string()) {
        auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body.get<std::string>()),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return std::nullopt;
        return QVariant(*result);
    }
    if (kind == "dictionary" && body.is_object()) {
        QVariantMap map;
        for (const auto& [name, member] : body.items()) {
            auto item = decode(member);
            if (!item) return std::nullopt;
            map.insert(QString::fromStdString(name), *item);
        }
        return QVariant(map);
    }
    if (kind == "array" && body.is_array()) {
        QVariantList list;
        for (const Json& element : body) {
            auto item = decode(element);
            if (!item) return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    return std::nullopt;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    return a.typeId() == b.typeId() && a == b;
}

// Our settings folder is private; the file is replaced whole.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path() && Files::makePrivateFolder(file.parent_path())) return false;
    return !Files::writeAtomically(file, bytes);
}

}  // namespace

Settings::Settings(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    load();
}

void Settings::load() {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(file_, error)) return;
    std::string bytes;
    {
        FILE* in = std::fopen(file_.c_str(), "rb");
        if (in) {
            char buffer[65536];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
            std::fclose(in);
        }
    }
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Keep the user's file: the first change would otherwise replace it.
        fs::path keep = file_;
        keep += ".unreadable";
        fs::copy_file(file_, keep, fs::copy_options::overwrite_existing, error);
        return;
    }
    document_ = std::move(parsed);
    for (const auto& [name, entry] : document_.items())
        if (auto value = decode(entry)) values_[name] = *value;
}

bool Settings::save(const std::string& bytes) {
    if (writeAtomically(file_, bytes)) {
        writeFault_.clear();
        return true;
    }
    writeFault_ = QString::fromUtf8("Ayarlar kaydedilemedi: ") +
                  QString::fromStdString(file_.string());
    return false;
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
    auto stored = normalised(value);
    if (!stored) return false;
    const std::string key(name);
    QVariant before;
    std::string bytes;
    {
        std::lock_guard guard(lock_);
        before = objectLocked(key);
        values_[key] = *stored;
        document_[key] = encode(*stored);
        bytes = document_.dump();
    }
    save(bytes);
    if (!sameValue(before, *stored)) emit changed(QString::fromStdString(key));
    return true;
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
        const bool inFile = document_.erase(key) > 0;
        if (!wasStored && !inFile) return;
        bytes = document_.dump();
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
