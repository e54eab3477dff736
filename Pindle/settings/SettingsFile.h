#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QVariant>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"

// The settings file's format: one JSON object whose members are typed values, each an object
// with one member naming its kind, so that reading a value back gives the same kind:
// {"bool": true}, {"integer": 3}, {"real": 40.0}, {"real": "inf"}, {"text": ""},
// {"date": <seconds since 2001>}, {"data": "<base64>"}, {"dictionary": {...}},
// {"array": [...]}.
namespace pindle::SettingsFile {

using Json = nlohmann::ordered_json;

// The property-list form of a value: integers as qint64, reals as double, containers
// normalised all the way down. Nothing for a kind a preference cannot hold.
std::optional<QVariant> normalised(const QVariant& value);

// A normalised value as its file entry (null for anything else).
Json encode(const QVariant& value);
// A file entry as its value; nothing for an entry of no known kind or a malformed one.
std::optional<QVariant> decode(const Json& entry);

// The file's bytes as a document, its entries in their order (including any this build
// cannot read, so that a rewrite keeps them), and the values of the entries it can read.
// Nothing when the bytes are not one JSON object, or their shape is beyond `shape`.
struct Document {
    Json entries = Json::object();
    std::map<std::string, QVariant> values;
};
// Far beyond what the settings hold (a few levels; the continuation counts grow one member per
// session), far below what would make parsing the file costly.
inline constexpr BoundedJson::Limits shape{32, 200'000};
std::optional<Document> parse(std::string_view bytes);

}  // namespace pindle::SettingsFile
