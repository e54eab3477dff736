/*
 * Checks how ClaudeUsage turns the usage output and the state file of Claude Code into AgentLimits
 * or a LimitError. The tests start with the pieces (reset times, text lines, rate limit items) and
 * go on to parse, which picks between a JSON report, plain text and an error. Further tests read
 * the snapshot cached in the state file, from parsed JSON and straight from disk, and check the
 * cut of long output and the log format. The current time is passed in as a fixed date, so no
 * expected result depends on the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "RivirOzid/ClaudeUsage.h"
#include "RivirOzid/LimitsLog.h"
#include "support/HostileFiles.h"
#include "support/NestedJson.h"
#include "support/TempDir.h"

using namespace pindle;
using nlohmann::json;
using Kind = LimitError::Kind;

namespace {

// For the constants of these tests only: the text must be a valid ISO date, since the optional is
// opened unchecked.
Date at(const char* iso) { return *parseISODate(iso); }

// Three hours ahead of UTC in summer and winter alike, so 3pm is 12:00Z in each row below.
const char* istanbul = "Europe/Istanbul";

}  // namespace

// The whole list is compared in order, because a flag and its value have to stay next to each
// other: the empty server list belongs to --mcp-config, the hook switch to --settings.
TEST(ClaudeUsageTest, ArgumentsOfTheRun) {
    EXPECT_EQ(ClaudeUsage::arguments(),
              (std::vector<std::string>{"-p", "/usage", "--output-format", "stream-json", "--verbose", "--settings",
                                        "{\"disableAllHooks\":true}", "--no-session-persistence",
                                        "--strict-mcp-config", "--mcp-config", "{\"mcpServers\":{}}"}));
}

TEST(ClaudeUsageTest, ResetTimes) {
    const struct {
        const char* text;
        const char* now;
        // The fallback zone, used when the text names none or one that does not exist: 3pm in
        // Asia/Tokyo is 06:00Z.
        const char* zone;
        // nullopt where the text holds no time to read.
        std::optional<const char*> reset;
    } cases[] = {
        {"3pm (Europe/Istanbul)", "2026-05-01T10:00:00Z", "Asia/Tokyo", "2026-05-01T12:00:00Z"},
        {"3pm", "2026-05-01T13:00:00Z", istanbul, "2026-05-02T12:00:00Z"},
        {"3pm", "2026-05-01T12:00:00Z", istanbul, "2026-05-01T12:00:00Z"},
        {"3:30pm", "2026-05-01T10:00:00Z", istanbul, "2026-05-01T12:30:00Z"},
        {"11:59\u202FPM", "2026-05-01T10:00:00Z", istanbul, "2026-05-01T20:59:00Z"},
        {"10 am", "2026-05-01T10:00:00Z", istanbul, "2026-05-02T07:00:00Z"},
        {"Jan 5 at 10am", "2026-01-07T09:00:00Z", istanbul, "2027-01-05T07:00:00Z"},
        {"Jan 6, 3pm", "2026-01-06T21:30:00Z", istanbul, "2026-01-06T12:00:00Z"},
        {"Jan 5 2026 3pm", "2026-12-30T09:00:00Z", istanbul, "2026-01-05T12:00:00Z"},
        {"Dec 31, 11:30pm", "2026-12-31T10:00:00Z", istanbul, "2026-12-31T20:30:00Z"},
        {"Jan 1", "2026-12-31T10:00:00Z", istanbul, "2026-12-31T21:00:00Z"},
        {"3pm (Nowhere/Zone)", "2026-05-01T00:00:00Z", "Asia/Tokyo", "2026-05-01T06:00:00Z"},
        {"sometime soon", "2026-05-01T00:00:00Z", istanbul, std::nullopt},
        {"", "2026-05-01T00:00:00Z", istanbul, std::nullopt},
    };
    for (const auto& row : cases) {
        // A bare time means its next occurrence, with the present moment included: at 12:00Z 3pm
        // is now, at 13:00Z it is tomorrow. A date without a year may lie slightly back: Jan 6,
        // 3pm is kept 9.5 hours later, while Jan 5 at 10am, 50 hours past, moves to the next year.
        // A written year is taken as it stands, and a date without a time means local midnight, so
        // Jan 1 gives 21:00Z the day before.
        const std::optional<Date> reset = ClaudeUsage::parseResetTime(row.text, at(row.now), row.zone);
        if (row.reset)
            EXPECT_EQ(reset, at(*row.reset)) << row.text << " at " << row.now;
        else
            EXPECT_EQ(reset, std::nullopt) << row.text;
    }
}

TEST(ClaudeUsageTest, UsageText) {
    const Date now = at("2026-05-01T10:00:00Z");
    // Terminal colours, indentation and the case of "resets" must not matter. The last three lines
    // look similar but must leave no window behind: one has no percentage, one no colon, and one
    // does not begin with "Current".
    const std::string text =
        "\x1b[1mUsage\x1b[0m\n"
        "  Current session: 12% used · resets 3pm (Europe/Istanbul)\n"
        "Current week (all models): 40% used\n"
        "Current week (Opus): 5.5% used · Resets Jan 5 at 10am\n"
        "Current week (Sonnet only): 7% used\n"
        "Current balance: unknown\n"
        "Current plan 3% used\n"
        "Something else: 99% used\n";
    const std::optional<AgentLimits> limits = ClaudeUsage::parseText(text, now, istanbul);
    ASSERT_TRUE(limits);
    // The third value is the reset as it was written, kept beside the date worked out from it.
    EXPECT_EQ(limits->session, (LimitWindow{12, at("2026-05-01T12:00:00Z"), "3pm (Europe/Istanbul)"}));
    EXPECT_EQ(limits->weekly, (LimitWindow{40, std::nullopt, std::nullopt}));
    EXPECT_EQ(limits->extra,
              (std::map<std::string, LimitWindow>{{"Haftalık (Opus)", {5.5, at("2027-01-05T07:00:00Z"), "Jan 5 at 10am"}},
                                                  {"Haftalık (Sonnet only)", {7, std::nullopt, std::nullopt}}}));
    EXPECT_EQ(limits->asOf, now);

    // A plain "week" line fills the weekly window only while it is free.
    const auto weeks = ClaudeUsage::parseText("Current week: 3% used\nCurrent week: 9% used\n", now, istanbul);
    ASSERT_TRUE(weeks);
    EXPECT_EQ(weeks->weekly->used, 3);
    EXPECT_EQ(weeks->extra.count("Haftalık"), 1u);
    EXPECT_FALSE(ClaudeUsage::parseText("Current week (Opus): 5% used\n", now, istanbul)) << "extras alone";
}

TEST(ClaudeUsageTest, PercentagesReadTheSameUnderEveryLocale) {
    const Date now = at("2026-05-01T10:00:00Z");
    // Lasts to the end of the test, so that every parse below runs under it. A reader that follows
    // the locale would stop at the dot and make 12.5 into 12.
    const test::TurkishNumbers turkish;
    ASSERT_TRUE(turkish.active());
    // 400 nines are far beyond the largest double, about 1.8e308. Such a line must drop out by
    // itself, without an exception or an infinite value, and leave its neighbours readable.
    const std::string huge(400, '9');
    const std::string text = "Current session: 12.5% used\n"
                             "Current week (all models): " + huge + "% used\n"
                             "Current week (Opus): " + huge + ".5% used\n"
                             "Current week (Sonnet only): 0.25% used\n";
    std::optional<AgentLimits> limits;
    ASSERT_NO_THROW(limits = ClaudeUsage::parseText(text, now, istanbul));
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->session->used, 12.5);
    EXPECT_FALSE(limits->weekly) << "a figure beyond any number is no reading";
    EXPECT_EQ(limits->extra, (std::map<std::string, LimitWindow>{{"Haftalık (Sonnet only)", {0.25, std::nullopt, std::nullopt}}}));
    // The whole parser, as the probe calls it.
    const ClaudeUsage::Result whole = ClaudeUsage::parse(text, now, istanbul);
    ASSERT_TRUE(std::holds_alternative<AgentLimits>(whole));
    EXPECT_EQ(std::get<AgentLimits>(whole).session->used, 12.5);
}

TEST(ClaudeUsageTest, RateLimitItems) {
    // The order of the items matters, since later ones can replace or be displaced by earlier
    // ones.
    const json items = json::parse(R"([
        {"kind":"session","percent":10,"resets_at":"2026-05-01T12:00:00Z"},
        {"kind":"session","percent":11},
        {"group":"session","percent":50,"scope":{"model":{"display_name":"Opus"}}},
        {"group":"weekly","percent":20},
        {"group":"weekly","percent":21},
        {"kind":"weekly_all","percent":30},
        {"kind":"weekly_opus","percent":"40"},
        {"kind":"weekly_opus","percent":41,"scope":{"surface":{"display_name":"Claude Code"}}},
        {"kind":"weekly_fable","percent":42,"scope":{"model":{"display_name":7},"surface":{"display_name":"x"}}},
        {"kind":"weekly_fable","percent":43,"resets_at":"not a date"}
    ])");
    // The second session item replaces the first along with its reset. 20 takes the free weekly
    // window, 21 finds it taken and becomes an extra, then weekly_all overrides with 30. An item
    // with a scope is an extra even in the session group. The percentage written as a string is
    // skipped. A model whose name is no string does not fall back to the surface "x" but to the
    // kind, where 43 then replaces 42.
    const std::optional<AgentLimits> limits = ClaudeUsage::rateLimits(items);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->session, (LimitWindow{11, std::nullopt, std::nullopt}));
    EXPECT_EQ(limits->weekly, (LimitWindow{30, std::nullopt, std::nullopt}));
    // A second nameless weekly item goes under its (empty) kind.
    EXPECT_EQ(limits->extra, (std::map<std::string, LimitWindow>{{"Haftalık ()", {21, std::nullopt, std::nullopt}},
                                                                  {"Haftalık (Opus)", {50, std::nullopt, std::nullopt}},
                                                                  {"Haftalık (Claude Code)", {41, std::nullopt, std::nullopt}},
                                                                  {"Haftalık (weekly_fable)", {43, std::nullopt, std::nullopt}}}));
    EXPECT_FALSE(limits->asOf);
    // Extras without a session or weekly window are no answer.
    EXPECT_FALSE(ClaudeUsage::rateLimits(json::parse(R"([{"kind":"weekly_opus","percent":4}])")));
    // One element that is no object spoils the whole list, although the session item before it is
    // sound.
    EXPECT_FALSE(ClaudeUsage::rateLimits(json::parse(R"([{"kind":"session","percent":4}, 3])")));
}

TEST(ClaudeUsageTest, OutputParsing) {
    const Date now = at("2026-05-01T10:00:00Z");
    // 64 here against 12 in the text below: the figure in the result tells which source was used.
    const std::string report =
        R"({"type":"result","usage_report":{"rate_limits":{"limits":[{"kind":"session","percent":64}]}}})";
    const std::string text = "Current session: 12% used\nCurrent week (all models): 40% used\n";
    struct Case {
        const char* name;
        std::string output;
        // Set exactly in the rows without a session figure.
        std::optional<Kind> error;
        // The message that goes with Kind::other; the other kinds are expected with an empty one.
        std::optional<std::string> otherText;
        // When set, parse must return limits with this session figure instead of an error.
        std::optional<double> session;
    };
    const Case cases[] = {
        {"report wins over text", text + report + "\n", std::nullopt, std::nullopt, 64},
        {"a report nested to the bound", text + test::withNestedMember(report, test::deepestAccepted) + "\n",
         std::nullopt, std::nullopt, 64},
        {"a report nested past it is only text", text + test::withNestedMember(report, test::shallowestRefused) + "\n",
         std::nullopt, std::nullopt, 12},
        {"report without session or weekly falls to text",
         R"({"usageReport":{"rate_limits":{"limits":[{"kind":"x","percent":1}]}}})" "\n" + text, std::nullopt,
         std::nullopt, 12},
        {"text inside a result line",
         json{{"type", "result"}, {"result", text}}.dump() + "\n", std::nullopt, std::nullopt, 12},
        {"text inside local command output",
         json{{"local_command_source", "<local-command-stdout>" + text + "</local-command-stdout>"}}.dump(),
         std::nullopt, std::nullopt, 12},
        {"not logged in", "Error: Not logged in · Please run /login\n", Kind::cliSignedOut, std::nullopt, std::nullopt},
        {"invalid key", "Invalid API key · Fix external API key\n", Kind::cliSignedOut, std::nullopt, std::nullopt},
        {"cost without system line", "Total cost: $0.00\n", Kind::cliSignedOut, std::nullopt, std::nullopt},
        {"cost with key source none",
         R"({"type":"system","apiKeySource":"none"})" "\nTotal cost: $0.00\n", Kind::cliSignedOut, std::nullopt,
         std::nullopt},
        {"cost with a key", R"({"type":"system","apiKeySource":"ANTHROPIC_API_KEY"})" "\nTotal cost: $0.00\n",
         Kind::apiKey, std::nullopt, std::nullopt},
        {"blank", " \n\t\n \u00A0 \n", Kind::other, "Çıktı boş", std::nullopt},
        {"only JSON noise", R"({"type":"system","subtype":"init"})", Kind::other, "Çıktı boş", std::nullopt},
        {"anything else", "Welcome!\n", Kind::unrecognised, std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        // Usable limits come first, from the report or else from the text, and only then is an
        // error chosen. A cost line alone does not settle it: the system line has to name a key
        // source other than "none" for apiKey, otherwise the tool counts as signed out. Output
        // with nothing but blanks or JSON lines without a result counts as empty, not as
        // unrecognised.
        const ClaudeUsage::Result result = ClaudeUsage::parse(row.output, now, istanbul);
        if (row.session) {
            ASSERT_TRUE(std::holds_alternative<AgentLimits>(result)) << row.name;
            EXPECT_EQ(std::get<AgentLimits>(result).session->used, *row.session) << row.name;
            EXPECT_EQ(std::get<AgentLimits>(result).asOf, now) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<LimitError>(result)) << row.name;
            EXPECT_EQ(std::get<LimitError>(result), (LimitError{*row.error, row.otherText.value_or("")})) << row.name;
        }
    }
}

TEST(ClaudeUsageTest, RealAnswerWithAnApiKey) {
    const std::string output = test::readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                              "agent-hooks/claude-2.1.346/usage.api-key.stream.jsonl");
    // No zone is passed, so this also covers the call that relies on the default.
    EXPECT_EQ(ClaudeUsage::parse(output, at("2026-05-01T10:00:00Z")), ClaudeUsage::Result(LimitError::of(Kind::apiKey)));
}

TEST(ClaudeUsageTest, StateFileSnapshot) {
    const Date now = at("2026-05-01T10:00:00Z");
    // An empty account leaves out the oauthAccount member altogether, which differs from an
    // account that does not match.
    const auto state = [](const std::string& cache, const std::string& account) {
        return json::parse("{\"cachedUsageUtilization\":" + cache + (account.empty() ? "" : ",\"oauthAccount\":" + account) + "}");
    };
    const std::string windows =
        R"("utilization":{"five_hour":{"utilization":30,"resets_at":"2026-05-01T09:00:00Z"},"seven_day":{"utilization":60,"resets_at":"2026-05-03T00:00:00Z"}})";
    const std::string cache = "{\"fetchedAtMs\":1000000,\"accountUuid\":\"a\"," + windows + "}";

    // The session window reset at 09:00Z, an hour before now, so its 30% no longer holds and an
    // empty window takes its place. The weekly reset is still ahead and stays. asOf is the time of
    // the fetch, not of the reading: 1,000,000 ms are 1,000 s, or 16 minutes 40 seconds after the
    // epoch.
    const std::optional<AgentLimits> limits = ClaudeUsage::cachedLimits(state(cache, R"({"accountUuid":"a"})"), now);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->session, LimitWindow{}) << "its reset has passed";
    EXPECT_EQ(limits->weekly, (LimitWindow{60, at("2026-05-03T00:00:00Z"), std::nullopt}));
    EXPECT_EQ(limits->asOf, at("1970-01-01T00:16:40Z"));
    EXPECT_EQ(limits->source, "Claude Code önbelleği");

    // The snapshot may belong to an account signed in earlier, so two ids that differ rule it out;
    // a snapshot that names no account is accepted.
    EXPECT_FALSE(ClaudeUsage::cachedLimits(state(cache, R"({"accountUuid":"b"})"), now)) << "another account";
    EXPECT_TRUE(ClaudeUsage::cachedLimits(state("{\"fetchedAtMs\":1," + windows + "}", R"({"accountUuid":"b"})"), now))
        << "a snapshot without account";
    EXPECT_FALSE(ClaudeUsage::cachedLimits(state("{" + windows + "}", ""), now)) << "no fetch time";
    // A percentage has to be a number: the string "9" leaves no window, and so no limits.
    EXPECT_FALSE(ClaudeUsage::cachedLimits(state(R"({"fetchedAtMs":1,"utilization":{"seven_day":{"utilization":"9"}}})", ""), now));

    // A limits list takes the place of the fixed windows as a whole; the two are not merged, so
    // five_hour goes unread.
    const std::optional<AgentLimits> items = ClaudeUsage::cachedLimits(
        state(R"({"fetchedAtMs":1,"utilization":{"limits":[{"kind":"weekly_all","percent":8}],"five_hour":{"utilization":1}}})", ""),
        now);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->weekly->used, 8);
    EXPECT_FALSE(items->session) << "the report's windows are used instead";
}

// The snapshot read from the file itself agrees with the one read from the parsed file.
TEST(ClaudeUsageTest, StateFileSnapshotFromTheFile) {
    const Date now = at("2026-05-01T10:00:00Z");
    const std::string cache = R"({"fetchedAtMs":1000000,"accountUuid":"a","utilization":{"five_hour":{"utilization":30}}})";
    const struct {
        const char* name;
        // The rows cover what a reader of single members could get wrong: an account placed before
        // the snapshot, a closing brace inside a string, a member of the same name deeper down,
        // and a file that breaks off only after the snapshot.
        std::string file;
        bool found;
    } cases[] = {
        {"snapshot and account", R"({"oauthAccount":{"accountUuid":"a"},"x":[1,"}"],"cachedUsageUtilization":)" + cache + "}",
         true},
        {"another account", R"({"cachedUsageUtilization":)" + cache + R"(,"oauthAccount":{"accountUuid":"b"}})", false},
        {"only deeper down", R"({"projects":{"cachedUsageUtilization":)" + cache + "}}", false},
        {"cut off after the snapshot", R"({"cachedUsageUtilization":)" + cache + R"(,"projects":{)", false},
        {"a member that is no JSON", R"({"cachedUsageUtilization":)" + cache + R"(,"oauthAccount":tru})", false},
    };
    test::TempDir dir;
    for (const auto& row : cases) {
        test::writeFile(dir / ".claude.json", row.file);
        const std::optional<AgentLimits> fromFile = ClaudeUsage::cachedLimitsInFile(dir / ".claude.json", now);
        EXPECT_EQ(fromFile.has_value(), row.found) << row.name;
        // With exceptions off, broken text yields a discarded value, which is no object and so
        // stands for no snapshot.
        const json whole = json::parse(row.file, nullptr, false);
        // The direct reader must agree with the full parse in every row, in the values as well as
        // in whether there is a snapshot.
        EXPECT_EQ(fromFile, whole.is_object() ? ClaudeUsage::cachedLimits(whole, now) : std::nullopt) << row.name;
    }
    EXPECT_FALSE(ClaudeUsage::cachedLimitsInFile(dir / "missing.json", now));
}

// Each member read from the state file is outside input: one nested past the bound is refused
// before the parser builds any of it, and the file holds no snapshot.
TEST(ClaudeUsageTest, StateFileMemberNestedPastTheBoundIsRefused) {
    const Date now = at("2026-05-01T10:00:00Z");
    // It names no account, so any account would be accepted: in the row with the deep account,
    // nothing but the nesting can make the file fail.
    const std::string cache = R"({"fetchedAtMs":1000000,"utilization":{"seven_day":{"utilization":30}}})";
    const std::string account = R"({"accountUuid":"a"})";
    const struct {
        const char* name;
        // A member that is not needed may nest as deep as it likes, because it is passed over
        // without being parsed.
        std::string file;
        bool found;
    } cases[] = {
        {"snapshot at the bound",
         R"({"cachedUsageUtilization":)" + test::withNestedMember(cache, test::deepestAccepted) + "}", true},
        {"snapshot past it",
         R"({"cachedUsageUtilization":)" + test::withNestedMember(cache, test::shallowestRefused) + "}", false},
        {"account past it", R"({"cachedUsageUtilization":)" + cache + R"(,"oauthAccount":)" +
                                test::withNestedMember(account, test::shallowestRefused) + "}",
         false},
        {"only an unread member past it",
         R"({"cachedUsageUtilization":)" + cache + R"(,"other":)" + test::nestedArrays(test::shallowestRefused) + "}",
         true},
    };
    test::TempDir dir;
    for (const auto& row : cases) {
        test::writeFile(dir / ".claude.json", row.file);
        EXPECT_EQ(ClaudeUsage::cachedLimitsInFile(dir / ".claude.json", now).has_value(), row.found) << row.name;
    }
}

TEST(ClaudeUsageTest, OnlyTheEndOfTheOutputIsKept) {
    const std::size_t kept = ClaudeUsage::outputKept;
    const std::string letters(kept, 'a');
    // For an even limit the loop stops at kept + 2 bytes. With the "a" added, the last `kept`
    // bytes begin at offset 3, inside the second letter, so the result starts at the next whole
    // one, offset 4.
    std::string turkish;  // two bytes a letter: the cut falls inside one
    while (turkish.size() <= kept + 1) turkish += "ç";
    const struct {
        const char* name;
        std::string output;
        // Cut output starts at a whole line if one begins within the kept bytes: three bytes too
        // many leave nine letters of a broken first line, which go as well. A line feed at the
        // very end starts no line, and cutting after it would leave nothing, so the broken line is
        // kept there.
        std::string expected;
    } cases[] = {
        {"short", "a\nb", "a\nb"},
        {"exactly the limit", letters, letters},
        {"from the first whole line", "xx" + letters.substr(0, 10) + "\n" + letters.substr(10),
         letters.substr(10)},
        {"no line starts among the bytes", "x\n" + letters, letters},
        {"only a line feed at the very end", "x" + letters.substr(1) + "\n", letters.substr(1) + "\n"},
        {"from a whole character", turkish + "a", (turkish + "a").substr(4)},
    };
    for (const auto& row : cases) EXPECT_EQ(ClaudeUsage::keptOutput(row.output), row.expected) << row.name;
}

TEST(ClaudeUsageTest, MaskingAndLogNumbers) {
    // Every address turns into the same placeholder, so the log does not show that the first and
    // the last were equal.
    EXPECT_EQ(LimitsLog::maskEmails("a@b.c and x.y+z@mail.example.org, again a@b.c"),
              "<e-posta> and <e-posta>, again <e-posta>");
    // A whole number still gets a decimal place, and others take as many digits as it needs to
    // read the same double back, hence the long form of 0.1 + 0.2. A missing window is a dash,
    // distinct from 0.0.
    EXPECT_EQ(Limits::logNumber(42), "42.0");
    EXPECT_EQ(Limits::logNumber(12.5), "12.5");
    EXPECT_EQ(Limits::logNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(Limits::logNumber(-1), "-1.0");
    EXPECT_EQ(Limits::logNumber(std::optional<LimitWindow>()), "-");
}
