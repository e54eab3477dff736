/*
 * Builds a HookEvent from the JSON an agent hands to its hook, cuts it to fixed sizes, and writes
 * and reads it as JSON. HookEvent::fromInput is lenient: it accepts two spellings of several keys,
 * leaves out values of the wrong type, then adds a fresh request ID and ends in bounded.
 * hookEventFromJson is strict: one missing required key or one known key of the wrong type
 * discards the whole event. It cuts nothing, so size limits hold only for events that went through
 * bounded. toJson and hookEventFromJson share their key names, which have to change together.
 */
#include "RivirOzid/HookEvent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/JsonText.h"
#include "RivirOzid/Text.h"

namespace pindle {

using nlohmann::json;

namespace {

// The texts' characters, and four bytes for each: a text of single code points is never cut by
// its bytes, and one of long characters (a letter with stacked marks, an emoji sequence) is
// held to the same bytes.
constexpr Text::Bound messageBound{8'000, 32'000};
constexpr Text::Bound deltaBound{16'000, 64'000};
constexpr Text::Bound titleBound{HookEvent::titleLimit, HookEvent::titleBytes};
constexpr Text::Bound jobDescriptionBound{160, 640};
// The limit decides whether to cut and the smaller number says how much stays: 16,200 bytes are
// left whole, while 20,000 come down to the first 16,000.
constexpr std::size_t toolInputLimit = 16'384;  // bytes of the written tool input
constexpr std::size_t toolInputKept = 16'000;   // bytes kept when it is longer
constexpr std::size_t examinedJobs = 64;
constexpr std::size_t injectedWindow = 64;        // characters looked at for a tag

// A key holding JSON null is found here and gives a pointer to that null, unlike in Reader::value,
// where null counts as absent. The pointer leads into `object` and lasts no longer than it.
const json* find(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* findString(const json& object, const char* key) {
    const json* value = find(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The value of a JSON number when it is exactly an integer in the 64-bit signed range.
std::optional<std::int64_t> exactInteger(const json& value) {
    // The JSON library parses a plain non-negative number as unsigned and a negative one as
    // signed, so both cases are needed for ordinary integers.
    switch (value.type()) {
        case json::value_t::number_integer:
            return value.get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case json::value_t::number_float: {
            const double d = value.get<double>();
            // Casting a double outside the target range is undefined, so the range is checked
            // first. The lower bound, -2^63, is itself allowed; the upper one is excluded, because
            // 2^63 is one more than the largest signed value. So 3.0 gives 3, while 3.5 and 1e19
            // give nothing.
            if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
                d >= 9223372036854775808.0)
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

// One element that is not a string rejects the whole list, even when the first is a good path; the
// result is then empty, as it is for a missing or empty list.
std::string firstWorkspacePath(const json* paths) {
    if (!paths || !paths->is_array() || paths->empty()) return {};
    for (const auto& element : *paths)
        if (!element.is_string()) return {};
    return paths->front().get<std::string>();
}

// An empty array gives an empty list, anything but an array gives nothing, so "no jobs" and "not
// told" stay apart.
std::optional<std::vector<BackgroundJob>> backgroundJobs(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<BackgroundJob> jobs;
    // The cap counts elements looked at, not jobs kept: if 10 of the first 64 have no string id,
    // 54 jobs result, and a 65th element is not tried in their place.
    const std::size_t examined = std::min(value.size(), examinedJobs);
    for (std::size_t i = 0; i < examined; ++i) {
        const json& element = value[i];
        const std::string* id = findString(element, "id");
        if (!id) continue;
        const auto text = [&](const char* key) {
            const std::string* s = findString(element, key);
            return s ? *s : std::string();
        };
        jobs.push_back({*id, text("type"), text("status"), text("description")});
    }
    return jobs;
}

}  // namespace

// Prompts are compared with these from their first character that is not whitespace. Three entries
// stop before a closing bracket, so the tag still matches when attributes follow its name.
const std::array<std::string_view, 5> HookEvent::injectedTags = {
    "<task-notification>",
    "Another Claude session sent a message:",
    "<agent-message",
    "<project_claude_message",
    "<realtime_delegation",
};

HookEvent HookEvent::fromInput(Agent agent, std::string event, const nlohmann::json& input) {
    HookEvent result;
    result.agent = agent;
    result.event = std::move(event);

    // Keys tried in turn while the earlier one is missing or not a string.
    const auto stringOf = [&](const char* first, const char* second) -> std::string {
        if (const std::string* s = findString(input, first)) return *s;
        if (const std::string* s = findString(input, second)) return *s;
        return {};
    };
    const auto optionalOf = [&](const char* key) -> std::optional<std::string> {
        if (const std::string* s = findString(input, key)) return *s;
        return std::nullopt;
    };
    // Keys tried in turn only while the earlier one is missing.
    const auto presentOf = [&](const char* first, const char* second) {
        // A first key that is present with null or a wrong type still wins, so the second spelling
        // is not consulted and the field stays unset. stringOf differs: it moves on to the second
        // key in that case.
        const json* value = find(input, first);
        return value ? value : find(input, second);
    };

    result.sessionID = stringOf("session_id", "conversationId");
    if (const std::string* cwd = findString(input, "cwd"))
        result.cwd = *cwd;
    else
        result.cwd = firstWorkspacePath(find(input, "workspacePaths"));
    result.transcript = stringOf("transcript_path", "transcriptPath");
    if (const std::string* message = findString(input, "last_assistant_message"))
        result.message = *message;

    result.toolName = optionalOf("tool_name");
    result.toolUseID = optionalOf("tool_use_id");
    if (const json* toolInput = find(input, "tool_input")) {
        try {
            // The text is assigned before the flag, so a throw leaves both unset. The flag starts
            // as false and bounded turns it to true if it cuts the text.
            result.toolInput = JsonText::writeSorted(*toolInput);
            result.inputTruncated = false;
        } catch (const std::invalid_argument&) {
            // A value the writer cannot write leaves both fields absent.
        }
    }
    if (const json* index = find(input, "index")) result.index = exactInteger(*index);
    const std::string* delta = findString(input, "delta");
    // Unlike the other optional texts, this one is set even when the input has no such key: it is
    // then an empty string.
    result.delta = delta ? *delta : std::string();
    result.notificationType = optionalOf("notification_type");
    result.agentID = optionalOf("agent_id");

    const bool promptSubmit = result.event == "UserPromptSubmit";
    const std::string* prompt = findString(input, "prompt");
    // Left unset for other events and for a prompt that is not a string, so false means a prompt
    // was examined and matched no tag.
    if (promptSubmit && prompt) result.injected = isInjected(*prompt);
    // Grok's title comes from the prompt and so only on its submission; Antigravity's comes from
    // its last user input, whatever the event. Other agents get no title here.
    if (agent == Agent::grok && promptSubmit && prompt) {
        result.title = titleLine(*prompt);
    } else if (agent == Agent::antigravity) {
        if (const std::string* last = findString(input, "lastUserInput"))
            result.title = titleLine(*last);
    }

    if (const json* active = presentOf("stop_hook_active", "continuationActive");
        active && active->is_boolean())
        result.stopHookActive = active->get<bool>();
    if (const json* tasks = presentOf("background_tasks", "backgroundTasks"))
        result.backgroundTasks = backgroundJobs(*tasks);
    // Only the number of entries is kept, and it is the full length of the array, with no cap like
    // that on the jobs.
    if (const json* crons = presentOf("session_crons", "sessionCrons"); crons && crons->is_array())
        result.sessionCrons = static_cast<std::int64_t>(crons->size());

    result.requestID = newRequestID();
    return bounded(std::move(result));
}

bool HookEvent::isInjected(std::string_view prompt) {
    const std::vector<std::string_view> characters = Text::characters(prompt);
    std::size_t start = 0;
    while (start < characters.size() &&
           Text::isWhitespace(Text::firstCodePoint(characters[start])))
        ++start;
    // For an empty or blank prompt this is 0, so each tag is skipped below and the answer is
    // false.
    const std::size_t available = std::min(characters.size() - start, injectedWindow);
    for (std::string_view tag : injectedTags) {
        const std::vector<std::string_view> tagCharacters = Text::characters(tag);
        // std::equal is given no end for the prompt, so this check is what keeps it from reading
        // past a prompt shorter than the tag.
        if (tagCharacters.size() > available) continue;
        if (std::equal(tagCharacters.begin(), tagCharacters.end(),
                       characters.begin() + static_cast<std::ptrdiff_t>(start)))
            return true;
    }
    return false;
}

std::optional<std::string> HookEvent::titleLine(std::string_view prompt) {
    const std::vector<std::string_view> lines = Text::nonEmptyLines(prompt);
    if (lines.empty()) return std::nullopt;
    std::string title = Text::bounded(lines.front(), titleBound);
    // A first character longer than a title's bytes leaves nothing to name the session by.
    if (title.empty()) return std::nullopt;
    return title;
}

// Takes the event by value and returns the cut copy. It also covers fields that fromInput leaves
// unset, such as the host, the terminal and the launcher, so an event filled in further can be
// passed through again.
HookEvent bounded(HookEvent e) {
    // The prefix starts where the text does, so shrinking the text to the prefix's length is
    // enough and nothing is copied.
    const auto cut = [](std::string& text) { text.resize(Text::prefixBytes(text, HookEvent::fieldLimit).size()); };
    const auto cutOptional = [&](std::optional<std::string>& text) {
        if (text) cut(*text);
    };
    for (std::string* text : {&e.event, &e.sessionID, &e.cwd, &e.transcript, &e.requestID}) cut(*text);
    for (auto* text : {&e.toolName, &e.toolUseID, &e.notificationType, &e.agentID, &e.host, &e.terminal})
        cutOptional(*text);
    if (e.launcher) cutOptional(e.launcher->sessionID);
    e.message = Text::bounded(e.message, messageBound);
    if (e.delta) e.delta = Text::bounded(*e.delta, deltaBound);
    if (e.title) e.title = Text::bounded(*e.title, titleBound);
    if (e.toolInput && e.toolInput->size() > toolInputLimit) {
        // Cutting at a byte count can split a multi-byte character, hence the repair of what is
        // left. The kept text is a fragment and in general no longer valid JSON, which the flag
        // tells the reader.
        e.toolInput = Text::repairUtf8(std::string_view(*e.toolInput).substr(0, toolInputKept));
        e.inputTruncated = true;
    }
    if (e.backgroundTasks) {
        std::vector<BackgroundJob>& jobs = *e.backgroundTasks;
        if (jobs.size() > examinedJobs) jobs.resize(examinedJobs);
        for (BackgroundJob& job : jobs) {
            for (std::string* text : {&job.id, &job.type, &job.status}) cut(*text);
            job.description = Text::bounded(job.description, jobDescriptionBound);
        }
    }
    return e;
}

nlohmann::json toJson(const AgentLauncher& launcher) {
    json out = {{"agent", rawValue(launcher.agent)}};
    if (launcher.sessionID) out["sessionID"] = *launcher.sessionID;
    return out;
}

nlohmann::json toJson(const BackgroundJob& job) {
    return {{"id", job.id}, {"type", job.type}, {"status", job.status},
            {"description", job.description}};
}

nlohmann::json toJson(const ProcessIdentity& process) {
    return {{"pid", process.pid}, {"started", process.started}};
}

nlohmann::json toJson(const HookEvent& e) {
    json out = {
        {"agent", rawValue(e.agent)}, {"event", e.event},
        {"sessionID", e.sessionID},   {"cwd", e.cwd},
        {"transcript", e.transcript}, {"message", e.message},
        {"requestID", e.requestID},
    };
    // An unset field gets no key at all instead of a null, and Reader reads a missing key back as
    // unset. An empty string or a false is set, and so is written.
    const auto put = [&](const char* key, const auto& optional) {
        if (optional) out[key] = *optional;
    };
    put("toolName", e.toolName);
    put("toolUseID", e.toolUseID);
    put("toolInput", e.toolInput);
    put("inputTruncated", e.inputTruncated);
    put("index", e.index);
    put("delta", e.delta);
    put("notificationType", e.notificationType);
    put("agentID", e.agentID);
    put("injected", e.injected);
    put("headless", e.headless);
    if (e.launcher) out["launcher"] = toJson(*e.launcher);
    put("pid", e.pid);
    if (e.agentProcess) out["agentProcess"] = toJson(*e.agentProcess);
    put("host", e.host);
    put("terminal", e.terminal);
    put("stopHookActive", e.stopHookActive);
    if (e.backgroundTasks) {
        json tasks = json::array();
        for (const BackgroundJob& job : *e.backgroundTasks) tasks.push_back(toJson(job));
        out["backgroundTasks"] = std::move(tasks);
    }
    put("sessionCrons", e.sessionCrons);
    put("title", e.title);
    return out;
}

namespace {

// Reads the keys of one JSON object. Any failure sticks in `ok`.
struct Reader {
    // Held by reference, so the JSON value must outlive the reader.
    const json& object;
    bool ok = true;

    // The present, non-null value under the key.
    const json* value(const char* key) const {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    }
    std::string required(const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) {
            ok = false;
            return {};
        }
        return it->get<std::string>();
    }
    // An unknown agent name fails just as a missing one does. Callers may therefore dereference
    // the result once they have seen that `ok` still holds.
    std::optional<Agent> requiredAgent(const char* key) {
        const auto it = object.find(key);
        std::optional<Agent> agent;
        if (it != object.end() && it->is_string())
            agent = agentFromRaw(it->get_ref<const std::string&>());
        if (!agent) ok = false;
        return agent;
    }
    std::optional<std::string> string(const char* key) {
        const json* v = value(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) return fail<std::string>();
        return v->get<std::string>();
    }
    std::optional<bool> boolean(const char* key) {
        const json* v = value(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return fail<bool>();
        return v->get<bool>();
    }
    std::optional<std::int64_t> integer(const char* key) {
        const json* v = value(key);
        if (!v) return std::nullopt;
        const auto n = exactInteger(*v);
        if (!n) return fail<std::int64_t>();
        return n;
    }
    std::optional<std::int32_t> integer32(const char* key) {
        const auto n = integer(key);
        if (!n) return std::nullopt;
        if (*n < std::numeric_limits<std::int32_t>::min() ||
            *n > std::numeric_limits<std::int32_t>::max())
            return fail<std::int32_t>();
        return static_cast<std::int32_t>(*n);
    }
    // An optional field that is absent and one of the wrong type both read as nothing; only `ok`
    // tells them apart, so callers must check it before they use what they read.
    template <typename T>
    std::optional<T> fail() {
        ok = false;
        return std::nullopt;
    }
};

std::optional<AgentLauncher> launcherFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    Reader reader{value};
    AgentLauncher launcher;
    const auto agent = reader.requiredAgent("agent");
    launcher.sessionID = reader.string("sessionID");
    if (!reader.ok) return std::nullopt;
    launcher.agent = *agent;
    return launcher;
}

std::optional<BackgroundJob> jobFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    Reader reader{value};
    BackgroundJob job{reader.required("id"), reader.required("type"), reader.required("status"),
                      reader.required("description")};
    if (!reader.ok) return std::nullopt;
    return job;
}

}  // namespace

std::optional<ProcessIdentity> processIdentityFromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    Reader reader{value};
    const std::optional<std::int32_t> pid = reader.integer32("pid");
    const std::optional<std::int64_t> started = reader.integer("started");
    // Absent keys do not clear `ok`, so both values are tested as well. A negative start is
    // refused before the cast, which would turn -1 into the largest unsigned value.
    if (!reader.ok || !pid || !started || *started < 0) return std::nullopt;
    return ProcessIdentity{*pid, static_cast<std::uint64_t>(*started)};
}

std::optional<HookEvent> hookEventFromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    Reader reader{value};
    HookEvent e;
    const auto agent = reader.requiredAgent("agent");
    e.event = reader.required("event");
    e.sessionID = reader.required("sessionID");
    e.cwd = reader.required("cwd");
    e.transcript = reader.required("transcript");
    e.message = reader.required("message");
    e.requestID = reader.required("requestID");
    e.toolName = reader.string("toolName");
    e.toolUseID = reader.string("toolUseID");
    e.toolInput = reader.string("toolInput");
    e.inputTruncated = reader.boolean("inputTruncated");
    e.index = reader.integer("index");
    e.delta = reader.string("delta");
    e.notificationType = reader.string("notificationType");
    e.agentID = reader.string("agentID");
    e.injected = reader.boolean("injected");
    e.headless = reader.boolean("headless");
    // A nested object is read by a Reader of its own, whose failure does not reach this one's
    // `ok`. The empty result has to be checked here, or a malformed launcher would pass for an
    // absent one.
    if (const json* launcher = reader.value("launcher")) {
        e.launcher = launcherFromJson(*launcher);
        if (!e.launcher) return std::nullopt;
    }
    e.pid = reader.integer32("pid");
    if (const json* process = reader.value("agentProcess")) {
        e.agentProcess = processIdentityFromJson(*process);
        if (!e.agentProcess) return std::nullopt;
    }
    e.host = reader.string("host");
    e.terminal = reader.string("terminal");
    e.stopHookActive = reader.boolean("stopHookActive");
    if (const json* tasks = reader.value("backgroundTasks")) {
        if (!tasks->is_array()) return std::nullopt;
        std::vector<BackgroundJob> jobs;
        // A single malformed job discards the event, where backgroundJobs would have skipped it or
        // filled in empty texts.
        for (const json& element : *tasks) {
            auto job = jobFromJson(element);
            if (!job) return std::nullopt;
            jobs.push_back(std::move(*job));
        }
        e.backgroundTasks = std::move(jobs);
    }
    e.sessionCrons = reader.integer("sessionCrons");
    e.title = reader.string("title");
    // One check covers the reads above, which carry on after a failure. It must come before the
    // agent is dereferenced, since that is empty when its key was bad.
    if (!reader.ok) return std::nullopt;
    e.agent = *agent;
    return e;
}

// The nesting is measured on the raw text, before the parser builds anything from it. With
// exceptions off, malformed text comes back as a discarded value, so bad input of either kind
// gives nothing.
std::optional<HookEvent> hookEventFromJsonText(std::string_view text) {
    // An event nests three levels at most; a deeper line is no event of ours.
    if (!BoundedJson::nestingWithin(text, BoundedJson::inputDepth)) return std::nullopt;
    const json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return hookEventFromJson(value);
}

// Makes a random UUID in upper case. Each thread has its own random device, so calls on different
// threads share no state.
std::string newRequestID() {
    static thread_local std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        // Each call of the device gives one word, split into four bytes from the lowest up, so
        // four calls fill the 16 bytes.
        for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go in before these bytes, which groups the digits 8-4-4-4-12: 32 digits and 4
        // dashes fill the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[bytes[i] >> 4];
        id += hex[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace pindle
