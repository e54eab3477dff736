/*
 * Builds the requests for three command-line tools and converts their JSON answers, as well as
 * Codex session-log lines, into AgentLimits. The small typed accessors return pointers into the
 * parsed document, or null for a missing member or one of the wrong type, so each converter can
 * walk a partial answer without exceptions. A converter fills a local AgentLimits and gives
 * nothing when the figures it depends on are absent. The current time comes in from the caller,
 * and the only lasting state is constant: the argument list and the empty objects used as
 * fallbacks.
 */
#include "RivirOzid/AgentUsage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Text.h"

namespace pindle::AgentUsage {

namespace {

using nlohmann::json;

// The pointer aims into `object` itself, so it is good only while that document lives unchanged.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}
const json* text(const json& parent, const char* key) {
    const json* value = member(parent, key);
    return value && value->is_string() ? value : nullptr;
}
const json* number(const json& parent, const char* key) {
    const json* value = member(parent, key);
    return value && value->is_number() ? value : nullptr;
}
const json* object(const json& parent, const char* key) {
    const json* value = member(parent, key);
    return value && value->is_object() ? value : nullptr;
}
bool isTrue(const json& parent, const char* key) {
    const json* value = member(parent, key);
    return value && value->is_boolean() && value->get<bool>();
}
// The array's object elements when every element is an object; nothing otherwise.
const json* objects(const json& parent, const char* key) {
    const json* value = member(parent, key);
    if (!value || !value->is_array()) return nullptr;
    // One element of another type rejects the whole array, so callers can loop without checking
    // again. An empty array passes.
    for (const json& item : *value)
        if (!item.is_object()) return nullptr;
    return value;
}

// A window by the length of its period: up to six hours it is the session, longer the week;
// without a length, primary is the session and secondary the week.
void place(AgentLimits& limits, const char* key, const LimitWindow& window, const json* minutes) {
    // The length decides whenever it is given: 300 minutes is the session even under "secondary",
    // 10080 is the week, and exactly 360 still counts as the session. If both windows land in the
    // same slot, the one placed later stays.
    const bool session = minutes ? minutes->get<double>() <= 360 : std::string_view(key) == "primary";
    (session ? limits.session : limits.weekly) = window;
}

std::string creditNote(const json& credits) {
    // Unlimited credit is tested first, so a balance sent along with it is not shown. A balance
    // that is not a string shows as "?".
    if (isTrue(credits, "unlimited")) return "Sınırsız kredi";
    const json* balance = text(credits, "balance");
    return "Kredi bakiyesi: " + (balance ? balance->get<std::string>() : std::string("?"));
}

// "14 Mar": the day and the Turkish short month name, in `zone`.
std::string turkishDayMonth(Date date, std::string_view zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("d MMM"), icu::Locale("tr", "TR"), status);
    if (U_FAILURE(status)) return {};
    // Both ICU factories hand over ownership, while setTimeZone below makes its own copy, so the
    // unique_ptr must free this one.
    std::unique_ptr<icu::TimeZone> timeZone(
        zone.empty() ? icu::TimeZone::createDefault()
                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(zone))));
    format.setTimeZone(*timeZone);
    icu::UnicodeString out;
    // ICU counts time in milliseconds since the epoch, hence the factor.
    format.format(date.unixSeconds() * 1000.0, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace

const std::vector<std::string>& antigravityArguments() {
    static const std::vector<std::string> list{"-p", "/usage", "--output-format", "json", "--print-timeout", "20s"};
    return list;
}

std::optional<json> lastObjectLine(std::string_view output) {
    // Walks from the end, with `end` just past the current line. For "{}\nx\n" it starts at 5 and
    // finds an empty line, moves to 4 and rejects "x", then moves to 2 and returns the "{}" at the
    // start.
    std::size_t end = output.size();
    while (end > 0) {
        std::size_t start = output.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        if (end > start) {
            json line = BoundedJson::parseInput(output.substr(start, end - start));
            if (line.is_object()) return line;
        }
        // Stops at the first line; without this, `start - 1` would wrap around, as the type is
        // unsigned.
        if (start == 0) break;
        end = start - 1;
    }
    return std::nullopt;
}

std::optional<AgentLimits> antigravity(const json& answer, Date now) {
    const json* command = object(answer, "command");
    const json* data = command ? object(*command, "data") : nullptr;
    const json* groups = data ? objects(*data, "groups") : nullptr;
    if (!groups || groups->empty()) return std::nullopt;
    AgentLimits limits;
    limits.asOf = now;
    // The index matters: group 0 fills the main session and weekly slots, and later groups become
    // extras under their label. A later group "A and B models" with a "5h" bucket is stored as "5
    // saatlik (A ve B)".
    for (std::size_t i = 0; i < groups->size(); ++i) {
        const json& group = (*groups)[i];
        const json* name = text(group, "name");
        std::string label = Text::replaceAll(name ? name->get<std::string>() : "", " models", "");
        label = Text::replaceAll(std::move(label), " and ", " ve ");
        const json* buckets = objects(group, "buckets");
        // A group with a malformed bucket list is skipped alone; the others are still read.
        // Skipping keeps its index, so a later group never moves up into the main slots.
        if (!buckets) continue;
        for (const json& bucket : *buckets) {
            const json* remaining = number(bucket, "remaining_fraction");
            if (!remaining) continue;
            LimitWindow window;
            // A reset time within the first day after the epoch (86400 seconds) is dropped, and
            // the window is kept without one.
            if (const json* reset = text(bucket, "reset_time"))
                if (auto date = parseISODate(reset->get_ref<const std::string&>()); date && date->unixSeconds() > 86400)
                    window.resetsAt = date;
            // The tool reports what is left, while the window holds what is used: 0.25 remaining
            // becomes 75. The clamp holds fractions outside 0 to 1 within 0 to 100.
            window.used = std::clamp((1 - remaining->get<double>()) * 100, 0.0, 100.0);
            const json* span = text(bucket, "window");
            // Anything but "5h", a missing span included, is taken as weekly.
            const bool fiveHours = span && *span == "5h";
            if (i == 0)
                (fiveHours ? limits.session : limits.weekly) = window;
            else
                limits.extra[(fiveHours ? "5 saatlik (" : "Haftalık (") + label + ")"] = window;
        }
    }
    if (!limits.hasWindow()) return std::nullopt;
    return limits;
}

std::vector<std::string> codexRequests(std::string_view appVersion) {
    using ordered = nlohmann::ordered_json;
    // The ordered JSON type keeps members in the order written here. The ids tell the answers
    // apart: 1 for initialize, 2 for the limits. The "initialized" message has no id because it is
    // a notification and gets no answer.
    ordered initialize{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"clientInfo", {{"name", "pindle"}, {"version", std::string(appVersion)}}}}}};
    ordered initialized{{"jsonrpc", "2.0"}, {"method", "initialized"}};
    ordered read{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "account/rateLimits/read"}};
    // The version comes from the caller, and dump would throw on invalid UTF-8; this handler
    // writes a replacement character instead. The other two requests hold only literals and need
    // no handler. The indent of -1 keeps the request on one line.
    const auto replace = nlohmann::detail::error_handler_t::replace;
    return {initialize.dump(-1, ' ', false, replace), initialized.dump(), read.dump()};
}

std::optional<AgentLimits> codexRateLimits(const json& result, Date now, std::string_view zone) {
    AgentLimits limits;
    limits.asOf = now;
    static const json empty = json::object();
    const json* rates = object(result, "rateLimits");
    // Falling back to an empty object lets the code below run unchanged when the member is
    // missing; it is static so that the reference stays valid.
    const json& rateLimits = rates ? *rates : empty;
    for (const char* key : {"primary", "secondary"}) {
        const json* window = object(rateLimits, key);
        const json* used = window ? number(*window, "usedPercent") : nullptr;
        if (!used) continue;
        LimitWindow placed{used->get<double>(), std::nullopt, std::nullopt};
        if (const json* reset = number(*window, "resetsAt")) placed.resetsAt = Date::fromUnixSeconds(reset->get<double>());
        place(limits, key, placed, number(*window, "windowDurationMins"));
    }
    if (const json* credits = object(result, "rateLimitResetCredits")) {
        const json* count = number(*credits, "availableCount");
        // Rounds down, so 0.9 counts as no credit and adds no note.
        const double available = count ? std::floor(count->get<double>()) : 0;
        if (available >= 1) {
            // The cap lies just under the largest 64-bit integer, because casting a larger double
            // would be undefined.
            limits.resetCredits = static_cast<std::int64_t>(std::min(available, 9.0e18));
            std::optional<double> earliest;
            if (const json* list = objects(*credits, "credits"))
                for (const json& credit : *list) {
                    const json* status = text(credit, "status");
                    const json* expires = number(credit, "expiresAt");
                    // Only credits still available and carrying an expiry compete. The first one
                    // is compared with itself through value_or: 300 then 200 gives 300, then 200.
                    // With no usable list, the note simply leaves out the date.
                    if (status && *status == "available" && expires)
                        earliest = std::min(earliest.value_or(expires->get<double>()), expires->get<double>());
                }
            std::string note = std::to_string(limits.resetCredits) + " reset hakkı";
            if (earliest)
                note += " · ilki " + turkishDayMonth(Date::fromUnixSeconds(*earliest), zone) + "'da biter";
            limits.notes = {note};
        }
    }
    // Runs after the reset note, which assigns the whole list, so the credit note has to be
    // appended here and comes second.
    if (const json* credits = object(rateLimits, "credits"); credits && isTrue(*credits, "hasCredits"))
        limits.notes.push_back(creditNote(*credits));
    if (!limits.hasWindow()) return std::nullopt;
    return limits;
}

std::optional<AgentLimits> codexLogLimits(const json& line, Date now) {
    if (!line.is_object()) return std::nullopt;
    static const json empty = json::object();
    const json* payloadValue = object(line, "payload");
    const json& payload = payloadValue ? *payloadValue : empty;
    // The limits are looked for directly in the payload first, and under its "info" only if they
    // are not there.
    const json* rates = object(payload, "rate_limits");
    if (!rates)
        if (const json* info = object(payload, "info")) rates = object(*info, "rate_limits");
    const json& rateLimits = rates ? *rates : empty;
    AgentLimits limits;
    limits.source = std::string(codexLogSource);
    // The time of the reading is the log line's own stamp, not `now`, which serves only to judge
    // whether a reset has passed. Without a stamp it stays unset.
    if (const json* stamp = text(line, "timestamp")) limits.asOf = parseISODate(stamp->get_ref<const std::string&>());
    for (const char* key : {"primary", "secondary"}) {
        const json* window = object(rateLimits, key);
        const json* used = window ? number(*window, "used_percent") : nullptr;
        if (!used) continue;
        LimitWindow placed{used->get<double>(), std::nullopt, std::nullopt};
        // A snapshot can outlive its window: 80 % with a reset at 1000, read at 1001, becomes 0
        // with no reset time. A reset exactly at `now` still counts as ahead.
        if (const json* reset = number(*window, "resets_at")) {
            const Date at = Date::fromUnixSeconds(reset->get<double>());
            if (at < now)
                placed.used = 0;
            else
                placed.resetsAt = at;
        }
        place(limits, key, placed, number(*window, "window_minutes"));
    }
    if (const json* credits = object(rateLimits, "credits"); credits && isTrue(*credits, "has_credits"))
        limits.notes = {creditNote(*credits)};
    if (!limits.hasWindow()) return std::nullopt;
    return limits;
}

std::vector<std::string> grokRequests() {
    using ordered = nlohmann::ordered_json;
    // json::object() is needed for the empty members, since bare braces would be written as null
    // rather than {}.
    ordered initialize{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"protocolVersion", 1}, {"clientCapabilities", json::object()}}}};
    ordered billing{{"jsonrpc", "2.0"}, {"id", 2}, {"method", std::string(grokBillingMethod)}, {"params", json::object()}};
    return {initialize.dump(), billing.dump()};
}

std::optional<AgentLimits> grokBilling(const json& result, Date now) {
    const json* config = object(result, "config");
    const json* percent = config ? number(*config, "creditUsagePercent") : nullptr;
    if (!percent) return std::nullopt;
    static const json empty = json::object();
    const json* periodValue = object(*config, "currentPeriod");
    const json& period = periodValue ? *periodValue : empty;
    const json* end = text(period, "end");
    // The billing period's end steps in only when the current period has no "end" string; an "end"
    // that is not a date is not replaced.
    if (!end) end = text(*config, "billingPeriodEnd");
    AgentLimits limits;
    // The usage goes into the weekly slot whatever the period's length; the note further down
    // names a period that is not a week.
    limits.weekly = LimitWindow{percent->get<double>(),
                                end ? parseISODate(end->get_ref<const std::string&>()) : std::nullopt, std::nullopt};
    limits.asOf = now;
    if (const json* type = text(period, "type")) {
        // The search uses an upper-case copy, so "week" matches in any letter case, while the note
        // is made from the original. "USAGE_PERIOD_TYPE_MONTHLY" gives "Dönem: monthly".
        std::string upper = type->get<std::string>();
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper.find("WEEK") == std::string::npos) {
            limits.notes.push_back("Dönem: " + Text::asciiLower(Text::replaceAll(type->get<std::string>(),
                                                                                  "USAGE_PERIOD_TYPE_", "")));
        }
    }
    if (const json* tier = text(result, "subscription_tier"); tier && !tier->get_ref<const std::string&>().empty())
        limits.notes.push_back("Plan: " + tier->get<std::string>());
    // A zero or negative prepaid balance adds no note.
    if (const json* prepaid = object(*config, "prepaidBalance"))
        if (const json* value = number(*prepaid, "val"); value && value->get<double>() > 0)
            limits.notes.push_back("Ön ödemeli bakiye: " + Limits::logNumber(value->get<double>()));
    return limits;
}

}  // namespace pindle::AgentUsage
