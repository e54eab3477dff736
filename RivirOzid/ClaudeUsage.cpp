/*
 * Turns what the usage command prints, or the snapshot kept in a state file, into session, weekly
 * and extra limit windows. The live path strips terminal sequences, sorts the output lines into
 * structured messages and plain text, prefers a structured report, falls back to percentages in
 * the text, and at last picks an error from the wording. The cached path uses the same report
 * reader, with two fixed members as its fallback, then clears windows whose reset has passed.
 * Worded reset times are resolved against `now` and a time zone.
 */
#include "RivirOzid/ClaudeUsage.h"

#include <nlohmann/json.hpp>

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/JsonMembers.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

namespace pindle::ClaudeUsage {

namespace {

using nlohmann::json;

// Matches an escape byte, `[`, a run of digits, semicolons or question marks, and one closing
// letter, so a colour code goes as a whole. parse removes these before it looks for a leading `{`,
// since a code in front would hide a JSON line; parseText does it again because it can be called
// on its own.
const Regex& controlSequences() {
    static const Regex pattern("\\x{1B}\\[[0-9;?]*[A-Za-z]");
    return pattern;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The result is a view into the argument and lives no longer than that text. Blanks alone come out
// empty.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The text's lines, split at line feeds, empty ones left out.
std::vector<std::string> lines(std::string_view text) { return Text::nonEmptyPieces(text, '\n'); }

// The pointer leads into `object` itself, so it is good only while that value lives unchanged. A
// parent that is not an object and a missing key both give null, which lets callers treat a
// malformed parent like an absent member.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// number_float stands for every kind of number here: the library stores 42 as an integer type and
// 42.5 as a float, and an exact type test would turn the first away.
const json* typed(const json& object, const char* key, json::value_t type) {
    const json* value = member(object, key);
    if (!value) return nullptr;
    if (type == json::value_t::number_float) return value->is_number() ? value : nullptr;
    return value->type() == type ? value : nullptr;
}

const json* text(const json& object, const char* key) { return typed(object, key, json::value_t::string); }
const json* number(const json& object, const char* key) { return typed(object, key, json::value_t::number_float); }
const json* object(const json& parent, const char* key) { return typed(parent, key, json::value_t::object); }

// A missing value fails, an empty array passes. A caller that needs at least one item tests for
// that itself, as parse does.
bool isArrayOfObjects(const json* value) {
    if (!value || !value->is_array()) return false;
    for (const json& item : *value)
        if (!item.is_object()) return false;
    return true;
}

std::optional<Date> isoDate(const json& parent, const char* key) {
    const json* value = text(parent, key);
    return value ? parseISODate(value->get_ref<const std::string&>()) : std::nullopt;
}

// The whole window is cleared, not just its date, because a percentage from before the reset says
// nothing about the new period. A window without a reset time stays as it is, and so does one that
// resets exactly at `now`.
void expire(LimitWindow& window, Date now) {
    if (window.resetsAt && *window.resetsAt < now) window = LimitWindow{};
}

// --- Reset times --------------------------------------------------------------------------

using Zone = std::unique_ptr<icu::TimeZone>;

Zone zoneNamed(std::string_view id) {
    Zone zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(id))));
    // ICU answers an unrecognised id with its unknown zone, which behaves like GMT, and not with
    // null. Without this comparison a parenthesis that names no zone would quietly have the time
    // read as GMT.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// Tries the id between the first `(` and the first `)`, then the caller's zone, then the system's.
// An id that ICU does not know only moves the search on to the next of these.
Zone readingZone(std::string_view text, std::string_view fallback) {
    const std::size_t open = text.find('('), close = text.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        if (Zone named = zoneNamed(text.substr(open + 1, close - open - 1))) return named;
    if (!fallback.empty())
        if (Zone named = zoneNamed(fallback)) return named;
    return Zone(icu::TimeZone::createDefault());
}

// Brings the tool's wordings to the few shapes the date patterns know: "Jan 5 at 10 AM
// (Europe/Istanbul)" becomes "jan 5 10am". The zone is lost with its parentheses, so readingZone
// has to work on the raw text.
std::string normalised(std::string_view text) {
    static const Regex parenthesised("\\(.*\\)");
    static const Regex meridiem(" (am|pm)$");
    std::string out = parenthesised.replaceAll(text, "");
    out = Text::replaceAll(std::move(out), " at ", " ");
    out = Text::replaceAll(std::move(out), ",", "");
    // The narrow no-break space has to become a plain one before the trimming and the am/pm step
    // below, which look for ordinary blanks.
    out = Text::replaceAll(std::move(out), "\u202F", " ");
    out = Text::asciiLower(trimBlanks(out));
    if (out.size() >= 3 && (out.ends_with(" am") || out.ends_with(" pm")))
        out.erase(out.size() - 3, 1);
    return out;
}

// The month counts from 0, as ICU both gives and takes it, so it passes from one calendar to
// another without adjustment. The hour is on the 24-hour clock.
struct Fields {
    std::optional<int> year, month, day, hour, minute;
};

// The fields a pattern reads from the whole text, or nothing when it does not read all of it.
std::optional<Fields> read(const std::string& text, const char* pattern, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), posix, status);
    icu::GregorianCalendar calendar(zone, posix, status);
    if (U_FAILURE(status)) return std::nullopt;
    format.setLenient(true);
    format.setTimeZone(zone);
    // Clearing unsets the fields, so a year that the pattern does not read stays absent below and
    // is not mistaken for one in the text.
    calendar.clear();
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    format.parse(input, calendar, position);
    // Leftover characters count as failure. Otherwise "MMM d" could accept "jan 5 10am" and lose
    // its hour.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    Fields fields;
    auto field = [&](UCalendarDateFields which) -> std::optional<int> {
        if (!calendar.isSet(which)) return std::nullopt;
        UErrorCode error = U_ZERO_ERROR;
        const int value = calendar.get(which, error);
        return U_SUCCESS(error) ? std::optional<int>(value) : std::nullopt;
    };
    fields.year = field(UCAL_YEAR);
    fields.month = field(UCAL_MONTH);
    fields.day = field(UCAL_DATE);
    // The pattern letter h sets the 12-hour field, with am or pm beside it. Asking for HOUR_OF_DAY
    // makes the calendar combine them: 3 and pm give 15, 12 and am give 0.
    if (calendar.isSet(UCAL_HOUR) || calendar.isSet(UCAL_HOUR_OF_DAY)) {
        UErrorCode error = U_ZERO_ERROR;
        const int hour = calendar.get(UCAL_HOUR_OF_DAY, error);
        if (U_SUCCESS(error)) fields.hour = hour;
    }
    fields.minute = field(UCAL_MINUTE);
    return fields;
}

// The calendar stands at `now` in the given zone, so callers overwrite the fields the text names
// and keep today's date or year for the rest.
std::unique_ptr<icu::GregorianCalendar> calendarAt(Date now, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return nullptr;
    // These settle wall-clock times around a clock change. A skipped time moves to the first valid
    // moment after the gap, so 2:30 becomes 3:00 when the clock jumps from 2 to 3; a time that
    // occurs twice means the earlier one.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setTime(now.unixSeconds() * 1000.0, status);
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

// The fields set so far are resolved into a moment only here, by getTime. ICU counts in
// milliseconds, Date in seconds.
std::optional<Date> timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(when / 1000.0);
}

}  // namespace

// An option's value is the element right after it, so the pairs must stay together: the two JSON
// texts belong to --settings and --mcp-config. parse relies on stream-json, which puts one message
// on each line.
const std::vector<std::string>& arguments() {
    static const std::vector<std::string> list{"-p",
                                               "/usage",
                                               "--output-format",
                                               "stream-json",
                                               "--verbose",
                                               "--settings",
                                               R"({"disableAllHooks":true})",
                                               "--no-session-persistence",
                                               "--strict-mcp-config",
                                               "--mcp-config",
                                               R"({"mcpServers":{}})"};
    return list;
}

// Tries a time alone, then a date with a year, then a date without one. Text that a pattern cannot
// read in full is passed on to the next, and nothing comes back when none fits.
std::optional<Date> parseResetTime(std::string_view raw, Date now, std::string_view fallbackZone) {
    const Zone zone = readingZone(raw, fallbackZone);
    const std::string text = normalised(raw);

    for (const char* pattern : {"ha", "h:mma"}) {
        const std::optional<Fields> fields = read(text, pattern, *zone);
        if (!fields || !fields->hour) continue;
        auto calendar = calendarAt(now, *zone);
        if (!calendar) continue;
        calendar->set(UCAL_HOUR_OF_DAY, *fields->hour);
        calendar->set(UCAL_MINUTE, fields->minute.value_or(0));
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        std::optional<Date> when = timeOf(*calendar);
        if (!when) continue;
        // With `now` at 16:00, "3pm" first gives today's 15:00, which is past, and so moves to
        // tomorrow. Adding a calendar day and not 24 hours keeps it at 15:00 when the clock
        // changes overnight.
        if (*when < now) {
            UErrorCode status = U_ZERO_ERROR;
            calendar->add(UCAL_DATE, 1, status);
            if (U_SUCCESS(status))
                if (auto next = timeOf(*calendar)) when = next;
        }
        return when;
    }

    // The blanks on both sides pick out a year with a time after it. Such a date is complete, so
    // it is returned as written and not moved forward when it is past.
    static const Regex withYear(" [0-9]{4} ");
    if (withYear.contains(text)) {
        for (const char* pattern : {"MMM d yyyy ha", "MMM d yyyy h:mma"}) {
            const std::optional<Fields> fields = read(text, pattern, *zone);
            if (!fields || !fields->year || !fields->month || !fields->day) continue;
            auto calendar = calendarAt(now, *zone);
            if (!calendar) continue;
            calendar->set(*fields->year, *fields->month, *fields->day, fields->hour.value_or(0),
                          fields->minute.value_or(0), 0);
            calendar->set(UCAL_MILLISECOND, 0);
            return timeOf(*calendar);
        }
    }

    for (const char* pattern : {"MMM d ha", "MMM d h:mma", "MMM d"}) {
        const std::optional<Fields> fields = read(text, pattern, *zone);
        if (!fields || !fields->month || !fields->day) continue;
        auto calendar = calendarAt(now, *zone);
        if (!calendar) continue;
        UErrorCode status = U_ZERO_ERROR;
        const int year = calendar->get(UCAL_YEAR, status);
        if (U_FAILURE(status)) continue;
        calendar->set(year, *fields->month, *fields->day, fields->hour.value_or(0), fields->minute.value_or(0), 0);
        calendar->set(UCAL_MILLISECOND, 0);
        std::optional<Date> when = timeOf(*calendar);
        if (!when) continue;
        // The text names no year, so this year's date was tried first. On 30 December "jan 2"
        // lands almost a year back and is moved on by one year. A date up to a day back stays, so
        // a reset that has only just passed does not jump a year ahead.
        if (now - *when > 86400) {
            calendar->add(UCAL_YEAR, 1, status);
            if (U_SUCCESS(status))
                if (auto next = timeOf(*calendar)) when = next;
        }
        return when;
    }
    return std::nullopt;
}

// An item without a numeric percent is skipped. An exact kind counts for more than a group: it
// replaces a window set earlier, whereas a group match needs an unnamed item and a slot that is
// still empty.
std::optional<AgentLimits> rateLimits(const json& items) {
    if (!isArrayOfObjects(&items)) return std::nullopt;
    AgentLimits limits;
    for (const json& item : items) {
        const json* percent = number(item, "percent");
        if (!percent) continue;
        const LimitWindow window{percent->get<double>(), isoDate(item, "resets_at"), std::nullopt};
        const json* kindValue = text(item, "kind");
        const json* groupValue = text(item, "group");
        const std::string kind = kindValue ? kindValue->get<std::string>() : "";
        const std::string group = groupValue ? groupValue->get<std::string>() : "";
        std::optional<std::string> name;
        if (const json* scope = object(item, "scope")) {
            const json* named = nullptr;
            // The model's name goes before the surface's. Once the model has a display_name the
            // surface is not asked.
            if (const json* model = object(*scope, "model"); model && member(*model, "display_name"))
                named = member(*model, "display_name");
            else if (const json* surface = object(*scope, "surface"); surface && member(*surface, "display_name"))
                named = member(*surface, "display_name");
            if (named && named->is_string()) name = named->get<std::string>();
        }
        // The order of these tests decides. An item of group "weekly" with another kind and the
        // scope name X fails both group tests and becomes the extra "Haftalık (X)"; an unnamed
        // item that finds its slot taken is filed under its kind.
        if (kind == "session")
            limits.session = window;
        else if (group == "session" && !name && !limits.session)
            limits.session = window;
        else if (kind == "weekly_all")
            limits.weekly = window;
        else if (group == "weekly" && !name && !limits.weekly)
            limits.weekly = window;
        else
            limits.extra["Haftalık (" + name.value_or(kind) + ")"] = window;
    }
    if (!limits.hasWindow()) return std::nullopt;
    return limits;
}

// A line counts when it begins with "current ", in whatever case, and has a colon and a number
// followed by "% used". "Current session: 42% used · resets 3pm" gives the session 42 and the next
// 3pm. Lines that do not fit are skipped without spoiling the others.
std::optional<AgentLimits> parseText(std::string_view raw, Date now, std::string_view zone) {
    // The lookahead keeps "% used" out of the match, so element 0 is the bare number that
    // parseDecimal needs.
    static const Regex percentUsed("[0-9]+(\\.[0-9]+)?(?=% used)");
    AgentLimits limits;
    limits.asOf = now;
    for (const std::string& line : lines(controlSequences().replaceAll(raw, ""))) {
        const std::string t(trimBlanks(line));
        const std::string lowered = Text::asciiLower(t);
        const std::size_t colon = t.find(':');
        if (!lowered.starts_with("current ") || colon == std::string::npos) continue;
        const auto match = percentUsed.firstMatch(t);
        if (!match || !(*match)[0]) continue;
        // Read with a point whatever the locale; a figure beyond any double is no reading.
        const std::optional<double> used = Text::parseDecimal(*(*match)[0]);
        if (!used) continue;
        const std::string label = t.substr(0, colon);
        LimitWindow window{*used, std::nullopt, std::nullopt};
        // The search runs on the lower-cased line and the cut on the original, which works because
        // ASCII lower-casing leaves byte positions alone; 7 is the length of "resets ". The
        // wording is kept in resetText even when no date can be made of it.
        if (const std::size_t at = lowered.find("resets "); at != std::string::npos) {
            const std::string rest(trimBlanks(std::string_view(t).substr(at + 7)));
            window.resetText = rest;
            window.resetsAt = parseResetTime(rest, now, zone);
        }
        const std::string name = Text::asciiLower(label);
        // "Current week (all models)" is weekly by its "all mode"; a plain "Current week" is so
        // only while weekly is empty. A week with another parenthesis becomes an extra such as
        // "Haftalık (X)", the same form of key that rateLimits builds.
        if (contains(name, "session"))
            limits.session = window;
        else if (contains(name, "all mode"))
            limits.weekly = window;
        else if (contains(name, "week") && !contains(name, "(") && !limits.weekly)
            limits.weekly = window;
        else
            limits.extra[Text::replaceAll(label, "Current week", "Haftalık")] = window;
    }
    if (!limits.hasWindow()) return std::nullopt;
    return limits;
}

// The report may stand on any line, so all lines are read before anything is decided, and the last
// report with a non-empty list counts.
Result parse(std::string_view output, Date now, std::string_view zone) {
    static const Regex commandTags("</?local-command-std(out|err)>");
    std::optional<std::string> apiKeySource;
    std::optional<json> items;
    std::vector<std::string> texts;
    for (const std::string& line : lines(controlSequences().replaceAll(output, ""))) {
        if (line.starts_with('{')) {
            // A line that starts like JSON but does not give an object is not lost: control falls
            // through to the push at the end of the loop, and it is read as text.
            const json message = BoundedJson::parseInput(line);
            if (message.is_object()) {
                const json* type = text(message, "type");
                if (type && *type == "system")
                    if (const json* source = text(message, "apiKeySource")) apiKeySource = source->get<std::string>();
                const json* report = member(message, "usage_report");
                if (!report) report = member(message, "usageReport");
                if (report)
                    if (const json* rates = object(*report, "rate_limits")) {
                        const json* list = member(*rates, "limits");
                        // Copied, since `message` and the pointers into it end with this pass of
                        // the loop.
                        if (isArrayOfObjects(list) && !list->empty()) items = *list;
                    }
                if (const json* local = text(message, "local_command_source"))
                    texts.push_back(commandTags.replaceAll(local->get<std::string>(), ""));
                if (type && *type == "result")
                    if (const json* result = text(message, "result")) texts.push_back(result->get<std::string>());
                continue;
            }
        }
        texts.push_back(line);
    }
    // A report without a usable window falls through to the text. The time is set here because
    // rateLimits, which the cache uses too, is not told when the reading was made.
    if (items)
        if (std::optional<AgentLimits> limits = rateLimits(*items)) {
            limits->asOf = now;
            return *limits;
        }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
    if (std::optional<AgentLimits> limits = parseText(joined, now, zone)) return *limits;

    const std::string lowered = Text::asciiLower(joined);
    using Kind = LimitError::Kind;
    // Looked for before the cost lines, so signed-out wording wins when both occur.
    if (contains(lowered, "not logged in") || contains(lowered, "/login") || contains(lowered, "invalid api key"))
        return LimitError::of(Kind::cliSignedOut);
    // Costs in place of limits are put down to an API key only if a system message named a source
    // other than "none".
    if (contains(lowered, "total cost:") || contains(lowered, "estimated cost:"))
        return LimitError::of(apiKeySource && *apiKeySource != "none" ? Kind::apiKey : Kind::cliSignedOut);
    bool blank = true;
    for (std::string_view character : Text::characters(joined))
        if (!Text::isWhitespace(Text::firstCodePoint(character))) blank = false;
    if (blank) return LimitError::other("Çıktı boş");
    return LimitError::of(Kind::unrecognised);
}

// The percentage is essential and the date is not: without a numeric utilization there is no
// window, without a readable resets_at there is one with no reset time.
std::optional<LimitWindow> cachedWindow(std::string_view name, const json& parent) {
    const json* window = object(parent, std::string(name).c_str());
    if (!window) return std::nullopt;
    const json* utilization = number(*window, "utilization");
    if (!utilization) return std::nullopt;
    return LimitWindow{utilization->get<double>(), isoDate(*window, "resets_at"), std::nullopt};
}

std::optional<AgentLimits> cachedLimits(const json& state, Date now) {
    const json* cache = object(state, "cachedUsageUtilization");
    const json* utilization = cache ? object(*cache, "utilization") : nullptr;
    const json* fetched = cache ? number(*cache, "fetchedAtMs") : nullptr;
    if (!utilization || !fetched) return std::nullopt;
    // The snapshot is refused only when both account ids are present as strings and differ. With
    // either one missing there is nothing to compare, and it is used.
    if (const json* cachedAccount = text(*cache, "accountUuid"))
        if (const json* account = object(state, "oauthAccount"))
            if (const json* signedIn = text(*account, "accountUuid"); signedIn && *signedIn != *cachedAccount)
                return std::nullopt;
    std::optional<AgentLimits> limits;
    // A list that yields no window leaves `limits` unset, and the two named windows below are
    // tried.
    if (const json* list = member(*utilization, "limits"); isArrayOfObjects(list)) limits = rateLimits(*list);
    if (!limits) {
        AgentLimits windows;
        windows.session = cachedWindow("five_hour", *utilization);
        windows.weekly = cachedWindow("seven_day", *utilization);
        if (!windows.hasWindow()) return std::nullopt;
        limits = std::move(windows);
    }
    // The reading is as old as the fetch, not as `now`. The member is in milliseconds, so 90000
    // becomes second 90.
    limits->asOf = Date::fromUnixSeconds(fetched->get<double>() / 1000.0);
    limits->source = std::string(cacheSource);
    if (limits->session) expire(*limits->session, now);
    if (limits->weekly) expire(*limits->weekly, now);
    for (auto& [name, window] : limits->extra) expire(window, now);
    return limits;
}

// Rebuilds a small object from the wanted members and passes it on, so that both ways in apply the
// same rules. A member the scan did not return is simply absent there.
std::optional<AgentLimits> cachedLimitsInFile(const std::filesystem::path& state, Date now) {
    static const std::vector<std::string> wanted{"cachedUsageUtilization", "oauthAccount"};
    const std::optional<JsonMembers::FileScan> scan = JsonMembers::scanFile(state, wanted, stateMemberLimit);
    if (!scan) return std::nullopt;
    json members = json::object();
    for (const auto& [name, text] : scan->members) {
        json value = BoundedJson::parseInput(text);
        if (value.is_discarded()) return std::nullopt;  // the whole file would not have parsed either
        members[name] = std::move(value);
    }
    return cachedLimits(members, now);
}

std::string_view keptOutput(std::string_view output) {
    if (output.size() <= outputKept) return output;
    std::string_view kept = output.substr(output.size() - outputKept);
    // The tail may begin in the middle of a line, so everything up to its first line feed is
    // dropped. A line feed as the very last byte does not count, since nothing would be left after
    // it.
    if (const std::size_t lineEnd = kept.find('\n'); lineEnd != std::string_view::npos && lineEnd + 1 < kept.size())
        return kept.substr(lineEnd + 1);
    // Without a usable line feed the cut may fall inside a UTF-8 character. Bytes of the form
    // 10xxxxxx continue one and are skipped: a tail of 82 AC 41 starts at 41.
    std::size_t start = 0;
    while (start < kept.size() && (static_cast<unsigned char>(kept[start]) & 0xC0) == 0x80) ++start;
    return kept.substr(start);
}

}  // namespace pindle::ClaudeUsage
