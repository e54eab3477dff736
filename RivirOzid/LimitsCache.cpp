/*
 * Converts provider readings to JSON text and back, and keeps that text in a file. Reading runs
 * from load() through decode() to record(), whose small typed accessors throw Malformed on a wrong
 * shape; decode() catches it and returns no readings. Writing runs from save() through encode() to
 * encodeRecord(), once finite() has passed the numbers. The two directions must agree on key names
 * and on which keys are required, or a saved file would come back empty.
 */
#include "RivirOzid/LimitsCache.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "RivirOzid/Files.h"

namespace pindle::LimitsCache {

namespace {

using nlohmann::json;

struct Malformed {};

// A missing key and an explicit null both give a null pointer. Otherwise the pointer refers into
// `object`, so it must not outlive it.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) throw Malformed{};
    return *value;
}

double number(const json& value) {
    if (!value.is_number()) throw Malformed{};
    return value.get<double>();
}

std::string text(const json& value) {
    if (!value.is_string()) throw Malformed{};
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const char* key) {
    const json* value = member(object, key);
    return value ? std::optional<std::string>(text(*value)) : std::nullopt;
}

std::optional<Date> optionalDate(const json& object, const char* key) {
    const json* value = member(object, key);
    return value ? std::optional<Date>(Date{number(*value)}) : std::nullopt;
}

// Accepts whole numbers in either JSON form, so 3 and 3.0 both give 3, while 3.5 is malformed.
std::int64_t integer(const json& value) {
    if (value.is_number_integer()) {
        // Unsigned values are checked first, because one above the signed maximum would turn
        // negative in the conversion below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
            throw Malformed{};
        return value.get<std::int64_t>();
    }
    const double x = number(value);
    // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow; a NaN fails the
    // first comparison, as it never equals itself.
    if (std::trunc(x) != x || std::fabs(x) >= 9.2e18) throw Malformed{};
    return static_cast<std::int64_t>(x);
}

LimitWindow window(const json& value) {
    if (!value.is_object()) throw Malformed{};
    return {number(required(value, "used")), optionalDate(value, "resetsAt"), optionalText(value, "resetText")};
}

std::optional<LimitWindow> optionalWindow(const json& object, const char* key) {
    const json* value = member(object, key);
    return value ? std::optional<LimitWindow>(window(*value)) : std::nullopt;
}

// Only "extra", "notes" and "resetCredits" must be present, though the first two may be empty. The
// other keys may be missing, but one that is present with the wrong type still throws.
AgentLimits record(const json& value) {
    if (!value.is_object()) throw Malformed{};
    AgentLimits limits;
    limits.session = optionalWindow(value, "session");
    limits.weekly = optionalWindow(value, "weekly");
    const json& extra = required(value, "extra");
    if (!extra.is_object()) throw Malformed{};
    for (const auto& [name, item] : extra.items()) limits.extra.emplace(name, window(item));
    const json& notes = required(value, "notes");
    if (!notes.is_array()) throw Malformed{};
    for (const json& note : notes) limits.notes.push_back(text(note));
    limits.resetCredits = integer(required(value, "resetCredits"));
    limits.asOf = optionalDate(value, "asOf");
    limits.problem = optionalText(value, "problem");
    limits.hint = optionalText(value, "hint");
    limits.source = optionalText(value, "source");
    return limits;
}

json encodeWindow(const LimitWindow& window) {
    json object{{"used", window.used}};
    // Unset optionals are left out, which optionalDate() and optionalText() read back as unset.
    if (window.resetsAt) object["resetsAt"] = window.resetsAt->seconds;
    if (window.resetText) object["resetText"] = *window.resetText;
    return object;
}

bool finite(const LimitWindow& window) {
    return std::isfinite(window.used) && (!window.resetsAt || std::isfinite(window.resetsAt->seconds));
}

json encodeRecord(const AgentLimits& limits) {
    // These three keys are written even when empty or zero, because record() rejects an object
    // without them.
    json object{{"extra", json::object()}, {"notes", limits.notes}, {"resetCredits", limits.resetCredits}};
    if (limits.session) object["session"] = encodeWindow(*limits.session);
    if (limits.weekly) object["weekly"] = encodeWindow(*limits.weekly);
    for (const auto& [name, window] : limits.extra) object["extra"][name] = encodeWindow(window);
    if (limits.asOf) object["asOf"] = limits.asOf->seconds;
    if (limits.problem) object["problem"] = *limits.problem;
    if (limits.hint) object["hint"] = *limits.hint;
    if (limits.source) object["source"] = *limits.source;
    return object;
}

bool finite(const AgentLimits& limits) {
    if (limits.session && !finite(*limits.session)) return false;
    if (limits.weekly && !finite(*limits.weekly)) return false;
    for (const auto& [name, window] : limits.extra)
        if (!finite(window)) return false;
    return !limits.asOf || std::isfinite(limits.asOf->seconds);
}

}  // namespace

Readings decode(std::string_view bytes) {
    // With exceptions turned off, a syntax error yields a discarded value, which is not an object
    // and so ends at the next check.
    const json file = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!file.is_object()) return {};
    Readings readings;
    try {
        std::map<std::string, AgentLimits> all;
        // Each record is decoded before its key is looked up, so a malformed record under an
        // unknown provider name still empties the result.
        for (const auto& [key, value] : file.items()) all.emplace(key, record(value));
        for (auto& [key, limits] : all) {
            const std::optional<Provider> provider = providerFromRaw(key);
            if (!provider || !limits.asOf) continue;
            limits.problem.reset();
            limits.hint.reset();
            readings.emplace(*provider, std::move(limits));
        }
    } catch (const Malformed&) {
        return {};
    }
    return readings;
}

Readings load(const std::filesystem::path& file) {
    const Files::Contents contents = Files::read(file, sizeLimit, Files::Links::follow);
    if (contents.tooLarge) Files::logRefusal(file, contents.problem);
    return contents.status == Files::Contents::Status::read ? decode(contents.bytes) : Readings{};
}

std::optional<std::string> encode(const Readings& readings) {
    json file = json::object();
    for (const auto& [provider, limits] : readings) {
        // Skipped records are not checked for finite numbers, so a bad value in one of them does
        // not stop the others from being written.
        if (!limits.asOf || !limits.hasWindow()) continue;
        // The JSON library writes NaN and infinity as null. A null "used" would count as missing
        // on the next load and cost all providers their readings, so nothing is encoded instead.
        if (!finite(limits)) return std::nullopt;
        file[std::string(rawValue(provider))] = encodeRecord(limits);
    }
    // dump() throws when a string is not valid UTF-8.
    try {
        return file.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void save(const std::filesystem::path& file, const Readings& readings) {
    // A folder on the way that may not be ours gets nothing written into it.
    if (Files::makePrivateFolder(file.parent_path())) return;
    const std::optional<std::string> bytes = encode(readings);
    // Returning here leaves an existing file as it was. Having no readings worth keeping is
    // different: encode() then gives "{}", which does replace the file.
    if (!bytes) return;
    (void)Files::writeAtomically(file, *bytes, 0600);
}

}  // namespace pindle::LimitsCache
