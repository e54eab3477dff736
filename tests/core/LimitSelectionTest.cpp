/*
 * Checks which providers the limits display shows and which of those get a place in its strip.
 * Stored text is decoded into a list, reduced to the installed providers in canonical order, and
 * from that shown list the strip takes at most two, either by latest activity or by the user's
 * picks. Separate rules decide how many places there are, how a pick is switched on or off, and
 * how a percentage or pace is turned into what remains. Missing text and empty text mean different
 * things throughout.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RivirOzid/LimitSelection.h"
#include "RivirOzid/Provider.h"

using namespace pindle;
using P = Provider;
using List = std::vector<Provider>;

// Agy is the command of antigravity but not its raw value, so providerFromRaw refuses it, as it
// refuses a capital letter or a leading blank.
TEST(ProviderTest, TableAndConversions) {
    const struct {
        Provider provider;
        const char* raw;
        Agent agent;
        const char* command;
        const char* monogram;
    } table[] = {
        {P::claude, "claude", Agent::claude, "claude", "C"},
        {P::codex, "codex", Agent::codex, "codex", "C"},
        {P::antigravity, "antigravity", Agent::antigravity, "agy", "A"},
        {P::grok, "grok", Agent::grok, "grok", "G"},
    };
    // The index also pins the order of allProviders, which the canonical order elsewhere depends
    // on. The loop runs over this table, so a new provider is checked here only once it has a row.
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& row = table[i];
        EXPECT_EQ(allProviders[i], row.provider);
        EXPECT_EQ(rawValue(row.provider), row.raw);
        EXPECT_EQ(providerFromRaw(row.raw), row.provider);
        EXPECT_EQ(pindle::agent(row.provider), row.agent);
        EXPECT_EQ(providerFromAgent(row.agent), row.provider);
        EXPECT_EQ(commands(row.provider), std::vector<std::string_view>{row.command});
        EXPECT_EQ(monogram(row.provider), row.monogram);
        EXPECT_TRUE(countsTokens(row.provider));
    }
    for (const char* other : {"", "Claude", " claude", "agy", "gemini"})
        EXPECT_FALSE(providerFromRaw(other)) << other;
}

// The text is cut at commas, each piece trimmed and then compared exactly. From " codex
// ,claude,codex,gemini,," come codex and claude: the second codex is a repeat, gemini is unknown
// and the empty pieces vanish. Trimming covers tabs, U+00A0 and U+3000 but not line breaks, so
// "claude\n" stays unknown. The \xff literal is split before claude because the escape would
// otherwise take the c as another hex digit.
TEST(LimitSelectionTest, DecodesMessyStoredText) {
    const struct {
        const char* name;
        std::optional<std::string> stored;
        List providers;
    } cases[] = {
        {"spaces, repeats, unknown names and empty pieces", " codex ,claude,codex,gemini,,", {P::codex, P::claude}},
        {"nothing", std::nullopt, {}},
        {"empty text", "", {}},
        {"only commas and blanks", ", ,\t,", {}},
        {"tabs and no-break spaces are trimmed", "\tgrok\u00A0,\u3000antigravity", {P::grok, P::antigravity}},
        {"line breaks are not trimmed", "claude\n,codex", {P::codex}},
        {"case matters", "Claude,GROK,grok", {P::grok}},
        {"inner spaces stay", "cla ude,codex", {P::codex}},
        {"leading empty pieces", ",,,antigravity", {P::antigravity}},
        {"invalid bytes are just unknown", "\xff" "claude,codex\xc3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional view stays empty when nothing was stored, which differs from a view of an
        // empty text. It points into the row, which outlives the call.
        std::optional<std::string_view> stored;
        if (c.stored) stored = *c.stored;
        EXPECT_EQ(LimitSelection::decode(stored), c.providers);
    }
}

// Encoding keeps the given order, unlike shown: {grok, claude} stays "grok,claude". An empty list
// becomes an empty text, which records a choice of nothing and not the absence of a choice.
TEST(LimitSelectionTest, EncodesInListOrderAndRoundTrips) {
    EXPECT_EQ(LimitSelection::encode({P::grok, P::claude}), "grok,claude");
    EXPECT_EQ(LimitSelection::encode({}), "");
    const List all(allProviders.begin(), allProviders.end());
    EXPECT_EQ(LimitSelection::encode(all), "claude,codex,antigravity,grok");
    EXPECT_EQ(LimitSelection::decode(LimitSelection::encode({P::antigravity, P::codex})),
              (List{P::antigravity, P::codex}));
}

// With nothing stored the defaults are claude and codex, so installing codex and grok shows codex
// alone. An empty text is a choice of none and brings no defaults back. "grok,claude" comes out as
// claude, grok, because the order of the text is not kept.
TEST(LimitSelectionTest, ShownIsStoredAndInstalledInCanonicalOrder) {
    const std::set<Provider> all(allProviders.begin(), allProviders.end());
    const struct {
        const char* name;
        std::optional<std::string> stored;
        std::set<Provider> installed;
        List shown;
    } cases[] = {
        {"nothing stored: the defaults that are installed", std::nullopt, {P::codex, P::grok}, {P::codex}},
        {"nothing stored, all installed", std::nullopt, all, {P::claude, P::codex}},
        {"canonical order, not the text's", "grok,claude", all, {P::claude, P::grok}},
        {"empty text shows nothing", "", all, {}},
        {"not installed is not shown", "antigravity,codex", {P::codex}, {P::codex}},
        {"nothing installed", "claude,codex", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> stored;
        if (c.stored) stored = *c.stored;
        EXPECT_EQ(LimitSelection::shown(stored, c.installed), c.shown);
    }
}

// The automatic choice ranks the shown providers by activity, latest first, with those never
// active last and ties in shown order. It cuts to the count and then puts the survivors back in
// shown order: grok at 300 and claude at 200 give claude, grok for two places, but grok for one. A
// manual choice keeps the order of the picks instead.
TEST(LimitSelectionTest, StripChoice) {
    const List three{P::claude, P::codex, P::grok};
    const std::map<Provider, double> grokThenClaude{{P::grok, 300}, {P::claude, 200}};
    const std::map<Provider, double> codexOnly{{P::codex, 100}};
    const std::map<Provider, double> tied{{P::codex, 50}, {P::grok, 50}};
    const std::map<Provider, double> notShown{{P::antigravity, 900}, {P::grok, 10}};
    // The count is held between 0 and 2, so 5 and 7 give two places and -1 none. Picks that are
    // not shown are dropped without being replaced: antigravity and codex leave codex alone in two
    // places. Only when no pick survives does the strip fall back to the start of the shown list.
    const struct {
        const char* name;
        bool automatic;
        List picks;
        List shown;
        int count;
        std::map<Provider, double> activity;
        List strip;
    } cases[] = {
        {"auto: latest two, in shown order", true, {}, three, 2, grokThenClaude, {P::claude, P::grok}},
        {"auto: no activity keeps shown order", true, {}, three, 2, {}, {P::claude, P::codex}},
        {"auto: count above two gives two", true, {}, three, 5, grokThenClaude, {P::claude, P::grok}},
        {"auto: count 0", true, {}, three, 0, grokThenClaude, {}},
        {"auto: count -1", true, {}, three, -1, grokThenClaude, {}},
        {"auto: one, the latest", true, {}, three, 1, grokThenClaude, {P::grok}},
        {"auto: active beats never active", true, {}, three, 1, codexOnly, {P::codex}},
        {"auto: ties keep shown order", true, {}, three, 1, tied, {P::codex}},
        {"auto: activity of unshown providers is ignored", true, {}, three, 2, notShown, {P::claude, P::grok}},
        {"auto: picks are ignored", true, {P::codex}, three, 1, {}, {P::claude}},
        {"auto: nothing shown", true, {}, {}, 2, grokThenClaude, {}},
        {"manual: picks in pick order", false, {P::grok, P::claude}, three, 2, {}, {P::grok, P::claude}},
        {"manual: unshown picks fall back to shown", false, {P::antigravity}, three, 2, {}, {P::claude, P::codex}},
        {"manual: unshown picks are skipped", false, {P::antigravity, P::codex}, three, 2, {}, {P::codex}},
        {"manual: no picks", false, {}, three, 1, grokThenClaude, {P::claude}},
        {"manual: picks cut to the count", false, {P::grok, P::codex, P::claude}, three, 2, {}, {P::grok, P::codex}},
        {"manual: count 7", false, {P::grok, P::codex, P::claude}, three, 7, {}, {P::grok, P::codex}},
        {"manual: count 0", false, {P::grok}, three, 0, {}, {}},
        {"manual: nothing shown", false, {P::grok}, {}, 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LimitSelection::strip(c.automatic, c.picks, c.shown, c.count, c.activity), c.strip);
    }
}

// The two calls differ at count 1: with claude picked, canPick says false for grok, yet toggle
// swaps claude for grok. At count 2 a full list is left unchanged. Something already picked can
// always be taken out in these rows, even with three picks for one place, and all its repeats go
// with it.
TEST(LimitSelectionTest, PickingAndToggling) {
    const struct {
        const char* name;
        Provider provider;
        List picks;
        int count;
        bool canPick;
        List toggled;
    } cases[] = {
        {"a pick is removed", P::codex, {P::claude, P::codex}, 2, true, {P::claude}},
        {"every occurrence is removed", P::codex, {P::codex, P::grok, P::codex}, 2, true, {P::grok}},
        {"a pick can be removed even over the count", P::grok, {P::claude, P::codex, P::grok}, 1, true, {P::claude, P::codex}},
        {"count 1 replaces the pick", P::grok, {P::claude}, 1, false, {P::grok}},
        {"count 1 with no picks", P::grok, {}, 1, true, {P::grok}},
        {"room left: appended", P::grok, {P::claude}, 2, true, {P::claude, P::grok}},
        {"full: unchanged", P::grok, {P::claude, P::codex}, 2, false, {P::claude, P::codex}},
        {"count 0: unchanged", P::grok, {}, 0, false, {}},
        {"negative count: unchanged", P::grok, {P::claude}, -1, false, {P::claude}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LimitSelection::canPick(c.provider, c.picks, c.count), c.canPick);
        EXPECT_EQ(LimitSelection::toggle(c.provider, c.picks, c.count), c.toggled);
    }
}

// The width matters only when nothing is stored: from 1600 up it gives two places, below that one,
// and 1599.5 is not rounded up. A stored value is held to 0 to 2. This must happen before it is
// narrowed: INT64_MAX cut to 32 bits is -1, which would give 0 places in place of 2.
TEST(LimitSelectionTest, StripCountFromStoredValueOrScreen) {
    EXPECT_EQ(LimitSelection::defaultStripCount(1600), 2);
    EXPECT_EQ(LimitSelection::defaultStripCount(1599), 1);
    EXPECT_EQ(LimitSelection::defaultStripCount(1599.5), 1);
    const struct {
        std::optional<std::int64_t> stored;
        double width;
        int count;
    } cases[] = {
        {std::nullopt, 1600, 2}, {std::nullopt, 1599, 1}, {std::nullopt, 2560, 2},
        {7, 1000, 2},            {-1, 3000, 0},           {0, 3000, 0},
        {1, 3000, 1},            {2, 1000, 2},            {INT64_MIN, 3000, 0},
        {INT64_MAX, 1000, 2},
    };
    // In a failure message -99 stands for nothing stored; no row uses it as a stored value.
    for (const auto& c : cases)
        EXPECT_EQ(LimitSelection::stripCount(c.stored, c.width), c.count)
            << c.stored.value_or(-99) << " @ " << c.width;
}

// What remains is 100 minus the used percentage, with a floor at 0 but no ceiling: 130 used gives
// 0, and -20 used gives 120. The used percentage itself passes through unchanged, even at 130.
TEST(LimitSelectionTest, DisplayAndPace) {
    const struct {
        double percentage;
        bool remaining;
        double shown;
    } displays[] = {{30, true, 70}, {130, true, 0}, {100, true, 0}, {0, true, 100},
                    {-20, true, 120}, {30, false, 30}, {130, false, 130}};
    for (const auto& c : displays)
        EXPECT_EQ(LimitSelection::display(c.percentage, c.remaining), c.shown)
            << c.percentage << " " << c.remaining;

    // Pace is a fraction of 1 and has no floor: 1.5 becomes -0.5 when turned round. A missing pace
    // stays missing and does not become 0 or 1. The values are exact in binary, so comparing with
    // equality holds.
    EXPECT_EQ(LimitSelection::pace(std::nullopt, true), std::nullopt);
    EXPECT_EQ(LimitSelection::pace(std::nullopt, false), std::nullopt);
    EXPECT_EQ(LimitSelection::pace(0.25, true), 0.75);
    EXPECT_EQ(LimitSelection::pace(0.25, false), 0.25);
    EXPECT_EQ(LimitSelection::pace(1.5, true), -0.5);
    EXPECT_EQ(LimitSelection::pace(1.5, false), 1.5);
}
