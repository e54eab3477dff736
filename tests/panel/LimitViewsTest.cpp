// The limit views: the presentation rules every limit view shares, the tile, the closed
// strip's mini ring, the detail card with its rows and pace forecast, and the tiles' hover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "PanelTestSupport.h"
#include "panel/LimitCard.h"
#include "panel/LimitRules.h"
#include "panel/LimitTiles.h"
#include "panel/LimitViews.h"
#include "limits/ProviderIcons.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle {
namespace {

// The text must be a valid internet date and time, since the result is taken out of its optional
// without a check.
Date at(const char* text) { return *internetDateTime(text); }

// Monday 14 December 2026, 09:05 UTC; the tests run in UTC.
const Date monday = at("2026-12-14T09:05:00Z");

// Qt needs an application object before fonts can be measured, and several tests measure or lay
// out text, so that comes first. The zone is pinned because the reset lines print local times:
// monday has to read 09:05.
class LimitViews : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureWidgetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Builds a window with no reset text. Without the second argument it has no reset time either,
// which is the input for the cases where pace, elapsed share or reset line must be absent.
LimitWindow window(double used, std::optional<Date> resetsAt = std::nullopt) {
    return LimitWindow{used, resetsAt, std::nullopt};
}

// Each run is closed with a bar, so a test can check where a run ends as well as what it says:
// "06:00|" matches only if nothing follows the time in its run.
QString texts(const std::vector<PaintOp>& ops) {
    QString all;
    for (const PaintOp& op : ops)
        for (const TextRun& r : op.runs) all += r.text + "|";
    return all;
}

// The warning colours replace the provider's own colour: yellow from 75 and red from 90, with both
// limits included and a share above 100 still red. The values 74.99 and 89.99 catch a rounding
// done before the comparison.
TEST_F(LimitViews, ColourFollowsTheUsedShareWithInclusiveThresholds) {
    const QColor orange = SystemColours::orange();
    const QColor yellow = SystemColours::yellow();
    const QColor red = SystemColours::red();
    struct Case {
        Provider provider;
        double used;
        QColor colour;
    };
    // NaN must end up at the provider's own colour. Any comparison with NaN is false, so a rule
    // written the other way round, as "not below 90", would paint it red.
    for (const Case& c : std::vector<Case>{{Provider::claude, 10, orange},
                                           {Provider::claude, 74.99, orange},
                                           {Provider::claude, 75, yellow},
                                           {Provider::codex, 80, yellow},
                                           {Provider::claude, 89.99, yellow},
                                           {Provider::claude, 90, red},
                                           {Provider::grok, 150, red},
                                           {Provider::codex, 10, ProviderIcons::colour(Provider::codex)},
                                           {Provider::antigravity, NAN, ProviderIcons::colour(Provider::antigravity)}})
        EXPECT_EQ(LimitRules::limitColour(c.provider, c.used), c.colour) << c.used;
    EXPECT_EQ(ProviderIcons::colour(Provider::codex).redF(), ProviderIcons::colour(Provider::codex).blueF());
}

// The drawn text rounds a half upwards, while the spoken number drops it. So 42.5 used is drawn as
// %43 and spoken as 42, and the 57.5 left is drawn as %58 and spoken as 57. The two drawn numbers
// can therefore add up to 101.
TEST_F(LimitViews, PercentagesShowUsedOrWhatIsLeftRoundedAwayFromZero) {
    struct Case {
        double used;
        bool remaining;
        QString shown;
        long long spoken;
    };
    // What is left stops at zero, 100 - 120 giving %0, but what is used is not capped and shows
    // %120. NaN becomes 0 in both forms.
    for (const Case& c : std::vector<Case>{{42.5, false, "%43", 42},
                                           {42.5, true, "%58", 57},
                                           {120, false, "%120", 120},
                                           {120, true, "%0", 0},
                                           {0.4, false, "%0", 0},
                                           {NAN, false, "%0", 0}}) {
        const double d = LimitRules::displayed(c.used, c.remaining);
        EXPECT_EQ(LimitRules::percentText(d), c.shown) << c.used;
        EXPECT_EQ(LimitRules::spoken(d), c.spoken) << c.used;
    }
}

// The five-hour window is the main one whenever it exists, and the week stands in only without it.
// Label and window must follow the same choice, or the number would be shown under the wrong name.
TEST_F(LimitViews, MainWindowElapsedFractionAndStaleness) {
    AgentLimits weekOnly;
    weekOnly.weekly = window(10);
    AgentLimits both = weekOnly;
    both.session = window(20);
    EXPECT_EQ(LimitRules::mainWindowLabel(weekOnly), "hafta");
    EXPECT_EQ(LimitRules::mainWindowLabel(both), "5 saat");
    EXPECT_EQ(LimitRules::primaryWindow(both)->used, 20);

    // The elapsed share is one minus the time left over the length: 3.5 of 7 days left gives 0.5.
    // Ten days left would give a negative share and is held at 0. A reset that is due right now
    // has no share at all, just like a missing reset time or a missing window.
    const double week = LimitRules::weekLength;
    EXPECT_FALSE(LimitRules::elapsedFraction(window(1, monday), monday, week));
    EXPECT_FALSE(LimitRules::elapsedFraction(window(1), monday, week));
    EXPECT_FALSE(LimitRules::elapsedFraction(std::nullopt, monday, week));
    EXPECT_DOUBLE_EQ(*LimitRules::elapsedFraction(window(1, monday + 3.5 * 86400), monday, week), 0.5);
    EXPECT_DOUBLE_EQ(*LimitRules::elapsedFraction(window(1, monday + 10 * 86400), monday, week), 0);

    AgentLimits read = both;
    // A reading may be exactly 900 seconds old and still count as current; one second more makes
    // it stale. The tile, card and mini ring tests below lean on this same boundary.
    read.asOf = monday - 900;
    EXPECT_FALSE(LimitRules::stale(read, monday));
    read.asOf = monday - 901;
    EXPECT_TRUE(LimitRules::stale(read, monday));
}

// The line changes its form with the distance. A reset later the same day gives hours and minutes
// with the bare time; one two days away gives the days and adds the date and the weekday, because
// 09:05 alone would be ambiguous.
TEST_F(LimitViews, ResetTimesReadInTurkish) {
    EXPECT_EQ(LimitRules::resetDayTime(monday), "Pzt 09:05");
    EXPECT_FALSE(LimitRules::resetDayTime(std::nullopt));
    LimitCard::Row row{Provider::claude, "5 saatlik", window(10, monday + 3 * 3600), 18000, monday, false, false};
    EXPECT_EQ(LimitCard::resetLine(row), "3sa 0dk sonra sıfırlanır · 12:05");
    row.window.resetsAt = monday + 2 * 86400;
    EXPECT_EQ(LimitCard::resetLine(row), "2g sonra sıfırlanır · 16 Ara Çar 09:05");
    row.window.resetsAt.reset();
    // A reset known only as words is passed on as it is. No time can be computed from it, so there
    // is no pace forecast for the row. With neither a time nor words the line is empty.
    row.window.resetText = "yarın 10:00";
    EXPECT_EQ(LimitCard::resetLine(row), "Sıfırlanır: yarın 10:00");
    EXPECT_FALSE(LimitCard::pace(row));
    row.window.resetText.reset();
    EXPECT_EQ(LimitCard::resetLine(row), "");
}

TEST_F(LimitViews, TheResetTimeIsNeverCut) {
    // The size and weight have to match those the reset line is measured with, or the width steps
    // below would test the wrong limits.
    const auto measure = [](const QString& t) { return TextStyle::width(t, 10.5, TextStyle::regular); };
    LimitCard::Row row{Provider::claude, "Haftalık", window(10, monday + 2 * 86400), 604800, monday, false, false};
    const QString whole = LimitCard::resetLine(row);
    ASSERT_EQ(whole, "2g sonra sıfırlanır · 16 Ara Çar 09:05");
    // Room for exactly the whole width is enough. One unit less already costs the weekday.
    EXPECT_EQ(LimitCard::resetLine(row, measure(whole)), whole);
    // The weekday goes first; then the countdown gives way, never the time.
    EXPECT_EQ(LimitCard::resetLine(row, measure(whole) - 1), "2g sonra sıfırlanır · 16 Ara 09:05");
    // The rooms shrink past the point where even the date and time fit. At that point the line is
    // allowed to be wider than the room, which is why the width is checked only while some
    // countdown is left in front of the date.
    for (const double room : {120.0, 90.0, 40.0}) {
        const QString shown = LimitCard::resetLine(row, room);
        EXPECT_TRUE(shown.endsWith("16 Ara 09:05")) << shown.toStdString();
        if (shown != "16 Ara 09:05") {
            EXPECT_LE(measure(shown), room) << shown.toStdString();
        }
    }
    // Without a date the same rule applies to the shorter line: the countdown ends in an ellipsis
    // and 12:05 stays whole.
    row.window.resetsAt = monday + 3 * 3600;
    const QString soon = LimitCard::resetLine(row, 90);
    EXPECT_TRUE(soon.endsWith("\u2026 · 12:05")) << soon.toStdString();
    row.window.resetsAt.reset();
    // Free words hold no time that could be picked out and kept, so here the end of the text
    // itself is cut.
    row.window.resetText = "yarın 10:00 ve sonrasında her gün aynı saatte yeniden";
    EXPECT_TRUE(LimitCard::resetLine(row, 90).endsWith("\u2026"));

    // On the card: a weekly row whose whole line is wider than the card shows its time.
    AgentLimits limits;
    // A date in May is used with its weekday, giving the whole line "4g sonra sıfırlanır · 12 May
    // Çar 06:00", to test the real card width instead of an invented room.
    limits.weekly = window(10, at("2027-05-12T06:00:00Z"));
    const LimitCard::Card card{Provider::claude, limits, std::nullopt, at("2027-05-08T06:00:00Z"), false, false};
    const LimitCard::Row weekly = LimitCard::rows(card).front();
    ASSERT_EQ(LimitCard::resetLine(weekly), "4g sonra sıfırlanır · 12 May Çar 06:00");
    double height = 0;
    // The weekday may be missing from the drawing, so the text is checked in two pieces. The
    // absence of an ellipsis shows that the countdown was not shortened.
    const QString drawn = texts(LimitCard::layer(card, height).ops);
    EXPECT_TRUE(drawn.contains("sonra sıfırlanır · 12 May") && drawn.contains("06:00|")) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains("\u2026")) << drawn.toStdString();
}

// The forecast compares the used share with the share of time gone. With 7200 of 18000 seconds
// left, 60 % of the window has passed: 60 used is exactly even, 68 is still tolerated, and 70
// brings the warning.
TEST_F(LimitViews, PaceForecastAgainstAnEvenPace) {
    const QColor orange = SystemColours::orange();
    struct Case {
        double used;
        double left;  // seconds until the reset of a five-hour window
        QString text;
        QColor colour;
    };
    // An invalid colour in a case means that the colour is not checked. A full window says so at
    // once, without a forecast. Just after a reset, half a percent still counts as unused, while
    // one percent is a normal pace.
    for (const Case& c : std::vector<Case>{
             {60, 7200, "Hızın normal", QColor()},
             {68, 7200, "Hızın normal", QColor()},
             // 30 points left at 70 % used in 10800 s: 4629 s, 77 minutes.
             {70, 7200, "Bu hızla 1sa 17dk içinde biter", orange},
             // Reset 20 s ago: elapsed counts as a minute.
             {0.5, 18000 - 20, "Henüz kullanılmadı", QColor()},
             {1, 18000 - 20, "Hızın normal", QColor()},
             {100, 7200, "Limit doldu", SystemColours::red()}}) {
        const LimitCard::Row row{Provider::codex, "5 saatlik", window(c.used, monday + c.left), 18000,
                                 monday, false, false};
        const auto p = LimitCard::pace(row);
        ASSERT_TRUE(p) << c.used;
        EXPECT_EQ(p->text, c.text) << c.used;
        if (c.colour.isValid()) {
            EXPECT_EQ(p->colour, c.colour) << c.used;
        }
    }
    // The first flag marks the row as stale. A forecast from an old reading would mislead, so it
    // is dropped, but the reset time does not age with the reading and is still shown.
    LimitCard::Row old{Provider::codex, "5 saatlik", window(70, monday + 7200), 18000, monday, true, false};
    EXPECT_FALSE(LimitCard::pace(old));
    EXPECT_FALSE(LimitCard::resetLine(old).isEmpty());
}

// The text and the ring fraction must turn over together: 100 used is %100 with a full ring, and
// with the setting on it is %0 with an empty one.
TEST_F(LimitViews, RowPercentAndRingFollowTheRemainingSetting) {
    LimitCard::Row row{Provider::claude, "Haftalık", window(100), 604800, monday, false, false};
    EXPECT_EQ(LimitCard::rowPercent(row), "%100");
    EXPECT_EQ(LimitCard::rowFraction(row), 1);
    row.remaining = true;
    EXPECT_EQ(LimitCard::rowPercent(row), "%0");
    EXPECT_EQ(LimitCard::rowFraction(row), 0);
    row.window.used = 42.5;
    EXPECT_EQ(LimitCard::rowPercent(row), "%58");
    double height = 0;
    // The setting is now given on the card, not on a row. The card builds its own rows, so this
    // shows that the flag reaches them and that "kaldı" is drawn as a run of its own after the
    // number.
    LimitCard::Card card{Provider::claude, AgentLimits{}, std::nullopt, monday, false, true};
    card.limits->weekly = row.window;
    EXPECT_TRUE(texts(LimitCard::layer(card, height).ops).contains("%58| kaldı|"));
}

TEST_F(LimitViews, CardHeaderProblemRowsAndFooter) {
    LimitCard::Card card{Provider::claude, AgentLimits{}, std::nullopt, monday, false, false};
    // A reference into the card's limits, so each change below is seen by the next call on the
    // card.
    AgentLimits& l = *card.limits;
    // Anything under a minute reads as now, and so does a reading from the future, which would
    // otherwise give a negative age. Sixteen minutes are 960 seconds, past the 900 allowed, so the
    // age gains the warning and its flag.
    l.asOf = monday - 30;
    EXPECT_EQ(LimitCard::age(card), (LimitCard::Age{"şimdi", false}));
    l.asOf = monday + 120;  // a clock that went back
    EXPECT_EQ(LimitCard::age(card), (LimitCard::Age{"şimdi", false}));
    l.asOf = monday - 16 * 60;
    EXPECT_EQ(LimitCard::age(card), (LimitCard::Age{"16dk önce · güncel değil", true}));

    // The same error is worded by what else is known. With no window at all the limits could not
    // be read; once an older value is there to show, only the live reading failed.
    l.problem = "zaman aşımı";
    EXPECT_EQ(*LimitCard::problemLine(card), "Okunamadı — zaman aşımı");
    l.session = window(30, monday + 3600);
    EXPECT_EQ(*LimitCard::problemLine(card), "Canlı okunamadı — zaman aşımı");

    // These names come as free text, here with a blank at the end and partly in English. The title
    // is tidied into the card's own wording, and the row's length is worked out from the name:
    // 18000 seconds for "5 saat", 604800 for the week. Pace and elapsed share depend on that
    // length.
    l.extra["Current week (Opus) "] = window(5);
    l.extra["5 saat (Sonnet)"] = window(7);
    const auto rows = LimitCard::rows(card);
    // The session row leads. The Sonnet row comes second although it was inserted last, so the
    // order does not follow insertion. The reading is still 16 minutes old, hence the stale flag
    // on the row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, "5 saatlik");
    EXPECT_EQ(rows[1].title, "5 saat (Sonnet)");
    EXPECT_EQ(rows[1].length, 18000);
    EXPECT_EQ(rows[2].title, "Haftalık (Opus)");
    EXPECT_EQ(rows[2].length, 604800);
    EXPECT_TRUE(rows[0].stale);

    // An empty text with the flag set is still a footer: Claude has a usage page to offer. Grok
    // has none, so its footer exists only when a source can be named, and then without the flag.
    EXPECT_EQ(LimitCard::footer(card), (LimitCard::Footer{"", true}));
    LimitCard::Card grok{Provider::grok, AgentLimits{}, std::nullopt, monday, false, false};
    EXPECT_FALSE(LimitCard::footer(grok));
    grok.limits->source = "grok oturum dosyası";
    EXPECT_EQ(LimitCard::footer(grok), (LimitCard::Footer{"Kaynak: grok oturum dosyası", false}));
}

// Three states must stay apart: no totals yet means counting, totals from zero files mean there is
// nothing to show, and one file is enough for the columns. Likewise a counted zero prints "0",
// while a missing count prints a dash.
TEST_F(LimitViews, TokenSection) {
    EXPECT_EQ(LimitCard::tokenBody(std::nullopt), LimitCard::TokenBody::counting);
    TokenTotals none;
    EXPECT_EQ(LimitCard::tokenBody(none), LimitCard::TokenBody::nothing);
    TokenTotals some;
    some.files = 1;
    some.approximate = true;
    some.session = TokenCount{};
    // The cache share is taken of all four numbers together: 300 of 1000 is 30 %. Leaving out the
    // last one, the output of 100, would give 33 %.
    some.week = TokenCount{600, 300, 0, 100};
    EXPECT_EQ(LimitCard::tokenBody(some), LimitCard::TokenBody::columns);
    EXPECT_EQ(LimitCard::tokenCaption(some), "yaklaşık · bu bilgisayardaki oturumlar");
    EXPECT_EQ(LimitCard::tokenTotal(some.session), "0");
    EXPECT_EQ(LimitCard::tokenDetail(some.session), "");
    EXPECT_EQ(LimitCard::tokenTotal(std::nullopt), "—");
    EXPECT_EQ(LimitCard::tokenDetail(some.week), "çıktı 100 · önbellek %30");
}

// The tooltip explains why the numbers are approximate, so it needs both an approximate count and
// a visible token section. The last case has the count but hides the section.
TEST_F(LimitViews, OnlyAnApproximateTokenCaptionHasATooltipOverIt) {
    TokenTotals exact;
    exact.files = 1;
    exact.session = TokenCount{10, 0, 0, 5};
    TokenTotals approximate = exact;
    approximate.approximate = true;
    const QString why =
        "Antigravity token sayılarını belgelenmemiş bir biçimde saklıyor; değerler örneklerden çözüldü.";
    struct Case {
        std::optional<TokenTotals> tokens;
        bool showTokens;
        QString help;
    };
    EXPECT_EQ(LimitCard::tokenCaptionHelp(approximate), why);
    EXPECT_EQ(LimitCard::tokenCaptionHelp(exact), "");
    for (const Case& c : {Case{approximate, true, why}, Case{exact, true, {}}, Case{std::nullopt, true, {}},
                          Case{approximate, false, {}}}) {
        LimitCard::Card card{Provider::antigravity, std::nullopt, c.tokens, monday, c.showTokens, false};
        double height = 0;
        // The list starts with a leftover entry on purpose: the layer has to clear what an earlier
        // drawing put there, or old areas would go on showing tooltips where nothing is drawn any
        // more.
        std::vector<LimitCard::Help> help{{QRectF(0, 0, 1, 1), "left over"}};
        const Layer layer = LimitCard::layer(card, height, &help);
        if (c.help.isEmpty()) {
            EXPECT_TRUE(help.empty());
            continue;
        }
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].text, why);
        // The area is the caption's: it holds the caption's text and lies inside the card.
        const QString caption = LimitCard::tokenCaption(c.tokens);
        // The caption is found in the drawing by its text, so the check follows the layout instead
        // of fixed coordinates.
        const auto drawn = std::find_if(layer.ops.begin(), layer.ops.end(), [&](const PaintOp& op) {
            return op.kind == PaintOp::Kind::text && !op.runs.empty() && op.runs[0].text == caption;
        });
        ASSERT_NE(drawn, layer.ops.end());
        // Text is drawn from its baseline, so the point is moved one to the right and two up to
        // land inside the letters.
        EXPECT_TRUE(help[0].rect.contains(drawn->origin + QPointF(1, -2)));
        // The height is an output of the layer call and is valid only after it.
        EXPECT_TRUE(QRectF(0, 0, LimitCard::width, height).contains(help[0].rect));
    }
}

// The same sentence must come from the look and from the tooltip area of the drawing, since both
// describe the one chip.
TEST_F(LimitViews, TheResetChipSaysHowManyFreeResetsAreLeft) {
    LimitTile::Input in{Provider::codex, AgentLimits{}, 0, 0, monday, false, false, std::nullopt};
    in.limits->weekly = window(42, monday + 3.5 * 86400);
    in.limits->asOf = monday - 60;
    in.limits->resetCredits = 2;
    std::vector<LimitTile::Help> help;
    const Layer tile = LimitTile::layer(in, {10, 20}, &help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].text, "2 ücretsiz reset hakkı");
    EXPECT_EQ(LimitTile::look(in).creditsHelp, "2 ücretsiz reset hakkı");
    // The tooltip covers the chip: the capsule filled with the provider's colour.
    const QColor codex = LimitRules::providerColour(Provider::codex);
    // If several shapes had this colour, the last one drawn would be kept. The exact comparison
    // below therefore also notices when another fill in the provider's colour is painted after the
    // chip.
    QRectF chip;
    for (const PaintOp& op : tile.ops)
        if (op.kind == PaintOp::Kind::fill && op.brush == Brush(codex)) chip = op.path.boundingRect();
    ASSERT_FALSE(chip.isEmpty());
    EXPECT_EQ(help[0].rect, chip);
    EXPECT_TRUE(QRectF(0, 0, LimitTile::richWidth, LimitTile::height).contains(help[0].rect));

    // One credit; none, a stale reading or the compact tile: no chip, no tooltip.
    in.limits->resetCredits = 1;
    // The same list is reused for each call, so a single entry here also shows that the earlier
    // one was replaced and not added to.
    LimitTile::layer(in, {}, &help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].text, "1 ücretsiz reset hakkı");
    in.limits->resetCredits = 0;
    LimitTile::layer(in, {}, &help);
    EXPECT_TRUE(help.empty());
    in.limits->resetCredits = 3;
    // Three credits are present, so it is the age of 901 seconds alone that hides the chip. The
    // reading is then made fresh again, leaving the compact form as the only reason in the last
    // step.
    in.limits->asOf = monday - 901;
    LimitTile::layer(in, {}, &help);
    EXPECT_TRUE(help.empty());
    in.limits->asOf = monday;
    in.compact = true;
    LimitTile::layer(in, {}, &help);
    EXPECT_TRUE(help.empty());
}

// One input is changed step by step, and each block builds on the values left by the one before
// it.
TEST_F(LimitViews, TileStatesAndSpokenLabel) {
    // No limits at all means still loading, which is different from limits that hold no window.
    // Ring and badge are absent, and the spoken label stops after the name.
    LimitTile::Input in{Provider::claude, std::nullopt, 0, 0, monday, false, false, std::nullopt};
    LimitTile::Look l = LimitTile::look(in);
    EXPECT_EQ(l.body, LimitTile::Look::Body::loading);
    EXPECT_FALSE(l.ring);
    EXPECT_TRUE(l.badge.isEmpty());
    EXPECT_EQ(l.spokenLabel, "Claude Code: ");

    in.limits = AgentLimits{};
    // With only a week known, the ring and the badge show the week too. Half the week is left, so
    // the pace mark stands at 0.5, and 3.5 days after Monday 09:05 is Thursday 21:05, the footer.
    // The age of 900 seconds is the last one still current.
    in.limits->weekly = window(42.5, monday + 3.5 * 86400);
    in.limits->asOf = monday - 900;
    in.limits->resetCredits = 2;
    l = LimitTile::look(in);
    EXPECT_EQ(l.body, LimitTile::Look::Body::windows);
    EXPECT_EQ(l.ring->used, 42.5);
    EXPECT_EQ(l.badge, "%43");
    EXPECT_EQ(l.weekValue, "%43");
    EXPECT_EQ(l.weekLabel, "Hafta");
    EXPECT_DOUBLE_EQ(*l.gaugePace, 0.5);
    EXPECT_EQ(l.footer, "Per 21:05");
    EXPECT_EQ(l.credits, 2);
    EXPECT_FALSE(l.stale);
    EXPECT_EQ(l.spokenLabel, "Claude Code: haftalık kullanılan yüzde 42");

    // Once stale, the footer gives the reading's age instead of the reset, 901 seconds being 15
    // whole minutes, and the credits go to 0 so that no chip is drawn.
    in.limits->asOf = monday - 901;  // one second too old
    l = LimitTile::look(in);
    EXPECT_TRUE(l.stale);
    EXPECT_EQ(l.footer, "15dk önce");
    EXPECT_EQ(l.credits, 0);

    // Badge and week now part ways: the badge follows the session, 100 - 37 = 63, while the week
    // shows 0. The colour still judges the used share of 120 and stays red, and the pace mark does
    // not turn over with the setting.
    in.remaining = true;
    in.limits->weekly->used = 120;
    in.limits->session = window(37);
    in.limits->problem = "giriş yok";
    l = LimitTile::look(in);
    EXPECT_EQ(l.weekLabel, "Hafta kalan");
    EXPECT_EQ(l.weekValue, "%0");
    EXPECT_EQ(l.badge, "%63");
    EXPECT_EQ(l.gaugeColour, SystemColours::red());
    EXPECT_DOUBLE_EQ(*l.gaugePace, 0.5);
    EXPECT_EQ(l.spokenLabel, "Claude Code: 5 saat kalan yüzde 63, haftalık kalan yüzde 0, giriş yok");

    // The narrow tile has room for a short label only. In the same way, a problem without any
    // window is drawn as one word there, while the wide tile has the reason as well.
    in.compact = true;
    EXPECT_EQ(LimitTile::look(in).weekLabel, "kalan");
    in.limits = AgentLimits{};
    in.limits->problem = "araç yok";
    EXPECT_EQ(LimitTile::look(in).body, LimitTile::Look::Body::problem);
    EXPECT_TRUE(texts(LimitTile::layer(in, {}).ops).contains("hata"));
    in.compact = false;
    EXPECT_TRUE(texts(LimitTile::layer(in, {}).ops).contains("Okunamadı|araç yok"));
}

// The badge is filled for a waiting session, which needs the user, and stays unfilled when
// sessions are merely working.
TEST_F(LimitViews, TileCountBadge) {
    LimitTile::Input in{Provider::codex, std::nullopt, 0, 0, monday, false, false, std::nullopt};
    EXPECT_EQ(LimitTile::look(in).count, 0);
    in.waiting = 1;
    EXPECT_TRUE(LimitTile::look(in).countFilled);
    in.waiting = 0;
    in.working = 2;
    const auto l = LimitTile::look(in);
    EXPECT_EQ(l.count, 2);
    EXPECT_FALSE(l.countFilled);
    EXPECT_TRUE(texts(LimitTile::layer(in, {}).ops).contains("2|"));
}

// An empty arc is no value instead of 0, both for nothing used and for nothing left. A tiny share
// is raised to 0.02 so that it stays visible, and 130 % is held at one full turn.
TEST_F(LimitViews, RingArcAndGauge) {
    EXPECT_FALSE(LimitRing::arc(std::nullopt, false));
    EXPECT_FALSE(LimitRing::arc(window(0), false));
    EXPECT_FALSE(LimitRing::arc(window(100), true));
    EXPECT_DOUBLE_EQ(*LimitRing::arc(window(0.5), false), 0.02);
    EXPECT_DOUBLE_EQ(*LimitRing::arc(window(130), false), 1);
    EXPECT_DOUBLE_EQ(*LimitRing::arc(window(40), true), 0.6);

    // Half of seven segments is 3.5, so three are full, the fourth is half full and the rest are
    // empty. At 0 and at 120 the segments must stay within 0 and 1.
    const std::vector<double> half{1, 1, 1, 0.5, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(WeekGauge::segmentFill(50, i), half[i]) << i;
        EXPECT_EQ(WeekGauge::segmentFill(0, i), 0);
        EXPECT_EQ(WeekGauge::segmentFill(120, i), 1);
    }
    // 7 segments of 10 with gaps of 2: 82 wide.
    EXPECT_DOUBLE_EQ(WeekGauge::markerX(0, 82, 2), -0.75);
    EXPECT_DOUBLE_EQ(WeekGauge::markerX(1, 82, 2), 82 - 0.75);
    EXPECT_DOUBLE_EQ(WeekGauge::markerX(0.5, 82, 2), 3 * 12 + 5 - 0.75);
}

// The mini ring has hardly any room, so the tooltip and the spoken label carry the window's name
// and the reason for a failure. Both have to follow the remaining setting along with the number.
TEST_F(LimitViews, MiniLimitTextsMarksAndLabels) {
    MiniLimit::Input in{Provider::codex, AgentLimits{}, 0, 0, monday, true, false, false, std::nullopt};
    in.limits.session = window(63);
    MiniLimit::Look l = MiniLimit::look(in);
    EXPECT_EQ(l.text, "%63");
    EXPECT_EQ(l.textColour, PaintOps::white(0.85));
    EXPECT_EQ(l.help, "Codex · 5 saat %63");
    EXPECT_EQ(l.spokenLabel, "Codex 5 saat limiti yüzde 63");

    // 63 used becomes 37 left, and the text stays white: the colour looks at the used share, which
    // is below 75 in either form. At 80 used it turns yellow.
    in.provider = Provider::claude;
    in.remaining = true;
    in.limits.session->used = 63;
    EXPECT_EQ(MiniLimit::look(in).help, "Claude Code · 5 saat %37 kaldı");
    EXPECT_EQ(MiniLimit::look(in).textColour, PaintOps::white(0.85));
    in.remaining = false;
    in.limits.session->used = 80;
    EXPECT_EQ(MiniLimit::look(in).textColour, SystemColours::yellow());

    // No window and a problem give a question mark instead of a number. The label falls back to
    // the week, as it does wherever there is no session window.
    MiniLimit::Input broken{Provider::grok, AgentLimits{}, 0, 0, monday, true, false, false, std::nullopt};
    broken.limits.problem = "zaman aşımı";
    l = MiniLimit::look(broken);
    EXPECT_TRUE(l.unreadable);
    EXPECT_EQ(l.text, "?");
    EXPECT_EQ(l.help, "Grok Build · hafta · okunamadı: zaman aşımı");
    EXPECT_EQ(l.spokenLabel, "Grok Build hafta limiti bilinmiyor");

    // 1000 seconds are past the limit of 900. The old number is still shown, but dimmed to 0.7 and
    // marked in the tooltip.
    in.limits.asOf = monday - 1000;
    l = MiniLimit::look(in);
    EXPECT_TRUE(l.stale);
    EXPECT_TRUE(l.help.endsWith(" · eski veri"));
    EXPECT_EQ(MiniLimit::layer(in, {}, 22, 24, 0).opacity, 0.7);
    in.showText = false;
    EXPECT_TRUE(MiniLimit::look(in).text.isEmpty());

    // The working count is left at 1 while waiting is added, so the last check shows that waiting
    // wins when both are present.
    in.working = 1;
    EXPECT_EQ(MiniLimit::look(in).mark, MiniLimit::Look::Mark::working);
    in.waiting = 1;
    EXPECT_EQ(MiniLimit::look(in).mark, MiniLimit::Look::Mark::waiting);
}

TEST_F(LimitViews, TileUnderThePointerAndTheCardsHoverRegion) {
    const std::vector<Provider> three{Provider::claude, Provider::codex, Provider::grok};
    struct Case {
        double x;
        std::optional<Provider> provider;
    };
    // Tiles of 80 with gaps of 8 start at 0, 88 and 176. A tile's right edge still belongs to it,
    // 84 lies in a gap, and 264 is past the last tile, which ends at 256. NaN and infinity must be
    // turned away before any conversion to an index, because casting them to an integer is
    // undefined.
    for (const Case& c : std::vector<Case>{{0, Provider::claude},
                                           {80, Provider::claude},
                                           {84, std::nullopt},
                                           {88, Provider::codex},
                                           {264, std::nullopt},
                                           {-1, std::nullopt},
                                           {NAN, std::nullopt},
                                           {INFINITY, std::nullopt}})
        EXPECT_EQ(LimitTiles::providerAt(c.x, three, 80, 8), c.provider) << c.x;

    // The row ends at y 58 and the card begins at 70, so a pointer on its way from one to the
    // other crosses empty space. That strip keeps the card open only over the card's own width.
    // With no card there is no strip either, and a point seven below the row lets go.
    const QRectF row(100, 10, 300, 48);
    const QRectF card(200, 70, 268, 200);
    EXPECT_TRUE(LimitTiles::keepsCard({300, 60}, row, card));   // between them, over the card
    EXPECT_FALSE(LimitTiles::keepsCard({195, 65}, row, card));  // beside the corridor
    EXPECT_TRUE(LimitTiles::keepsCard({150, 7}, row, card));    // just above the row
    EXPECT_FALSE(LimitTiles::keepsCard({99, 30}, row, card));   // beside the row
    EXPECT_TRUE(LimitTiles::keepsCard({465, 272}, row, card));  // the card's grown corner
    EXPECT_FALSE(LimitTiles::keepsCard({300, 65}, row, QRectF()));
}

// The card is laid out in the row's unscaled coordinates and then scaled with it: a width of 268
// becomes 321.6, and a top of 56, eight below the row's 48, becomes 67.2. A provider without a
// tile, or none at all, gives an empty rectangle.
TEST_F(LimitViews, CardRectScalesWithTheRowAndTheClipReachesRoundIt) {
    LimitHeader::Fit fit;
    fit.tiles = {{200, 20, 128, 48}, {342, 20, 128, 48}};
    const std::vector<Provider> two{Provider::claude, Provider::codex};
    // The row drawn 1.2 times its layout width.
    const QRectF row(0, 0, 1.2 * fit.width(), 48);
    const QRectF card = LimitTiles::cardRect(row, fit, two, Provider::codex, 100);
    EXPECT_NEAR(card.width(), 321.6, 1e-9);
    EXPECT_NEAR(card.top(), 67.2, 1e-9);
    // The tiles start at 200 in their own coordinates while the row starts at 0, so that offset is
    // taken off before scaling.
    EXPECT_NEAR(card.left(), 1.2 * (LimitHeader::cardX(fit.tiles[1]) - 200), 1e-9);
    EXPECT_EQ(LimitTiles::cardRect(row, fit, two, Provider::grok, 100), QRectF());
    EXPECT_EQ(LimitTiles::cardRect(row, fit, two, std::nullopt, 100), QRectF());

    // With no card, or with one that lies inside, the clip is the panel itself. A card from 150 to
    // 300 hangs out by 100, and the clip then reaches 34 further, so that what is painted round
    // the card is not cut off.
    const QRectF panel(0, 0, 500, 200);
    EXPECT_EQ(LimitTiles::panelClip(panel, QRectF()).boundingRect(), panel);
    EXPECT_EQ(LimitTiles::panelClip(panel, QRectF(100, 50, 268, 100)).boundingRect(), panel);
    const QRectF below = LimitTiles::panelClip(panel, QRectF(100, 150, 268, 150)).boundingRect();
    EXPECT_EQ(below.bottom(), 200 + 100 + 34);
}

// The hover object keeps no timer. A movement may return a delay, which the caller has to wait out
// and hand back to fire; whether it still counts is decided there. That is why the test can fire
// delays in any order without waiting, with times given by hand.
TEST_F(LimitViews, HoverArmsOpensAfterARestAndClosesAfterLeaving) {
    LimitHeader::Fit fit;
    fit.tileWidth = 80;
    fit.spacing = 8;
    fit.tiles = {{0, 0, 80, 48}, {88, 0, 80, 48}};
    // The row is exactly 80 + 8 + 80 wide, so the layout is not scaled and the x values below are
    // those of the tiles.
    const LimitTiles::Geometry g{QRectF(0, 0, 168, 48), fit, {Provider::claude, Provider::codex}, 120};
    LimitTiles::Hover hover;
    // Sweeping onto a tile opens nothing in the first 0.6 s.
    EXPECT_FALSE(hover.pointerMoved(QPointF(10, 10), 0, g));
    EXPECT_FALSE(hover.pointerMoved(QPointF(12, 10), 0.5, g));
    EXPECT_FALSE(hover.armed());
    // This movement arms the hover but brings no delay yet, so a caller must not expect one at the
    // moment of arming.
    EXPECT_FALSE(hover.pointerMoved(QPointF(14, 10), 0.7, g));
    EXPECT_TRUE(hover.armed());
    // The next movement starts the rest; a later one supersedes it.
    const auto first = hover.pointerMoved(QPointF(15, 10), 0.8, g);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, LimitTiles::Delay::Kind::open);
    EXPECT_DOUBLE_EQ(first->after, 0.35);
    const auto second = hover.pointerMoved(QPointF(16, 10), 0.9, g);
    // A superseded delay may still arrive, since the caller is not asked to cancel it. It must do
    // nothing, or the card would open before the pointer has come to rest.
    hover.fire(*first);
    EXPECT_FALSE(hover.shown());
    hover.fire(*second);
    EXPECT_EQ(hover.shown(), Provider::claude);
    EXPECT_TRUE(hover.grewIn());
    EXPECT_EQ(hover.showings(), 1);
    // Sliding to the next tile swaps the card at once, without growing it in.
    EXPECT_FALSE(hover.pointerMoved(QPointF(100, 10), 1.0, g));
    EXPECT_EQ(hover.shown(), Provider::codex);
    EXPECT_FALSE(hover.grewIn());
    // The gap between tiles keeps it.
    EXPECT_FALSE(hover.pointerMoved(QPointF(84, 10), 1.1, g));
    EXPECT_EQ(hover.shown(), Provider::codex);
    // Leaving closes it 0.25 s later unless the pointer comes back first.
    const auto away = hover.pointerMoved(QPointF(700, 700), 1.2, g);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->kind, LimitTiles::Delay::Kind::close);
    EXPECT_DOUBLE_EQ(away->after, 0.25);
    // Coming back makes the pending close void, even though it is fired afterwards.
    hover.pointerMoved(QPointF(100, 10), 1.3, g);
    hover.fire(*away);
    EXPECT_EQ(hover.shown(), Provider::codex);
    // A pointer that has left altogether is treated like one far away. When the card closes the
    // hover is disarmed too, so the next visit has to last through the first 0.6 seconds again.
    const auto gone = hover.pointerMoved(std::nullopt, 1.4, g);
    ASSERT_TRUE(gone);
    hover.fire(*gone);
    EXPECT_FALSE(hover.shown());
    EXPECT_FALSE(hover.armed());
}

// A tap is a clear wish, so it skips both the arming and the rest. The result tells the caller
// whether to open the usage page: true only for a tap on the tile whose card is already shown. A
// tap on another tile switches the card and starts over.
TEST_F(LimitViews, TapOpensAtOnceAndASecondTapAsksForTheUsagePage) {
    LimitTiles::Hover hover;
    EXPECT_FALSE(hover.tap(Provider::codex));
    EXPECT_EQ(hover.shown(), Provider::codex);
    EXPECT_TRUE(hover.armed());
    EXPECT_TRUE(hover.tap(Provider::codex));
    EXPECT_FALSE(hover.tap(Provider::claude));
    EXPECT_EQ(hover.shown(), Provider::claude);
    // The answer of tap does not say whether a page exists; that is a separate question, answered
    // yes for Claude and no for Grok.
    EXPECT_TRUE(LimitCard::hasUsagePage(Provider::claude));
    EXPECT_FALSE(LimitCard::hasUsagePage(Provider::grok));
}

}  // namespace
}  // namespace pindle
