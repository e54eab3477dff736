/*
 * Feeds JSON text in three agents' log formats to their parsers and compares the times and token
 * counts that come out. Claude lines yield one message's counts with an id, Codex lines yield
 * running totals, and a Grok document yields a list of turns. In the line tests one parser object
 * takes the good and the broken rows in turn, so anything left over from one line would show up in
 * the next. Token counts are written as input, cache reads, cache writes and output, with cached
 * input held apart from the rest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RivirOzid/AgentLogs.h"

using namespace pindle;

namespace {

// The half second is part of the expected value, so a parser that drops fractions of a second
// fails.
const Date at = *parseISODate("2026-05-01T10:20:30.5Z");

// Both arguments are pasted in as raw JSON. The fields in `outside` must bring their own trailing
// comma, and an empty text leaves out both fallback ids.
std::string claudeLine(const std::string& message, const std::string& outside = R"("requestId":"req_1","uuid":"u-1",)") {
    return R"({"parentUuid":null,"type":"assistant",)" + outside + R"("message":)" + message +
           R"(,"timestamp":"2026-05-01T10:20:30.5Z"})";
}

// A fragment without outer braces, so that rows can put an id or a model in front of it. It is the
// source of the {3, 400, 50, 7} expected below.
const std::string usage = R"("usage":{"input_tokens":3,"cache_read_input_tokens":400,"cache_creation_input_tokens":50,"output_tokens":7})";

}  // namespace

TEST(AgentLogsTest, ClaudeAssistantLines) {
    // The id falls back from the message to the request and then to the line's uuid; with none of
    // them there is no record. Input -5 and output 5 sum to 0, so that line is dropped like one of
    // zeros. 12.9 counts as 12, and 18446744073709551615 is capped at the largest signed 64-bit
    // value. That row's total exceeds the signed range yet must still count as above zero.
    const struct {
        const char* name;
        std::string line;
        // nullopt means that no record is expected, and the row's count is then not looked at.
        std::optional<std::string> id;
        TokenCount count;
    } cases[] = {
        {"message id, counts by kind", claudeLine(R"({"id":"msg_1","model":"claude-x",)" + usage + "}"), "msg_1", {3, 400, 50, 7}},
        {"no message id: the request's", claudeLine("{" + usage + "}"), "req_1", {3, 400, 50, 7}},
        {"id that is not text: the request's", claudeLine(R"({"id":12,)" + usage + "}"), "req_1", {3, 400, 50, 7}},
        {"no request id either: the line's uuid", claudeLine("{" + usage + "}", R"("uuid":"u-1",)"), "u-1", {3, 400, 50, 7}},
        {"no id at all", claudeLine("{" + usage + "}", ""), std::nullopt, {}},
        {"model that is not text is no synthetic message", claudeLine(R"({"id":"m","model":7,)" + usage + "}"), "m", {3, 400, 50, 7}},
        {"synthetic message", claudeLine(R"({"id":"m","model":"<synthetic>",)" + usage + "}"), std::nullopt, {}},
        {"all counts zero",
         claudeLine(R"({"id":"m","usage":{"input_tokens":0,"output_tokens":0,"cache_read_input_tokens":0}})"), std::nullopt, {}},
        {"only cache reads", claudeLine(R"({"id":"m","usage":{"cache_read_input_tokens":9}})"), "m", {0, 9, 0, 0}},
        {"counts that do not add up above zero",
         claudeLine(R"({"id":"m","usage":{"input_tokens":-5,"output_tokens":5}})"), std::nullopt, {}},
        {"numbers of every kind: integer part; text and true count 0",
         claudeLine(R"({"id":"m","usage":{"input_tokens":12.9,"output_tokens":"40","cache_read_input_tokens":true,"cache_creation_input_tokens":18446744073709551615}})"),
         "m", {12, 0, std::numeric_limits<std::int64_t>::max(), 0}},
        {"usage that is not an object", claudeLine(R"({"id":"m","usage":[1,2]})"), std::nullopt, {}},
        {"message that is not an object", R"({"type":"assistant","message":"x","usage":{},"timestamp":"2026-05-01T10:20:30.5Z","uuid":"u"})",
         std::nullopt, {}},
        {"a user line with both needles",
         R"({"type":"user","message":{"role":"assistant","id":"m",)" + usage + R"(},"timestamp":"2026-05-01T10:20:30.5Z"})",
         std::nullopt, {}},
        {"a later duplicate key wins",
         R"({"type":"user","type":"assistant","message":{"id":"m",)" + usage + R"(},"timestamp":"2026-05-01T10:20:30.5Z"})", "m",
         {3, 400, 50, 7}},
        {"unreadable time", R"({"type":"assistant","message":{"id":"m",)" + usage + R"(},"timestamp":"yesterday"})", std::nullopt, {}},
        {"time that is not text", R"({"type":"assistant","message":{"id":"m",)" + usage + R"(},"timestamp":1777630830})", std::nullopt, {}},
        {"not JSON", claudeLine(R"({"id":"m",)" + usage + "}").substr(1), std::nullopt, {}},
        {"trailing bytes after the object", claudeLine(R"({"id":"m",)" + usage + "}") + " x", std::nullopt, {}},
        {"bytes that are not UTF-8", claudeLine("{\"id\":\"m\xff\xfe\"," + usage + "}"), std::nullopt, {}},
        {"an array, not an object", "[" + claudeLine(R"({"id":"m",)" + usage + "}") + "]", std::nullopt, {}},
    };
    AgentLogs::LineParser parser;
    for (const auto& row : cases) {
        const std::optional<AgentLogs::ClaudeRecord> record = parser.claude(row.line);
        // ASSERT ends the test on a mismatch, so after the next line both optionals hold a value
        // and can be dereferenced.
        ASSERT_EQ(record.has_value(), row.id.has_value()) << row.name;
        if (!record) continue;
        EXPECT_EQ(record->id, *row.id) << row.name;
        EXPECT_EQ(record->time, at) << row.name;
        EXPECT_EQ(record->count, row.count) << row.name;
    }
}

// Totals are cumulative, so a total of zero still counts as an event here, while a Claude line of
// zeros is dropped.
TEST(AgentLogsTest, CodexRunningTotals) {
    // `info` is a whole JSON value, which lets a row pass null or a number in place of an object.
    const auto line = [](const std::string& info, const char* type = "token_count") {
        return std::string(R"({"timestamp":"2026-05-01T10:20:30.5Z","type":"event_msg","payload":{"type":")") + type +
               R"(","info":)" + info + R"(,"rate_limits":{}}})";
    };
    // Codex counts cached tokens within the input, so 1000 with 600 cached becomes 400 and 600,
    // and 100 with 150 cached stops at 0. Reasoning tokens are not added to the 90 of output, and
    // cache writes are not taken off the input: 10 stays 10 beside 4. The last_token_usage object
    // has no effect.
    const struct {
        const char* name;
        std::string line;
        std::optional<TokenCount> count;
    } cases[] = {
        {"cached input split off",
         line(R"({"total_token_usage":{"input_tokens":1000,"cached_input_tokens":600,"output_tokens":90,"reasoning_output_tokens":40},"last_token_usage":{"input_tokens":1}})"),
         TokenCount{400, 600, 0, 90}},
        {"more cached than input", line(R"({"total_token_usage":{"input_tokens":100,"cached_input_tokens":150,"output_tokens":1}})"),
         TokenCount{0, 150, 0, 1}},
        {"cache writes when the log has them",
         line(R"({"total_token_usage":{"input_tokens":10,"cache_write_input_tokens":4,"output_tokens":1}})"), TokenCount{10, 0, 4, 1}},
        {"all zero is still an event", line(R"({"total_token_usage":{}})"), TokenCount{}},
        {"no info yet", line("null"), std::nullopt},
        {"totals that are not an object", line(R"({"total_token_usage":5})"), std::nullopt},
        {"another event", line(R"({"total_token_usage":{"input_tokens":1}})", "agent_message"), std::nullopt},
        {"no time",
         R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1}}}})",
         std::nullopt},
    };
    AgentLogs::LineParser parser;
    for (const auto& row : cases) {
        const std::optional<TokenEvent> event = parser.codex(row.line);
        ASSERT_EQ(event.has_value(), row.count.has_value()) << row.name;
        if (!event) continue;
        EXPECT_EQ(event->time, at) << row.name;
        EXPECT_EQ(event->count, *row.count) << row.name;
    }
}

TEST(AgentLogsTest, GrokTurns) {
    // Cached reads come off the input: 900 - 600 = 300, 50 - 50 = 0, and 10 - 30 stops at 0. The
    // turn of zeros and the two without a readable end time are skipped, and the turns around them
    // still count.
    const std::string turns = R"({"sessionId":"s","turns":[
        {"endedAt":"2026-05-01T10:20:30.5Z","inputTokens":900,"cachedReadTokens":600,"cacheCreationTokens":20,"outputTokens":70},
        {"endedAt":"2026-05-01T10:20:30.5Z","inputTokens":50,"cachedReadTokens":50},
        {"endedAt":"2026-05-01T10:20:30.5Z","inputTokens":0,"outputTokens":0},
        {"endedAt":"soon","inputTokens":5},
        {"inputTokens":5},
        {"endedAt":"2026-05-01T10:20:30.5Z","inputTokens":10,"cachedReadTokens":30,"outputTokens":1}]})";
    const std::vector<TokenEvent> events = AgentLogs::grokTurns(turns);
    // Turns come out in the order of the document.
    const std::vector<TokenEvent> expected{{at, {300, 600, 20, 70}}, {at, {0, 50, 0, 0}}, {at, {0, 30, 0, 1}}};
    EXPECT_EQ(events, expected);

    // A turn that is not an object, like the 3 in the last text, discards the whole document,
    // including the good turn before it. An unreadable time costs just its own turn.
    for (const char* unusable : {"", "{", "[]", R"({"turns":{}})", R"({"turns":[{"endedAt":"2026-05-01T10:20:30Z","inputTokens":5},3]})"})
        EXPECT_TRUE(AgentLogs::grokTurns(unusable).empty()) << unusable;
}

// FNV-1a starts from a fixed basis, which is therefore the key of the empty text, then XORs in a
// byte before it multiplies by the prime. The one-letter value tells this order from plain FNV-1,
// which multiplies first.
TEST(AgentLogsTest, MessageKeyIsFnv1a64) {
    EXPECT_EQ(AgentLogs::messageKey(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(AgentLogs::messageKey("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(AgentLogs::messageKey("foobar"), 0x85944171f73967e8ULL);
}
