/*
 * Writes a home folder of made-up Claude Code and Codex session logs from a seed, and works out
 * the token totals that a reader of those logs should arrive at. A session object builds its file
 * in memory, moves a clock of its own forward, and records a spend beside each usage line that
 * counts. The LogTree constructor writes and dates the files and keeps their spends; expected()
 * adds up the spends without parsing the files. All sessions draw from one Random, so a draw added
 * anywhere changes everything generated after it.
 */
#include "support/LogTree.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace pindle::test {

namespace {

using Json = nlohmann::ordered_json;

// Milliseconds, the unit of the sessions' clocks and of isoMilliseconds().
constexpr std::int64_t second = 1000;
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t day = 24 * 60 * minute;
// Seconds, unlike the constants above, because it is compared with differences between Dates:
// 691200.
constexpr double eightDays = 8.0 * 86400;

// splitmix64: the same numbers from the same seed everywhere, unlike the standard library's
// distributions.
class Random {
public:
    // Sessions keep a reference to the one generator rather than a copy; copies would repeat the
    // same numbers in each session, ids included.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // In [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        // The + 1 makes `high` reachable: between(1, 3) takes the remainder by 3, giving 0 to 2,
        // and adds 1. `high` must not be below `low`; equal bounds return that value but still use
        // up a draw.
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // The top 53 bits fill a double's precision exactly, so the result lies in [0, 1) and never
    // reaches 1. chance(0) is therefore never true and chance(1) always is.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // Spread evenly over the orders of magnitude between low and high, as file and output
    // sizes are.
    std::int64_t logUniform(std::int64_t low, std::int64_t high) {
        // Interpolates between the logarithms, so a draw of 0.5 between 100 and 10000 gives about
        // 1000, not 5050. Both bounds must be above zero.
        return static_cast<std::int64_t>(std::exp(std::log(double(low)) + unit() * (std::log(double(high)) - std::log(double(low)))));
    }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[next() % N];
    }

private:
    std::uint64_t state_;
};

// Letters of two bytes, signs of three and an emoji of four make byte counts differ from character
// counts in the generated text.
constexpr std::array<const char*, 48> words{
    "dosya", "işlev", "değişken", "sınama", "hata", "düzelt", "ağaç", "günlük", "sayaç", "çıktı",
    "girdi", "öbek", "şema", "ölçüm", "yığın", "kuyruk", "satır", "sütun", "önbellek", "kilit",
    "the", "function", "returns", "value", "when", "buffer", "parser", "token", "window", "session",
    "read", "write", "test", "failing", "because", "offset", "line", "json", "config", "module",
    "refactor", "🙂", "naïve", "ünlü", "İstanbul", "ılık", "→", "✓"};

std::string sentence(Random& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += random.pick(words);
    }
    return text + '.';
}

// Source-like text of about `bytes` bytes: quotes, backslashes, tabs and line breaks that the
// JSON writer has to escape, as tool inputs and outputs have.
std::string codeText(Random& random, std::int64_t bytes) {
    // One of these lines looks like a usage record. Within a JSON string its quotes are written
    // escaped, so it is only text in the log, and no spend is recorded for it.
    static constexpr std::array<const char*, 8> lines{
        "    if (offset < size) { return read(fd, \"buffer\", n); }",
        "\tconst path = \"C:\\\\Users\\\\dev\\\\file.txt\";",
        "def count(tokens):  # sayaç ağacı",
        "  \"name\": \"pindle\", \"version\": \"1.0.0\",",
        "SELECT idx, data FROM steps WHERE idx > 10;",
        "error: expected ';' before '}' token",
        "{\"usage\": {\"input_tokens\": 12}, \"role\": \"assistant\"}",
        "    for line in file: yield json.loads(line)"};
    std::string text;
    // Adds whole lines, so the text can run past `bytes` by part of a line; it is empty only when
    // `bytes` is zero or less.
    while (static_cast<std::int64_t>(text.size()) < bytes) {
        text += random.pick(lines);
        text += '\n';
    }
    return text;
}

// At most `bytes` bytes of UTF-8 text, cut before a character rather than inside one.
std::string prefix(const std::string& text, std::size_t bytes) {
    // Also keeps the index below inside the text, since the loop looks at the first byte that
    // would be cut off.
    if (bytes >= text.size()) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // The JSON writer throws on invalid UTF-8 by default, so half a character must not get
    // through. A cut between the two bytes of "ç" moves back one byte and drops the letter whole.
    return text.substr(0, bytes);
}

std::string hexId(Random& random, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < digits; ++i) id += hex[random.next() % 16];
    return id;
}

// The fixed 4 and a are the version and variant digits of a random UUID.
std::string uuid(Random& random) {
    return hexId(random, 8) + "-" + hexId(random, 4) + "-4" + hexId(random, 3) + "-a" + hexId(random, 3) + "-" +
           hexId(random, 12);
}

std::string base62(Random& random, int digits) {
    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string id;
    for (int i = 0; i < digits; ++i) id += alphabet[random.next() % 62];
    return id;
}

Date timeOf(std::int64_t milliseconds) {
    // Read back exactly as the ledger reads the written text.
    return *parseISODate(isoMilliseconds(milliseconds));
}

void setModified(const std::string& path, std::int64_t milliseconds) {
    // Splits the time into seconds and nanoseconds: 1234567 becomes 1234 s and 567000000 ns. A
    // fraction of a second before 1970 would give negative nanoseconds, which utimensat rejects.
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{milliseconds / 1000, (milliseconds % 1000) * 1'000'000},
                               {milliseconds / 1000, (milliseconds % 1000) * 1'000'000}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot date " + path);
}

// The stream closes on return, so setModified() has to come after this call: a later write would
// date the file to the present again.
void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One Claude Code session transcript being written.
class ClaudeSession {
public:
    ClaudeSession(Random& random, std::string project, std::int64_t start)
        : random_(random), project_(std::move(project)), sessionId_(uuid(random)), clock_(start) {}

    const std::string& bytes() const { return out_; }
    const std::vector<GeneratedLog::Spend>& spends() const { return spends_; }
    std::int64_t clock() const { return clock_; }
    const std::string& id() const { return sessionId_; }

    // Starts as a resumed session: the earlier session's lines up to the end of one of its
    // turns, copied as they are.
    void resume(const ClaudeSession& earlier) {
        // Without a finished turn of its own the earlier session offers no place to cut, and this
        // one starts empty.
        if (earlier.turnEnds_.empty()) return;
        // An entry of {5000, 7} stands for the first 5000 bytes and the 7 spends recorded within
        // them. Both count from the start of the earlier file, including what that session itself
        // had resumed, so chains of resumed sessions stay consistent.
        const auto& [bytes, spends] = earlier.turnEnds_[random_.next() % earlier.turnEnds_.size()];
        out_.append(Json{{"type", "summary"}, {"summary", sentence(random_, 5)}, {"leafUuid", uuid(random_)}}.dump());
        out_ += '\n';
        // The copied lines keep their message ids and times, so the same message now stands in two
        // files and must be counted once.
        out_.append(earlier.out_, 0, bytes);
        // Has to match the bytes copied above. As the cut falls at the end of a turn, no message
        // is split, and the last copy of an id still has its final output count.
        spends_.insert(spends_.end(), earlier.spends_.begin(), earlier.spends_.begin() + static_cast<long>(spends));
    }

    void turn() {
        userPrompt();
        const int messages = static_cast<int>(random_.between(1, 5));
        const bool sidechain = random_.chance(0.08);
        for (int m = 0; m < messages; ++m) assistantMessage(sidechain);
        if (random_.chance(0.015)) syntheticMessage();
        if (random_.chance(0.05)) systemLine();
        // Recorded after all lines of the turn, tool results included, and before the pause, which
        // writes nothing.
        turnEnds_.push_back({out_.size(), spends_.size()});
        clock_ += random_.between(5 * second, 10 * minute);
    }

private:
    Json envelope(const char* type, bool sidechain) {
        Json line;
        line["parentUuid"] = parent_.empty() ? Json(nullptr) : Json(parent_);
        line["isSidechain"] = sidechain;
        line["userType"] = "external";
        line["cwd"] = "/home/dev/src/" + project_;
        line["sessionId"] = sessionId_;
        line["version"] = "2.0.14";
        line["gitBranch"] = "main";
        line["type"] = type;
        return line;
    }

    void finish(Json& line) {
        // Chains the lines: envelope() has already put the previous uuid in as the parent, and
        // this one becomes the parent of the next. The time comes from clock_, so callers move the
        // clock before they call finish().
        parent_ = uuid(random_);
        line["uuid"] = parent_;
        line["timestamp"] = isoMilliseconds(clock_);
        out_ += line.dump();
        out_ += '\n';
    }

    void userPrompt() {
        // Written without envelope() or finish(), so it has no uuid and stays out of the parent
        // chain.
        Json snapshot{{"type", "file-history-snapshot"},
                      {"messageId", uuid(random_)},
                      {"snapshot", {{"trackedFileBackups", Json::object()}, {"timestamp", isoMilliseconds(clock_)}}},
                      {"isSnapshotUpdate", false}};
        out_ += snapshot.dump() + '\n';
        Json line = envelope("user", false);
        line["message"] = {{"role", "user"}, {"content", sentence(random_, static_cast<int>(random_.between(4, 60)))}};
        finish(line);
    }

    // Writes one message as one to three lines that share an id and records a spend for each. In
    // expected() a later spend replaces an earlier one with the same id: output counts of 40, 75
    // and 200 come to 200, not 315.
    void assistantMessage(bool sidechain) {
        const std::string id = "msg_01" + base62(random_, 22);
        const std::string request = "req_011C" + base62(random_, 18);
        // Old transcripts name some messages only by their request.
        const bool withoutId = random_.chance(0.03);
        static constexpr std::array<const char*, 3> models{"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
                                                           "claude-haiku-4-5-20251001"};
        const char* model = random_.pick(models);
        const std::int64_t input = random_.chance(0.1) ? random_.between(100, 20000) : random_.between(1, 40);
        const std::int64_t cacheWrite = random_.chance(0.3) ? random_.logUniform(10, 40000) : 0;
        const std::int64_t cacheRead = random_.chance(0.85) ? random_.logUniform(1000, 200000) : 0;
        const std::int64_t output = random_.logUniform(5, 8000);
        const int blocks = static_cast<int>(random_.between(1, 3));
        const bool toolCall = random_.chance(0.6);
        for (int b = 0; b < blocks; ++b) {
            // Each block has its own time. The spend that survives is the last block's, so a
            // message that straddles the start of a window counts wholly inside it.
            clock_ += random_.between(200, 4000);
            const bool last = b == blocks - 1;
            // Streamed blocks repeat the usage; the output count is final only on the last.
            const std::int64_t outputSoFar = last ? output : random_.between(1, std::max<std::int64_t>(1, output / 2));
            Json content = Json::array();
            if (last && toolCall) {
                content.push_back(toolUse());
            } else if (random_.chance(0.4)) {
                content.push_back({{"type", "thinking"}, {"thinking", sentence(random_, static_cast<int>(random_.between(10, 200)))},
                                   {"signature", base62(random_, 300)}});
            } else {
                content.push_back({{"type", "text"}, {"text", sentence(random_, static_cast<int>(random_.between(3, 120)))}});
            }
            Json usage{{"input_tokens", input},
                       {"cache_creation_input_tokens", cacheWrite},
                       {"cache_read_input_tokens", cacheRead},
                       {"cache_creation", {{"ephemeral_5m_input_tokens", cacheWrite}, {"ephemeral_1h_input_tokens", 0}}},
                       {"output_tokens", outputSoFar},
                       {"service_tier", "standard"}};
            Json message;
            if (!withoutId) message["id"] = id;
            message["type"] = "message";
            message["role"] = "assistant";
            message["model"] = model;
            message["content"] = content;
            message["stop_reason"] = nullptr;
            message["stop_sequence"] = nullptr;
            message["usage"] = usage;
            Json line = envelope("assistant", sidechain);
            // The ordered JSON type writes keys as they were inserted. Erasing "type" and setting
            // it again below moves it behind the message and its usage, whereas the other lines
            // have it before them.
            line.erase("type");
            line["message"] = message;
            line["requestId"] = request;
            line["type"] = "assistant";
            finish(line);
            // When the line has no message id, the request serves as the key, so the blocks of
            // such a message still replace one another.
            spends_.push_back({withoutId ? request : id, {timeOf(clock_), {input, cacheRead, cacheWrite, outputSoFar}}});
        }
        if (toolCall) toolResult();
    }

    Json toolUse() {
        static constexpr std::array<const char*, 4> tools{"Write", "Bash", "Edit", "Read"};
        const std::string tool = random_.pick(tools);
        Json input;
        if (tool == "Write") {
            input = {{"file_path", "/home/dev/src/" + project_ + "/src/main.cpp"}, {"content", codeText(random_, random_.logUniform(200, 40000))}};
        } else if (tool == "Edit") {
            input = {{"file_path", "/home/dev/src/" + project_ + "/README.md"}, {"old_string", codeText(random_, 300)},
                     {"new_string", codeText(random_, random_.logUniform(100, 6000))}};
        } else {
            input = {{"command", "make test JOBS=4"}, {"description", sentence(random_, 5)}};
        }
        return {{"type", "tool_use"}, {"id", "toolu_01" + base62(random_, 22)}, {"name", tool}, {"input", input}};
    }

    void toolResult() {
        clock_ += random_.between(300, 30000);
        const std::string output = codeText(random_, random_.logUniform(100, 60000));
        Json line = envelope("user", false);
        line["message"] = {{"role", "user"},
                           {"content", {{{"tool_use_id", "toolu_01" + base62(random_, 22)}, {"type", "tool_result"}, {"content", output}}}}};
        if (random_.chance(0.05)) {
            // A sub-agent's result carries its own usage and role: both needles, yet no spend.
            line["toolUseResult"] = {{"status", "completed"}, {"role", "assistant"},
                                     {"usage", {{"input_tokens", 30}, {"output_tokens", 900}}}, {"totalDurationMs", 41000}};
        } else {
            line["toolUseResult"] = {{"stdout", prefix(output, 2000)}, {"stderr", ""}, {"interrupted", false}};
        }
        finish(line);
    }

    // An assistant line whose usage is all zero. It records no spend, as adding one would change
    // no total.
    void syntheticMessage() {
        clock_ += random_.between(100, 2000);
        Json line = envelope("assistant", false);
        line["message"] = {{"id", uuid(random_)}, {"model", "<synthetic>"}, {"role", "assistant"},
                           {"content", {{{"type", "text"}, {"text", "No response requested."}}}},
                           {"usage", {{"input_tokens", 0}, {"output_tokens", 0}, {"cache_creation_input_tokens", 0}, {"cache_read_input_tokens", 0}}}};
        finish(line);
    }

    void systemLine() {
        Json line = envelope("system", false);
        line["subtype"] = "compact_boundary";
        line["content"] = "Conversation compacted";
        line["level"] = "info";
        finish(line);
    }

    Random& random_;
    std::string project_;
    std::string sessionId_;
    // The uuid of the last line finished here; empty at first, which gives a null parent. resume()
    // leaves it alone, so the first new line after a copied part has no parent either.
    std::string parent_;
    std::int64_t clock_;
    std::string out_;
    std::vector<GeneratedLog::Spend> spends_;
    std::vector<std::pair<std::size_t, std::size_t>> turnEnds_;  // (bytes, spends) after each turn
};

// One Codex session log being written.
class CodexSession {
public:
    CodexSession(Random& random, std::int64_t start) : random_(random), clock_(start) {
        Json meta{{"id", uuid(random_)},
                  {"timestamp", isoMilliseconds(clock_)},
                  {"cwd", "/home/dev/src/pindle"},
                  {"originator", "codex_cli_rs"},
                  {"cli_version", "0.46.0"},
                  {"instructions", sentence(random_, static_cast<int>(random_.between(200, 1200)))},
                  {"git", {{"commit_hash", hexId(random_, 40)}, {"branch", "main"}}}};
        line("session_meta", meta);
        // A token count with null `info` carries rate limits but no usage, so nothing is recorded
        // for it.
        Json rateOnly{{"type", "token_count"}, {"info", nullptr}, {"rate_limits", rateLimits()}};
        line("event_msg", rateOnly);
    }

    const std::string& bytes() const { return out_; }
    const std::vector<GeneratedLog::Spend>& spends() const { return spends_; }
    std::int64_t clock() const { return clock_; }

    void turn() {
        line("turn_context", {{"cwd", "/home/dev/src/pindle"}, {"approval_policy", "on-request"},
                              {"sandbox_policy", {{"mode", "workspace-write"}}}, {"model", "gpt-5-codex"}, {"effort", "medium"}});
        const std::string prompt = sentence(random_, static_cast<int>(random_.between(4, 80)));
        line("response_item", {{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", prompt}}}}});
        line("event_msg", {{"type", "user_message"}, {"message", prompt}, {"images", Json::array()}});
        const int steps = static_cast<int>(random_.between(1, 6));
        for (int s = 0; s < steps; ++s) step();
        const std::string answer = sentence(random_, static_cast<int>(random_.between(5, 150)));
        line("response_item", {{"type", "message"}, {"role", "assistant"}, {"content", {{{"type", "output_text"}, {"text", answer}}}}});
        line("event_msg", {{"type", "agent_message"}, {"message", answer}});
        clock_ += random_.between(5 * second, 10 * minute);
    }

private:
    void line(const char* type, const Json& payload) {
        // Moves the clock before writing, so times strictly increase through the file and clock_
        // still holds the time of the line just written. step() relies on that when it records its
        // spend.
        clock_ += random_.between(50, 3000);
        Json record{{"timestamp", isoMilliseconds(clock_)}, {"type", type}, {"payload", payload}};
        out_ += record.dump();
        out_ += '\n';
    }

    Json rateLimits() {
        // The reset times stay within their windows: 300 minutes are 18000 seconds, and 10080
        // minutes are 604800.
        return {{"primary", {{"used_percent", random_.between(0, 100)}, {"window_minutes", 300}, {"resets_in_seconds", random_.between(0, 18000)}}},
                {"secondary", {{"used_percent", random_.between(0, 100)}, {"window_minutes", 10080}, {"resets_in_seconds", random_.between(0, 604800)}}}};
    }

    void step() {
        line("response_item", {{"type", "reasoning"}, {"summary", {{{"type", "summary_text"}, {"text", sentence(random_, 20)}}}},
                               {"encrypted_content", base62(random_, static_cast<int>(random_.logUniform(400, 8000)))}});
        const std::string call = "call_" + base62(random_, 24);
        line("response_item", {{"type", "function_call"}, {"name", "shell"},
                               {"arguments", Json{{"command", {"bash", "-lc", "make test"}}, {"timeout_ms", 120000}}.dump()}, {"call_id", call}});
        line("response_item", {{"type", "function_call_output"}, {"call_id", call},
                               {"output", Json{{"output", codeText(random_, random_.logUniform(100, 50000))}, {"metadata", {{"exit_code", 0}}}}.dump()}});
        // Running totals; now and then the agent starts counting afresh (after compacting).
        if (random_.chance(0.02)) total_ = {};
        const std::int64_t input = random_.logUniform(500, 60000);
        // Cached tokens are normally a part of the input. One step in a hundred or so reports more
        // cached than input, which the recorded spend has to cope with.
        const std::int64_t cached = random_.chance(0.01) ? input + random_.between(1, 500) : random_.between(0, input);
        const std::int64_t output = random_.logUniform(20, 6000);
        total_.input += input;
        total_.cached += cached;
        total_.output += output;
        // The cached count is already within the input and the reasoning count within the output,
        // so the total adds just input and output.
        Json usage{{"input_tokens", total_.input}, {"cached_input_tokens", total_.cached}, {"output_tokens", total_.output},
                   {"reasoning_output_tokens", total_.output / 3}, {"total_tokens", total_.input + total_.output}};
        Json last{{"input_tokens", input}, {"cached_input_tokens", cached}, {"output_tokens", output},
                  {"reasoning_output_tokens", output / 3}, {"total_tokens", input + output}};
        line("event_msg", {{"type", "token_count"},
                           {"info", {{"total_token_usage", usage}, {"last_token_usage", last}, {"model_context_window", 272000}}},
                           {"rate_limits", rateLimits()}});
        // Records the running totals, not the step's own use, and needs no id because expected()
        // goes by position. Uncached input is what remains after the cached part: totals of 3000
        // and 1700 give 1300, while 1000 and 1200 give 0 instead of a negative count.
        spends_.push_back({"", {timeOf(clock_), {std::max<std::int64_t>(0, total_.input - total_.cached), total_.cached, 0, total_.output}}});
    }

    struct Running {
        std::int64_t input = 0;
        std::int64_t cached = 0;
        std::int64_t output = 0;
    };

    Random& random_;
    std::int64_t clock_;
    std::string out_;
    Running total_;
    std::vector<GeneratedLog::Spend> spends_;
};

// Rounds rather than truncates, so that a product a hair under a whole millisecond, such as
// 1233.9999, becomes 1234.
std::int64_t unixMilliseconds(Date date) { return static_cast<std::int64_t>(std::llround(date.unixSeconds() * 1000)); }

// The windows are tested separately and include their start, so an event inside both is added to
// both.
void addByWindow(const TokenEvent& event, Date sessionStart, Date weekStart, ExpectedCount& count) {
    if (event.time >= sessionStart) count.session += event.count;
    if (event.time >= weekStart) count.week += event.count;
}

}  // namespace

std::string isoMilliseconds(std::int64_t unixMilliseconds) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{unixMilliseconds}};
    // Rounding down, not towards zero, keeps times before 1970 on the right day: -1 becomes
    // 1969-12-31T23:59:59.999Z.
    const sys_days days = floor<std::chrono::days>(time);
    const year_month_day date{days};
    const hh_mm_ss<milliseconds> clock{time - days};
    char text[64];
    // Fixed widths matter: the constructor cuts year, month, day and seconds out of this text by
    // position. 90061001 gives 1970-01-02T01:01:01.001Z.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), long(clock.hours().count()), long(clock.minutes().count()),
                  long(clock.seconds().count()), long(clock.subseconds().count()));
    return text;
}

LogTree::LogTree(const std::filesystem::path& home, const LogTreeOptions& options) {
    // The Claude logs are drawn first, so a change to `claudeBytes` also changes the Codex logs
    // that follow from the same seed.
    Random random(options.seed);
    const std::int64_t now = unixMilliseconds(options.now);
    // Sessions start up to ten days back, so some files fall out of the eight days looked at;
    // many are recent, as on a machine in daily use.
    const auto sessionStart = [&] {
        return now - (random.chance(0.3) ? random.between(10 * minute, 6 * 60 * minute) : random.between(10 * minute, 10 * day));
    };

    static constexpr std::array<const char*, 12> projects{"pindle", "notch-kit", "api-server", "web", "ml-pipeline", "dotfiles",
                                                          "mobile app", "docs", "infra", "cli", "data-tools", "game"};
    // Recent sessions that a later one may resume. A ClaudeSession holds a reference and cannot be
    // assigned, so a deque suits: it drops its oldest element without moving the others.
    std::deque<ClaudeSession> written;
    std::uint64_t claudeBytes = 0;
    // Sessions are written whole, so the total ends at or above the size asked for, and a size of
    // zero writes none.
    while (claudeBytes < options.claudeBytes) {
        const std::string project = random.pick(projects);
        const std::int64_t target = random.logUniform(4 * 1024, 6 * 1024 * 1024);
        ClaudeSession session(random, project, sessionStart());
        // Comes before the turns, and the copied bytes count towards `target`. A long copied part
        // can leave the session without a turn of its own.
        if (!written.empty() && random.chance(0.1)) session.resume(written[random.next() % written.size()]);
        while (static_cast<std::int64_t>(session.bytes().size()) < target && session.clock() < now - 10 * minute) session.turn();
        std::string slug = "-home-dev-src-" + project;
        // Only the folder name changes: "mobile app" becomes -home-dev-src-mobile-app, while `cwd`
        // inside the lines keeps the space.
        std::replace(slug.begin(), slug.end(), ' ', '-');
        const std::filesystem::path path = home / ".claude/projects" / slug / (session.id() + ".jsonl");
        writeWhole(path, session.bytes());
        // A turn starts only when the clock is over ten minutes before `now`, and its lines span
        // at most 212 seconds, so no line is dated in the future. The pause after the turn can
        // still carry the clock past `now`, hence the limit.
        const std::int64_t modified = std::min(session.clock(), now);
        setModified(path.string(), modified);
        // Copies the spends while the session still has them; it is moved into `written` further
        // down.
        logs_.push_back({Agent::claude, path.string(), timeOf(modified), session.spends()});
        claudeBytes += session.bytes().size();
        // Holds the words of a usage line but is no .jsonl file. It is left out of logs_ and of
        // the byte count, so a reader that takes it in differs from expected().
        if (random.chance(0.05)) writeWhole(path.parent_path() / "todos.json", "[{\"usage\":\"assistant\"}]\n");
        written.push_back(std::move(session));
        if (written.size() > 32) written.pop_front();
    }

    std::uint64_t codexBytes = 0;
    while (codexBytes < options.codexBytes) {
        // Kept apart from the session's clock, which its constructor already moves on: the file's
        // name and folders come from the start.
        const std::int64_t start = sessionStart();
        const std::int64_t target = random.logUniform(4 * 1024, 4 * 1024 * 1024);
        CodexSession session(random, start);
        while (static_cast<std::int64_t>(session.bytes().size()) < target && session.clock() < now - 10 * minute) session.turn();
        const std::string stamp = isoMilliseconds(start);
        // The first 19 characters end at the seconds. With the colons replaced, a start at
        // 22:13:20 gives a name like rollout-2023-11-14T22-13-20- and then a uuid, in the folders
        // 2023/11/14.
        std::string name = "rollout-" + stamp.substr(0, 19) + "-" + uuid(random) + ".jsonl";
        std::replace(name.begin(), name.end(), ':', '-');
        const std::filesystem::path path =
            home / ".codex/sessions" / stamp.substr(0, 4) / stamp.substr(5, 2) / stamp.substr(8, 2) / name;
        writeWhole(path, session.bytes());
        const std::int64_t modified = std::min(session.clock(), now);
        setModified(path.string(), modified);
        logs_.push_back({Agent::codex, path.string(), timeOf(modified), session.spends()});
        codexBytes += session.bytes().size();
    }
    bytes_ = claudeBytes + codexBytes;
}

// Claude spends belong to single messages, so they are merged by id over all files and then added
// up. Codex spends are running totals, so each file adds what its last total has over the total
// before the window.
ExpectedCount LogTree::expected(Agent agent, Date sessionStart, Date weekStart, Date now) const {
    ExpectedCount count;
    std::map<std::string, TokenEvent> messages;
    for (const GeneratedLog& log : logs_) {
        // The file's modification time decides here, and a file exactly eight days old is already
        // out. Files without spends still count as files.
        if (log.agent != agent || now - log.modified >= eightDays) continue;
        ++count.files;
        if (agent == Agent::claude) {
            // The last spend of an id wins, within a file and between files, so resumed copies
            // count once. The sums have to wait until all files are merged.
            for (const auto& spend : log.spends) messages[spend.id] = spend.event;
            continue;
        }
        // A session that starts barely more than ten minutes back can end up with no turn, and
        // back() needs at least one spend.
        if (log.spends.empty()) continue;
        const TokenEvent& last = log.spends.back().event;
        // Does the same work for both windows, with a pointer to the sum each one fills.
        for (const auto& [start, sum] : {std::pair{sessionStart, &count.session}, std::pair{weekStart, &count.week}}) {
            if (last.time < start) continue;
            TokenCount base;
            for (const auto& spend : log.spends) {
                // Spends are in time order, so the last one before the start remains. With totals
                // of 100, 250 and 400 at 9:00, 10:00 and 11:00 and a window from 9:30, the base is
                // 100 and `last` is 400. With none before the start, the base keeps its default.
                if (spend.event.time < start) base = spend.event.count;
            }
            *sum += last.count.excessOver(base);
        }
    }
    for (const auto& [id, event] : messages) {
        // A file changed recently can hold much older messages, above all in a resumed part, so
        // each message's own age is checked as well.
        if (now - event.time < eightDays) addByWindow(event, sessionStart, weekStart, count);
    }
    return count;
}

}  // namespace pindle::test
