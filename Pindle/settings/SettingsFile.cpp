/*
 * Translates preference values between Qt variants and the tagged JSON entries of the settings
 * file. `normalised` reduces a variant to the few types that `encode` can write, `decode` turns an
 * entry back into such a variant, and `parse` runs `decode` over the members of the file's top
 * object. The first three recurse into maps and lists. No state is kept between calls, and the
 * disk is never touched here.
 */
#include "settings/SettingsFile.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "RivirOzid/Date.h"

namespace pindle::SettingsFile {

// Run this before `encode`, which knows integers only as LongLong and reals only as Double. The
// check goes by the variant's own type, so a QString holding "3" stays text.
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
        // Values above 9223372036854775807 are refused, because the conversion to a signed number
        // would turn them negative.
        case QMetaType::ULongLong:
            if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QVariant(value.toLongLong());
        // Widening is exact, so 0.1f is stored as about 0.100000001490116 and not as 0.1.
        case QMetaType::Float:
            return QVariant(value.toDouble());
        case QMetaType::QDateTime:
            return value.toDateTime().isValid() ? std::optional<QVariant>(value) : std::nullopt;
        case QMetaType::QVariantMap: {
            QVariantMap out;
            const QVariantMap in = value.toMap();
            for (auto it = in.cbegin(); it != in.cend(); ++it) {
                auto item = normalised(it.value());
                // One unusable member rejects the whole map, at any depth, so a caller never
                // stores a container with silently dropped items.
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

// Expects a normalised value. An Int variant, for example, falls through to null, which `decode`
// refuses, and a null inside a container makes the whole container unreadable.
Json encode(const QVariant& value) {
    switch (value.typeId()) {
        // The inner braces form a name and value pair, so the JSON library builds an object,
        // {"bool": true}, and not a nested array.
        case QMetaType::Bool: return {{"bool", value.toBool()}};
        case QMetaType::LongLong: return {{"integer", value.toLongLong()}};
        case QMetaType::Double: {
            const double number = value.toDouble();
            // JSON has no number for NaN or infinity, and the library would write null for them.
            // The names keep them readable by `decode`.
            if (std::isnan(number)) return {{"real", "nan"}};
            if (std::isinf(number)) return {{"real", number > 0 ? "inf" : "-inf"}};
            return {{"real", number}};
        }
        case QMetaType::QString: return {{"text", value.toString().toStdString()}};
        case QMetaType::QDateTime: {
            // Only the instant survives, to the millisecond: the time zone is dropped and `decode`
            // returns UTC. 978307201500 ms becomes 978307201.5 s, stored as 1.5 seconds after the
            // start of 2001.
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
    // A second member makes the kind ambiguous, so such an entry is refused even if one of its
    // names is known.
    if (!entry.is_object() || entry.size() != 1) return std::nullopt;
    const std::string& kind = entry.begin().key();
    const Json& body = entry.begin().value();
    if (kind == "bool" && body.is_boolean()) return QVariant(body.get<bool>());
    if (kind == "integer" && body.is_number_integer()) {
        // The library also counts unsigned numbers as integers. 9223372036854775808 must be caught
        // here, before the signed read would wrap it.
        if (body.is_number_unsigned() &&
            body.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(static_cast<qint64>(body.get<std::int64_t>()));
    }
    if (kind == "real") {
        // Whole numbers are accepted too: {"real": 40} gives the double 40.0.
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
        // Rounding, not truncating, absorbs floating-point error that could otherwise lose a
        // millisecond.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(std::llround(unix * 1000.0), Qt::UTC);
        if (!date.isValid()) return std::nullopt;
        return QVariant(date);
    }
    if (kind == "data" && body.is_string()) {
        // Without the abort option Qt skips invalid characters and would return altered bytes as
        // if they were good.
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

// The shape check comes first because it bounds the work of parsing and the depth of the recursion
// in `decode`. With exceptions off, malformed text yields a discarded value, which is refused like
// a top-level array.
std::optional<Document> parse(std::string_view bytes) {
    if (BoundedJson::refusal(bytes, shape)) return std::nullopt;
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    Document document;
    for (const auto& [name, entry] : parsed.items())
        if (auto value = decode(entry)) document.values[name] = *value;
    // Moved only after the loop, which still refers to names and entries inside `parsed`. An entry
    // that failed to decode is missing from `values` but remains here.
    document.entries = std::move(parsed);
    return document;
}

}  // namespace pindle::SettingsFile
