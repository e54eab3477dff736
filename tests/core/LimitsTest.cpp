/*
 * Checks how limit errors turn into the Turkish texts shown to the user, how a problem is laid
 * over limits already known, how the records compare, and how the time to a reset is worded. An
 * error and a provider together choose a problem text and an optional hint. One hint names a file
 * in the state folder, so the tests that reach it set HOME and XDG_STATE_HOME first. The remaining
 * time is computed from a given "now", never from the clock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RivirOzid/Limits.h"
#include "support/TempDir.h"

using namespace pindle;
using Kind = LimitError::Kind;

// With no XDG_STATE_HOME the dump's path falls back to .local/state under HOME, and the home
// folder is written as "~". Both variables must be set before describe runs, or the expected hint
// would depend on the machine.
TEST(LimitsTest, ProblemTextsOfEachError) {
    test::ScopedEnv home("HOME", "/home/ayse");
    test::ScopedEnv state("XDG_STATE_HOME", nullptr);
    const std::string claudeHint =
        "Claude Code'un /usage çıktısı beklenen biçimde değil; ham çıktı "
        "~/.local/state/Pindle/claude-usage.txt dosyasında.";
    const struct {
        LimitError error;
        Provider provider;
        const char* problem;
        std::optional<std::string> hint;
    } cases[] = {
        {LimitError::other("Codex yanıt vermedi"), Provider::codex, "Codex yanıt vermedi", std::nullopt},
        {LimitError::of(Kind::signedOut), Provider::codex, "Giriş gerek", std::nullopt},
        {LimitError::of(Kind::signedOut), Provider::antigravity, "Antigravity girişi gerek", std::nullopt},
        {LimitError::of(Kind::cliSignedOut), Provider::claude, "Claude Code CLI oturumu kapalı",
         "Claude Code'un komut satırı kendi girişini kullanır; masaüstü uygulamasının girişi ona geçmez. "
         "Terminal'de bir kez 'claude auth login' çalıştırınca limitler canlı okunur."},
        {LimitError::of(Kind::apiKey), Provider::claude, "API anahtarı: plan limiti yok",
         "Claude Code bir API anahtarıyla çalışıyor; abonelik limitleri yalnız claude.ai girişiyle gelir."},
        {LimitError::of(Kind::missingCLI), Provider::claude, "Claude Code yok",
         "Terminal aracı claude bulunamadı; limitler onunla okunur."},
        {LimitError::of(Kind::timedOut), Provider::claude, "Claude Code yanıt vermedi",
         "Komut 25 sn içinde bitmedi; az sonra yeniden denenecek."},
        {LimitError::of(Kind::unrecognised), Provider::claude, "Çıktı tanınmadı", claudeHint},
        {LimitError::of(Kind::unrecognised), Provider::grok, "Çıktı tanınmadı", std::nullopt},
        {LimitError::of(Kind::unrecognised), Provider::antigravity, "Çıktı tanınmadı", std::nullopt},
        // The texts do not depend on the provider otherwise.
        {LimitError::of(Kind::timedOut), Provider::grok, "Claude Code yanıt vermedi",
         "Komut 25 sn içinde bitmedi; az sonra yeniden denenecek."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Limits::describe(row.error, row.provider), (LimitProblem{row.problem, row.hint})) << row.problem;
        AgentLimits limits;
        limits.session = LimitWindow{40, Date{100}, std::nullopt};
        limits.source = "Claude Code önbelleği";
        limits.hint = "eski ipucu";
        // The limits start with a window, a source and an old hint. Setting a problem must replace
        // the hint even when the new error has none, or the old advice would stand beside an
        // unrelated problem. The window and its source stay, so the last known values can still be
        // shown.
        Limits::setProblem(limits, row.error, row.provider);
        EXPECT_EQ(limits.problem, row.problem);
        EXPECT_EQ(limits.hint, row.hint);
        EXPECT_EQ(limits.session, (LimitWindow{40, Date{100}, std::nullopt}));
        EXPECT_EQ(limits.source, "Claude Code önbelleği");
    }
}

TEST(LimitsTest, TheRawOutputHintNamesTheDumpWhereTheStateFolderIs) {
    test::ScopedEnv home("HOME", "/home/ayse");
    test::ScopedEnv state("XDG_STATE_HOME", "/srv/durum");
    // The state folder lies outside HOME here, so its path is given in full, without "~".
    EXPECT_EQ(Limits::describe(LimitError::of(Kind::unrecognised), Provider::claude).hint,
              "Claude Code'un /usage çıktısı beklenen biçimde değil; ham çıktı "
              "/srv/durum/Pindle/claude-usage.txt dosyasında.");
}

TEST(LimitsTest, ErrorsAndRecordsCompareFieldByField) {
    EXPECT_EQ(LimitError::other("a"), LimitError::other("a"));
    EXPECT_NE(LimitError::other("a"), LimitError::other("b"));
    EXPECT_NE(LimitError::of(Kind::signedOut), LimitError::of(Kind::cliSignedOut));

    AgentLimits a;
    a.extra["Opus"] = LimitWindow{10, std::nullopt, "Pzt 10:00"};
    AgentLimits b = a;
    EXPECT_EQ(a, b);
    // The comparison is exact, with no tolerance: a difference of 0.000001 already makes two
    // records unequal.
    b.extra["Opus"].used = 10.000001;
    EXPECT_NE(a, b);
    b = a;
    b.notes.push_back("Kredi: 5");
    EXPECT_NE(a, b);
    // The window under "Opus" in extra does not count for hasWindow. A weekly window does as soon
    // as it is present, even with default values.
    EXPECT_FALSE(a.hasWindow());
    a.weekly = LimitWindow{};
    EXPECT_TRUE(a.hasWindow());
}

// Two units are shown below 48 hours and days alone from there on. The smaller unit is cut, not
// rounded: 59 min 59 s gives "59dk", and 6 days 23 h gives "6g". Minutes drop out at exactly 24
// hours, which reads "1g 0sa". A reset already past reads "0dk" rather than a negative time, while
// a missing reset gives an empty text.
TEST(LimitsTest, RemainingText) {
    const Date now{1000000};
    const struct {
        const char* name;
        std::optional<double> ahead;
        const char* text;
    } cases[] = {
        {"no reset date", std::nullopt, ""},
        {"30 s ahead", 30, "0dk"},
        {"59 min 59 s", 59 * 60 + 59, "59dk"},
        {"exactly an hour", 3600, "1sa 0dk"},
        {"3 h 12 min", 3 * 3600 + 12 * 60 + 5, "3sa 12dk"},
        {"23 h 59 min", 23 * 3600 + 59 * 60, "23sa 59dk"},
        {"exactly 24 hours", 24 * 3600, "1g 0sa"},
        {"47 h 59 min", 47 * 3600 + 59 * 60, "1g 23sa"},
        {"exactly 48 hours", 48 * 3600, "2g"},
        {"6 days 23 h", 6 * 86400 + 23 * 3600, "6g"},
        {"5 minutes ago", -300, "0dk"},
        {"half a minute ago", -30, "0dk"},
    };
    for (const auto& row : cases) {
        const std::optional<Date> reset = row.ahead ? std::optional<Date>(now + *row.ahead) : std::nullopt;
        EXPECT_EQ(Limits::remainingText(reset, now), row.text) << row.name;
    }
}
