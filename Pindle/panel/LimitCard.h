#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "RivirOzid/Date.h"
#include "RivirOzid/Limits.h"
#include "RivirOzid/Provider.h"
#include "RivirOzid/TokenCount.h"
#include "ui/DisplayList.h"

// The card that opens under a provider's limit tile: who it is and how old the reading is, a
// box when the last reading failed, one row per limit window with its reset and a forecast of
// whether the limit runs out before it, the provider's notes, the token totals when counted,
// and where the figures come from. First as values (what tests read), then as layers.
namespace pindle::LimitCard {

inline constexpr double width = 268;
// A card opening from nothing fades in while it grows from this scale, on this spring;
// one replacing another card, or going, does not move.
inline constexpr double grownFrom = 0.92;
inline constexpr double growResponse = 0.3;
inline constexpr double growDamping = 0.82;

// One window's row.
struct Row {
    Provider provider = Provider::claude;
    QString title;
    LimitWindow window;
    double length = 0;  // seconds: 18000 for five-hour windows, 604800 for weekly ones
    Date now;
    bool stale = false;
    bool remaining = false;
};

struct Pace {
    QString text;
    QColor colour;
    bool operator==(const Pace&) const = default;
};

// "3sa 5dk sonra sıfırlanır · 14:05", "Sıfırlanır: <the provider's words>", or empty.
QString resetLine(const Row& row);
// The reset line as it shows `room` units wide at its size: whole when it fits, else with the
// date's weekday left out, and only then with the countdown cut; the time is never cut.
QString resetLine(const Row& row, double room);
// Whether the limit runs out before the window resets at the pace so far; none for an old
// reading or a window without a reset time.
std::optional<Pace> pace(const Row& row);
// "%43", and whether " kaldı" follows it.
QString rowPercent(const Row& row);
// The ring's share of a full circle, 0…1.
double rowFraction(const Row& row);

struct Card {
    Provider provider = Provider::claude;
    std::optional<AgentLimits> limits;
    std::optional<TokenTotals> tokens;
    Date now;
    bool showTokens = false;
    bool remaining = false;
};

// The header's age of the reading ("şimdi", "12dk önce", "20dk önce · güncel değil") and its
// colour; none without a time of reading.
struct Age {
    QString text;
    bool old = false;
    bool operator==(const Age&) const = default;
};
std::optional<Age> age(const Card& card);
// "Canlı okunamadı — …" while windows are still shown, else "Okunamadı — …"; none without a
// problem.
std::optional<QString> problemLine(const Card& card);
// The rows in order: session, weekly, then the extra windows by name.
std::vector<Row> rows(const Card& card);
// "Kaynak: …" (empty without a source) and whether the usage page can be opened by a click;
// none when neither shows.
struct Footer {
    QString source;
    bool clickHint = false;
    bool operator==(const Footer&) const = default;
};
std::optional<Footer> footer(const Card& card);

// The token section's caption, its tooltip (empty: none) and its body.
QString tokenCaption(const std::optional<TokenTotals>& tokens);
QString tokenCaptionHelp(const std::optional<TokenTotals>& tokens);
enum class TokenBody { counting, nothing, columns };
TokenBody tokenBody(const std::optional<TokenTotals>& tokens);
// A column's total ("—" without a count) and its caption ("çıktı 1,2K · önbellek %40", empty
// for no count or a total of 0).
QString tokenTotal(const std::optional<TokenCount>& count);
QString tokenDetail(const std::optional<TokenCount>& count);

// Whether the provider has a usage page that a click on its tile opens.
bool hasUsagePage(Provider provider);

// A tooltip over part of the card, in the card's units.
struct Help {
    QRectF rect;
    QString text;
    bool operator==(const Help&) const = default;
};

// The card drawn from its top-left corner; `height` is set to its height and `help`, when
// given, to the card's tooltips.
Layer layer(const Card& card, double& height, std::vector<Help>* help = nullptr);

}  // namespace pindle::LimitCard
