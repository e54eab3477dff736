/*
 * Pins the rules for a session's background jobs, its stored settings, its states and its
 * automatic continuations. The policy functions take what they need as arguments, the current time
 * included, so ages and limits are checked as plain numbers without waiting. For jobs, inFlight
 * filters by status and type and awaited removes carried ones; window, label and counts are worked
 * out from a job list. ContinuationCounter keeps state between calls, a count per session id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/SessionPolicy.h"
#include "RivirOzid/SessionState.h"

using namespace pindle;

namespace {

BackgroundJob job(std::string id, std::string type, std::string status = "running") {
    return BackgroundJob{std::move(id), std::move(type), std::move(status), ""};
}

}  // namespace

TEST(BackgroundWorkTest, InFlightKeepsWakingJobsThatRunOrWait) {
    // No list and an empty list are different answers, and inFlight must not turn one into the
    // other.
    EXPECT_EQ(BackgroundWork::inFlight(std::nullopt), std::nullopt);
    EXPECT_EQ(BackgroundWork::inFlight(std::vector<BackgroundJob>{}), std::vector<BackgroundJob>{});

    const std::vector<BackgroundJob> finished{job("1", "shell", "completed"), job("2", "subagent", "failed"),
                                              job("3", "workflow", "Running"), job("4", "shell", "")};
    EXPECT_EQ(BackgroundWork::inFlight(finished), std::vector<BackgroundJob>{});

    // All three are running, so the type alone rules them out. Matching is exact: mcp task and
    // Shell fail here, while MCP task passes in the mixed list below.
    const std::vector<BackgroundJob> unknownType{job("1", "bash"), job("2", "mcp task"), job("3", "Shell")};
    EXPECT_EQ(BackgroundWork::inFlight(unknownType), std::vector<BackgroundJob>{});

    const std::vector<BackgroundJob> mixed{job("a", "teammate", "pending"), job("b", "teammate", "done"),
                                           job("c", "MCP task", "running"), job("d", "cloud session", "pending"),
                                           job("e", "teammate", "running")};
    EXPECT_EQ(BackgroundWork::inFlight(mixed),
              (std::vector<BackgroundJob>{mixed[0], mixed[2], mixed[3], mixed[4]}));
}

TEST(BackgroundWorkTest, AwaitedDropsOnlyCarriedShellLikeJobs) {
    const std::vector<BackgroundJob> jobs{job("s", "subagent"), job("m", "monitor"), job("h", "shell"),
                                          job("w", "workflow")};
    EXPECT_EQ(BackgroundWork::awaited(jobs, {}), jobs);
    // A job is dropped only if its id was carried and its type is shell or monitor. The id s is in
    // the set too, but a subagent stays.
    EXPECT_EQ(BackgroundWork::awaited(jobs, {"s", "m"}), (std::vector<BackgroundJob>{jobs[0], jobs[2], jobs[3]}));
    EXPECT_EQ(BackgroundWork::awaited(jobs, {"m", "h", "w"}), (std::vector<BackgroundJob>{jobs[0], jobs[3]}));
}

TEST(BackgroundWorkTest, IdleWindowAndCaptionDependOnShellLikeJobs) {
    struct Case {
        std::vector<BackgroundJob> jobs;
        double window;
        std::string label;
    };
    // One job that is neither shell nor monitor is enough to change both answers: the window goes
    // from 300 to 600 and the caption names agents. The number in the caption still counts the
    // whole list, shells included.
    const std::vector<Case> cases{
        {{}, 300, "Arka planda 0 iş"},
        {{job("1", "shell"), job("2", "shell")}, 300, "Arka planda 2 iş"},
        {{job("1", "shell"), job("2", "monitor")}, 300, "Arka planda 2 iş"},
        {{job("1", "shell"), job("2", "workflow")}, 600, "Ajanlar çalışıyor · 2"},
        {{job("1", "shell"), job("2", "subagent")}, 600, "Ajanlar çalışıyor · 2"},
        {{job("1", "teammate")}, 600, "Ajanlar çalışıyor · 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackgroundWork::idleWindow(c.jobs), c.window) << c.label;
        EXPECT_EQ(BackgroundWork::label(c.jobs), c.label);
    }
    // The separator is a middle dot with a space on each side.
    EXPECT_EQ(BackgroundWork::label({job("1", "workflow")}), "Ajanlar \xC3\xA7" "al\xC4\xB1\xC5\x9F\xC4\xB1yor \xC2\xB7 1");
    EXPECT_EQ(BackgroundWork::agentIdle, 600);
    EXPECT_EQ(BackgroundWork::shellIdle, 300);
    EXPECT_EQ(BackgroundWork::cap, 10800);
}

TEST(BackgroundWorkTest, CountsGroupByTypeAndSortTheTexts) {
    EXPECT_EQ(BackgroundWork::counts({}), "");
    EXPECT_EQ(BackgroundWork::counts({job("1", "shell"), job("2", "MCP task"), job("3", "shell")}),
              "MCP_task=1 shell=2");
    EXPECT_EQ(BackgroundWork::counts({job("1", "cloud session"), job("2", "cloud session")}),
              "cloud_session=2");
    // The joined texts are sorted, not the keys: "a!=1" sorts before "a=1".
    EXPECT_EQ(BackgroundWork::counts({job("1", "a"), job("2", "a!")}), "a!=1 a=1");
}

TEST(BackgroundWorkTest, AsksUserOnlyForQuestionsOutsideCodeLinksAndStatusLines) {
    struct Case {
        std::string reply;
        bool asks;
    };
    // A question mark counts at the end of the text or before whitespace, a closing quote or
    // bracket, or Markdown emphasis, so a?b.txt asks nothing. Marks in fenced code, inline code
    // and links do not count; x = a ? b : c would otherwise match because a space follows the
    // mark. A line that begins with Kasa · or an arrow, after optional whitespace, is ignored, but
    // a question on a later line still counts.
    const std::vector<Case> cases{
        {"Devam edeyim mi?", true},
        {"Devam edeyim mi? Yoksa dursun mu", true},
        {"Hangisi?\nBirinci", true},
        {"Bunu mu istedin?\"", true},
        {"Bunu mu istedin?\u201D dedi", true},
        {"(emin misin?)", true},
        {"**Onaylıyor musun?**", true},
        {"_Sence?_", true},
        {"Dosya: a?b.txt hazır.", false},
        {"Bitti.", false},
        {"", false},
        {"```\nx = a ? b : c\nwhat?\n```\nTamam.", false},
        {"Kod: `a? b` hazır.", false},
        {"Bak: https://example.com/ara?q=1 bitti.", false},
        {"Bak: http://example.com/? bitti.", false},
        {"Kasa · Bütçe doldu mu?\nİş bitti.", false},
        {"   Kasa · kalan ne?", false},
        {"\u2192 Pano kopyalandı mı?", false},
        {"Not: Kasa · ne?", true},
        {"Rapor hazır.\n\tKasa · doldu mu?\nSonra ne yapalım?", true},
        // A lone backtick opens no inline code, so the question stands.
        {"`tek tırnak\nNe dersin?", true},
    };
    for (const Case& c : cases) EXPECT_EQ(BackgroundWork::asksUser(c.reply), c.asks) << c.reply;
}

TEST(SessionPolicyTest, ReplyWindowFallsBackAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> stored;
        bool migrated;
        double expected;
    };
    // Without a finite stored value the result is 40; infinity is not clamped to an end of the
    // range 15 to 120. An unmigrated 120 also reads as 40. That check looks at the stored number
    // before clamping, since an unmigrated 200 becomes 120 and not 40.
    const std::vector<Case> cases{
        {std::nullopt, false, 40}, {inf, true, 40}, {-inf, true, 40}, {nan, true, 40},
        {120, false, 40},          {120, true, 120}, {10, true, 15},  {200, false, 120},
        {15, false, 15},           {60.5, false, 60.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionPolicy::replyWindow(c.stored, c.migrated), c.expected)
            << (c.stored ? std::to_string(*c.stored) : "nothing") << " migrated " << c.migrated;
}

TEST(SessionPolicyTest, DemotesOneMinuteAfterExpiryWithoutDraftOrFocus) {
    const Date expired{700000000};
    struct Case {
        std::optional<Date> expiredAt;
        double after;
        bool draft;
        bool focused;
        bool demote;
    };
    // The limit is inclusive: 59.9 seconds after expiry is too early, 60 is enough. A draft or
    // focus holds the session back even after 3600 seconds, and -10 covers a clock that reads
    // earlier than the expiry.
    const std::vector<Case> cases{
        {std::nullopt, 1e6, false, false, false}, {expired, 59.9, false, false, false},
        {expired, 60, false, false, true},        {expired, 3600, true, false, false},
        {expired, 3600, false, true, false},      {expired, -10, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionPolicy::shouldDemote(c.expiredAt, expired + c.after, c.draft, c.focused), c.demote)
            << c.after << " draft " << c.draft << " focused " << c.focused;
}

TEST(SessionPolicyTest, RetentionChoicesLegacyHoursAndLabels) {
    for (int hours : {1, 6, 12}) EXPECT_EQ(SessionPolicy::retentionHours(hours), hours);
    for (int hours : {-1, 0, 2, 3, 24}) EXPECT_EQ(SessionPolicy::retentionHours(hours), 3) << hours;

    struct Case {
        std::optional<int> stored;
        std::optional<int> legacy;
        int minutes;
    };
    // A stored value wins if it is one of the offered choices, so 720 beats a legacy 1. Otherwise
    // the legacy hours are used: 45 is no choice, and 6 hours give 6 * 60 = 360. If those are
    // absent or not allowed, such as 0 or -6, the result is 3 hours, 180 minutes.
    const std::vector<Case> cases{
        {45, 6, 360},           {720, 1, 720},           {720, std::nullopt, 720}, {10, 12, 10},
        {std::nullopt, 3, 180}, {std::nullopt, 1, 60},   {std::nullopt, 12, 720},  {std::nullopt, std::nullopt, 180},
        {std::nullopt, 0, 180}, {std::nullopt, -6, 180}, {15, std::nullopt, 180},  {0, 6, 360},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionPolicy::retentionMinutes(c.stored, c.legacy), c.minutes)
            << c.stored.value_or(-999) << "/" << c.legacy.value_or(-999);

    std::vector<std::string> labels;
    for (int minutes : SessionPolicy::retentionChoices) labels.push_back(SessionPolicy::retentionLabel(minutes));
    EXPECT_EQ(labels, (std::vector<std::string>{"10 dk", "20 dk", "30 dk", "1 saat", "2 saat", "3 saat",
                                                "6 saat", "12 saat"}));
    EXPECT_EQ(SessionPolicy::retentionLabel(59), "59 dk");
    // From 60 minutes up the label shows whole hours and drops the rest: 90 / 60 gives 1.
    EXPECT_EQ(SessionPolicy::retentionLabel(90), "1 saat");
    EXPECT_EQ(SessionPolicy::retentionKey, "retentionMinutes");
}

TEST(SessionPolicyTest, StaleStateFollowsTheRetentionLimit) {
    const Date now{800000000};
    struct Case {
        SessionState state;
        double age;
        bool isProtected;
        int minutes;
        bool stale;
    };
    // Ages are in seconds and limits in minutes, and reaching the limit is enough: 180 * 60 =
    // 10800 is stale, 10799 is not. A limit of 45 is not an offered choice and counts as 180,
    // otherwise 10799 would be far past 45 * 60 = 2700. Working, waiting, sending and protected
    // sessions stay even at 1e7 seconds, where idle and delivered ones go.
    const std::vector<Case> cases{
        {SessionState::finished, 10800, false, 180, true},
        {SessionState::finished, 10799, false, 180, false},
        {SessionState::finished, 599, false, 10, false},
        {SessionState::finished, 600, false, 10, true},
        {SessionState::finished, 1199, false, 20, false},
        {SessionState::finished, 1800, false, 30, true},
        {SessionState::finished, 3600, false, 60, true},
        {SessionState::finished, 7199, false, 120, false},
        {SessionState::finished, 21600, false, 360, true},
        {SessionState::finished, 43199, false, 720, false},
        {SessionState::finished, 43200, false, 720, true},
        {SessionState::finished, 10799, false, 45, false},
        {SessionState::finished, 10800, false, 45, true},
        {SessionState::working, 1e7, false, 10, false},
        {SessionState::waiting, 1e7, false, 10, false},
        {SessionState::sending, 1e7, false, 10, false},
        {SessionState::delivered, 1e7, false, 10, true},
        {SessionState::idle, 1e7, false, 10, true},
        {SessionState::finished, 1e7, true, 10, false},
    };
    for (const Case& c : cases) {
        const auto result = SessionPolicy::staleState(c.state, now - c.age, now, c.isProtected, c.minutes);
        if (c.stale)
            EXPECT_EQ(result, std::nullopt) << label(c.state) << " " << c.age << " " << c.minutes;
        else
            EXPECT_EQ(result, c.state) << label(c.state) << " " << c.age << " " << c.minutes;
    }
}

TEST(SessionStateTest, EachStateHasItsLabelAndOnlyThoseLabelsReadBack) {
    const std::vector<std::pair<SessionState, std::string_view>> labels{
        {SessionState::idle, "Dinleniyor"},
        {SessionState::working, "Çalışıyor"},
        {SessionState::waiting, "Seni bekliyor"},
        {SessionState::finished, "Bitti"},
        {SessionState::sending, "İletiliyor\u2026"},
        {SessionState::delivered, "İletildi ✓"},
    };
    for (const auto& [state, text] : labels) {
        EXPECT_EQ(label(state), text);
        EXPECT_EQ(sessionStateFromLabel(text), state) << text;
    }
    // Reading back needs the exact text: three dots in place of the ellipsis character, or a small
    // first letter, give no state.
    for (std::string_view unknown : {"", "İletiliyor...", "bitti", "Working"})
        EXPECT_EQ(sessionStateFromLabel(unknown), std::nullopt) << unknown;
}

TEST(SessionPolicyTest, ScaleIsClampedHeightRatio) {
    // The ratio is height / 832, held between 1.0 and 1.4; the upper end is reached at 832 * 1.4 =
    // 1164.8.
    EXPECT_EQ(SessionPolicy::scale(600), 1.0);
    EXPECT_EQ(SessionPolicy::scale(832), 1.0);
    EXPECT_DOUBLE_EQ(SessionPolicy::scale(1000), 1000.0 / 832.0);
    EXPECT_EQ(SessionPolicy::scale(1164.8), 1.4);
    EXPECT_EQ(SessionPolicy::scale(2160), 1.4);
}

TEST(ContinuationCounterTest, AllowsEightContinuationsUntilTheUserTypes) {
    ContinuationCounter counter;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(counter.allows("s1")) << i;
        counter.sent("s1");
    }
    EXPECT_FALSE(counter.allows("s1"));
    EXPECT_TRUE(counter.allows("s2"));
    // A send beyond the limit is not added, so the count stays at 8.
    counter.sent("s1");
    EXPECT_EQ(counter.counts.at("s1"), 8);
    // Typing removes the entry instead of setting it to 0, so the map keeps nothing for a session
    // that starts over.
    counter.userPrompt("s1");
    EXPECT_TRUE(counter.allows("s1"));
    EXPECT_FALSE(counter.counts.contains("s1"));

    ContinuationCounter restored{{{"s3", 7}}};
    EXPECT_TRUE(restored.allows("s3"));
    restored.sent("s3");
    EXPECT_FALSE(restored.allows("s3"));
    EXPECT_EQ(restored, (ContinuationCounter{{{"s3", 8}}}));
}
