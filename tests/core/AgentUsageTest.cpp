/*
 * Feeds hand-written JSON to the AgentUsage parsers and compares the limits they return: a session
 * window, a weekly window, extra windows by label, notes and a time. No agent is started; the
 * answers are literals in the tests, and the request lines for Codex and Grok are compared as
 * exact text. One fixed now is passed to the parsers, which keeps resets comparable and comes back
 * as asOf for direct answers, whereas a Codex log line carries its own time. An empty optional
 * stands for input without a usable window.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "RivirOzid/AgentUsage.h"
#include "support/NestedJson.h"

using namespace pindle;
using nlohmann::json;
using Extra = std::map<std::string, LimitWindow>;

namespace {

// The parse result is dereferenced without a check, so iso must be a date that parseISODate
// accepts.
Date at(const char* iso) { return *parseISODate(iso); }
const Date now = at("2026-05-01T10:00:00Z");

// The groups text is pasted in as it stands, so it must be valid JSON by itself; the three closing
// braces match the three objects opened before it.
json antigravityAnswer(const std::string& groups) {
    return json::parse(R"({"command":{"data":{"groups":)" + groups + "}}}");
}

}  // namespace

TEST(AgentUsageTest, AntigravityAnswer) {
    const json answer = antigravityAnswer(R"([
        {"name":"Gemini Pro models","buckets":[
            {"window":"5h","remaining_fraction":0.25,"reset_time":"2026-05-01T12:00:00Z"},
            {"window":"7d","remaining_fraction":1.2,"reset_time":"1970-01-01T00:00:00Z"}]},
        {"name":"Gemini models","buckets":[
            {"window":"5h","remaining_fraction":-0.5,"reset_time":"soon"},
            {"window":"7d","remaining_fraction":0.9},
            {"window":"7d","remaining_fraction":"0.1"}]},
        {"name":"Claude and GPT models","buckets":[{"remaining_fraction":0.5}]},
        {"buckets":"none"}
    ])");
    const std::optional<AgentLimits> limits = AgentUsage::antigravity(answer, now);
    ASSERT_TRUE(limits);
    // Usage is the complement of what remains: (1 - 0.25) * 100 = 75.
    EXPECT_EQ(limits->session, (LimitWindow{75, at("2026-05-01T12:00:00Z"), std::nullopt}));
    // A fraction of 1.2 would give -20, but usage does not go below 0, and a reset at the epoch is
    // not reported as a date.
    EXPECT_EQ(limits->weekly, (LimitWindow{0, std::nullopt, std::nullopt}));
    // The first group filled session and weekly; the later ones go to extra under a label built
    // from window and models. A fraction of -0.5 would be 150 and is held at 100, "soon" gives no
    // reset, the string "0.1" is skipped so 0.9 stands, and a bucket without a window counts as
    // weekly. The expected value is written as (1 - 0.9) * 100 because floating point does not
    // make that exactly 10.
    EXPECT_EQ(limits->extra, (Extra{{"5 saatlik (Gemini)", {100, std::nullopt, std::nullopt}},
                                   {"Haftalık (Gemini)", {(1 - 0.9) * 100, std::nullopt, std::nullopt}},
                                   {"Haftalık (Claude ve GPT)", {50, std::nullopt, std::nullopt}}}));
    EXPECT_EQ(limits->asOf, now);

    // In the last of these the second group has a usable bucket, yet the first group yields
    // nothing, so the whole answer is refused.
    for (const char* groups : {"[]", R"([{"name":"x","buckets":[{"window":"5h"}]}])", R"([{"name":"x"}])", R"([1])",
                               R"([{"buckets":[]},{"name":"y","buckets":[{"window":"5h","remaining_fraction":0}]}])"})
        EXPECT_FALSE(AgentUsage::antigravity(antigravityAnswer(groups), now)) << groups;
    // The groups must sit under command.data; directly under command they are not found.
    EXPECT_FALSE(AgentUsage::antigravity(json::parse(R"({"command":{"groups":[]}})"), now));
}

TEST(AgentUsageTest, AntigravityTakesOnlyTheLastObjectLine) {
    // dump() without an indent puts the object on one line, which the line-by-line search depends
    // on.
    const std::string usable = antigravityAnswer(R"([{"buckets":[{"window":"5h","remaining_fraction":0.5}]}])").dump();
    const struct {
        const char* name;
        std::string output;
        // The line is chosen by its shape, not its content: {"other":1} wins over an earlier
        // usable answer because it comes later. Arrays and plain text are stepped over, and so is
        // an object nested one level past the bound, which lets the earlier line through.
        std::optional<json> line;
    } cases[] = {
        {"last object line", "log\n" + usable + "\n\n[1,2]\nbye\n", json::parse(usable)},
        {"an earlier object never counts", usable + "\n{\"other\":1}\n", json::parse(R"({"other":1})")},
        {"spread over lines", "{\n\"command\": {}\n}\n", std::nullopt},
        {"a line nested to the bound", usable + "\n" + test::withNestedMember(usable, test::deepestAccepted) + "\n",
         json::parse(test::withNestedMember(usable, test::deepestAccepted))},
        {"a line nested past it is no object line",
         usable + "\n" + test::withNestedMember(usable, test::shallowestRefused) + "\n", json::parse(usable)},
        {"nothing", "", std::nullopt},
    };
    for (const auto& row : cases) EXPECT_EQ(AgentUsage::lastObjectLine(row.output), row.line) << row.name;
}

TEST(AgentUsageTest, CodexRequestsAreBuiltAsJson) {
    // Member order is part of the comparison: jsonrpc comes first, although nlohmann's default
    // json type would sort id before it. The initialized message has no id because in JSON-RPC
    // that makes it a notification, which gets no answer.
    EXPECT_EQ(AgentUsage::codexRequests("1.2.0"),
              (std::vector<std::string>{
                  R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"pindle","version":"1.2.0"}}})",
                  R"({"jsonrpc":"2.0","method":"initialized"})",
                  R"({"jsonrpc":"2.0","id":2,"method":"account/rateLimits/read"})"}));
    // A version with a quote cannot change the request.
    const json first = json::parse(AgentUsage::codexRequests("1\",\"id\":9")[0]);
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["params"]["clientInfo"]["version"], "1\",\"id\":9");
}

TEST(AgentUsageTest, CodexPlacement) {
    // Wraps the text as the rateLimits member, so each row states only the part that matters to
    // it.
    const auto windows = [](const std::string& rateLimits) {
        return AgentUsage::codexRateLimits(json::parse(R"({"rateLimits":)" + rateLimits + "}"), now, "Europe/Istanbul");
    };
    const LimitWindow ten{10, std::nullopt, std::nullopt}, twenty{20, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        std::string rateLimits;
        // Up to 360 minutes a window is the session, from 361 on it is the week, whichever key it
        // came under. Two windows of 300 and 60 minutes both claim the session, so the secondary
        // one, read later, leaves 20 there and weekly stays empty. Only when the length is missing
        // or not a number does the key decide: primary is the session, secondary the week.
        std::optional<LimitWindow> session, weekly;
    } cases[] = {
        {"360 minutes is the session", R"({"primary":{"usedPercent":10,"windowDurationMins":360}})", ten, std::nullopt},
        {"361 minutes is the week", R"({"primary":{"usedPercent":10,"windowDurationMins":361}})", std::nullopt, ten},
        {"by length, not by key",
         R"({"primary":{"usedPercent":10,"windowDurationMins":10080},"secondary":{"usedPercent":20,"windowDurationMins":300}})",
         twenty, ten},
        {"two short windows: the later wins",
         R"({"primary":{"usedPercent":10,"windowDurationMins":300},"secondary":{"usedPercent":20,"windowDurationMins":60}})",
         twenty, std::nullopt},
        {"without a length, by key", R"({"primary":{"usedPercent":10},"secondary":{"usedPercent":20,"windowDurationMins":"x"}})",
         ten, twenty},
    };
    for (const auto& row : cases) {
        const std::optional<AgentLimits> limits = windows(row.rateLimits);
        ASSERT_TRUE(limits) << row.name;
        EXPECT_EQ(limits->session, row.session) << row.name;
        EXPECT_EQ(limits->weekly, row.weekly) << row.name;
        EXPECT_EQ(limits->asOf, now);
    }
    // Credits alone are not enough: without a usedPercent in some window there are no limits at
    // all.
    EXPECT_FALSE(windows(R"({"credits":{"hasCredits":true,"unlimited":true},"primary":{"windowDurationMins":300}})"));
    EXPECT_FALSE(AgentUsage::codexRateLimits(json::object(), now));
    // 1777629600 is 2026-05-01T10:00:00Z, the same instant as now, so a reset exactly at now is
    // still reported.
    const std::optional<AgentLimits> reset = windows(R"({"primary":{"usedPercent":1,"resetsAt":1777629600}})");
    EXPECT_EQ(reset->session->resetsAt, Date::fromUnixSeconds(1777629600));
}

TEST(AgentUsageTest, CodexNotes) {
    // Leaves the rateLimits object open. A row either closes it first and adds
    // rateLimitResetCredits beside it, or adds credits inside it.
    const std::string window = R"("rateLimits":{"primary":{"usedPercent":1})";
    const struct {
        const char* name;
        std::string answer;
        // In the first row the number 2 comes from availableCount, not from counting the three
        // entries marked available. The used credit is ignored although it expires first, which
        // leaves 1773446400: midnight UTC on 14 March, 03:00 in Istanbul. A zone west of UTC would
        // print the 13th, so the zone is passed explicitly. A balance that is not a string shows
        // as "?", and one with hasCredits false is not shown.
        std::vector<std::string> notes;
        std::int64_t resetCredits;
    } cases[] = {
        {"earliest available credit",
         "{" + window + R"(},"rateLimitResetCredits":{"availableCount":2,"credits":[
            {"status":"available","expiresAt":1774000000},{"status":"used","expiresAt":1770000000},
            {"status":"available","expiresAt":1773446400},{"status":"available"}]}})",
         {"2 reset hakkı · ilki 14 Mar'da biter"}, 2},
        {"no expiry", "{" + window + R"(},"rateLimitResetCredits":{"availableCount":1}})", {"1 reset hakkı"}, 1},
        {"none available", "{" + window + R"(},"rateLimitResetCredits":{"availableCount":0,"credits":[]}})", {}, 0},
        {"unlimited", "{" + window + R"(,"credits":{"hasCredits":true,"unlimited":true}}})", {"Sınırsız kredi"}, 0},
        {"balance", "{" + window + R"(,"credits":{"hasCredits":true,"balance":"12.50"}}})", {"Kredi bakiyesi: 12.50"}, 0},
        {"balance as a number", "{" + window + R"(,"credits":{"hasCredits":true,"balance":12}}})", {"Kredi bakiyesi: ?"}, 0},
        {"no credits", "{" + window + R"(,"credits":{"hasCredits":false,"balance":"9"}}})", {}, 0},
        {"both, reset credits first",
         "{" + window + R"(,"credits":{"hasCredits":true,"unlimited":true}},"rateLimitResetCredits":{"availableCount":3}})",
         {"3 reset hakkı", "Sınırsız kredi"}, 3},
    };
    for (const auto& row : cases) {
        const std::optional<AgentLimits> limits = AgentUsage::codexRateLimits(json::parse(row.answer), now, "Europe/Istanbul");
        ASSERT_TRUE(limits) << row.name;
        EXPECT_EQ(limits->notes, row.notes) << row.name;
        EXPECT_EQ(limits->resetCredits, row.resetCredits) << row.name;
    }
}

TEST(AgentUsageTest, CodexSessionLogLine) {
    // The session log uses snake_case keys and nests the limits under payload.info, unlike the
    // camelCase answer of the live request.
    const json line = json::parse(R"({"timestamp":"2026-05-01T09:00:00.123Z","type":"event_msg","payload":{"type":"token_count",
        "info":{"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1777640000},
                               "secondary":{"used_percent":40,"window_minutes":10080,"resets_at":1777000000},
                               "credits":{"has_credits":true,"unlimited":false}}}}})");
    const std::optional<AgentLimits> limits = AgentUsage::codexLogLimits(line, now);
    ASSERT_TRUE(limits);
    // This reset lies 10400 seconds after now, so usage and date are both kept.
    EXPECT_EQ(limits->session, (LimitWindow{12.5, Date::fromUnixSeconds(1777640000), std::nullopt}));
    // 1777000000 is about a week before now, so the logged 40 percent no longer applies: usage
    // becomes 0 and the date is dropped.
    EXPECT_EQ(limits->weekly, (LimitWindow{0, std::nullopt, std::nullopt})) << "its reset has passed";
    EXPECT_EQ(limits->notes, std::vector<std::string>{"Kredi bakiyesi: ?"});
    EXPECT_EQ(limits->asOf, at("2026-05-01T09:00:00.123Z"));
    EXPECT_EQ(limits->source, "Codex oturum kaydı");

    // The limits may also sit directly under payload. Without a timestamp asOf stays empty instead
    // of falling back to now.
    const json direct = json::parse(R"({"payload":{"rate_limits":{"primary":{"used_percent":3}}}})");
    EXPECT_EQ(AgentUsage::codexLogLimits(direct, now)->session->used, 3);
    EXPECT_FALSE(AgentUsage::codexLogLimits(direct, now)->asOf);
    EXPECT_FALSE(AgentUsage::codexLogLimits(json::parse(R"({"payload":{"rate_limits":null}})"), now));
    EXPECT_FALSE(AgentUsage::codexLogLimits(json::parse("[1]"), now));
}

TEST(AgentUsageTest, GrokRequestsAndBilling) {
    EXPECT_EQ(AgentUsage::grokRequests(),
              (std::vector<std::string>{
                  R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})",
                  R"({"jsonrpc":"2.0","id":2,"method":"_x.ai/billing","params":{}})"}));
    const struct {
        const char* name;
        const char* result;
        // The percentage goes to weekly whatever the period is, and a note names a period other
        // than weekly. USAGE_PERIOD_TYPE_MONTHLY loses its prefix and becomes "monthly", while the
        // lower-case type does not match the prefix and is shown whole. The reset comes from the
        // current period's end, or else from billingPeriodEnd. An empty tier and a zero balance
        // add no note.
        std::optional<LimitWindow> weekly;
        std::vector<std::string> notes;
    } cases[] = {
        {"all notes",
         R"({"subscription_tier":"SuperGrok","config":{"creditUsagePercent":37,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_MONTHLY","end":"2026-05-31T00:00:00Z"},"prepaidBalance":{"val":25}}})",
         LimitWindow{37, at("2026-05-31T00:00:00Z"), std::nullopt},
         {"Dönem: monthly", "Plan: SuperGrok", "Ön ödemeli bakiye: 25.0"}},
        {"weekly period and empty tier",
         R"({"subscription_tier":"","config":{"creditUsagePercent":0,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_WEEKLY"},"prepaidBalance":{"val":0}}})",
         LimitWindow{0, std::nullopt, std::nullopt}, {}},
        {"end from the billing period",
         R"({"config":{"creditUsagePercent":5,"currentPeriod":{"type":"usage_period_type_daily"},"billingPeriodEnd":"2026-05-02T00:00:00Z"}})",
         LimitWindow{5, at("2026-05-02T00:00:00Z"), std::nullopt}, {"Dönem: usage_period_type_daily"}},
        {"no config", R"({"creditUsagePercent":5})", std::nullopt, {}},
        {"no percentage", R"({"config":{"creditUsagePercent":"5"}})", std::nullopt, {}},
    };
    for (const auto& row : cases) {
        const std::optional<AgentLimits> limits = AgentUsage::grokBilling(json::parse(row.result), now);
        // An empty weekly in the row means that no limits are expected; the loop then moves on
        // before anything is dereferenced.
        ASSERT_EQ(limits.has_value(), row.weekly.has_value()) << row.name;
        if (!limits) continue;
        EXPECT_EQ(limits->weekly, row.weekly) << row.name;
        EXPECT_FALSE(limits->session);
        EXPECT_EQ(limits->notes, row.notes) << row.name;
        EXPECT_EQ(limits->asOf, now);
    }
}
