#pragma once
#include <optional>

#include <QColor>
#include <QString>

#include "RivirOzid/Date.h"
#include "RivirOzid/Limits.h"
#include "RivirOzid/Provider.h"

// How every limit view presents a provider's readings: the colour of a limit by its usage,
// the percentage as used or as left, the main window's label, how far a window has run, the
// short reset day and time, and when a reading counts as old. Pure functions, main thread.
namespace pindle::LimitRules {

inline constexpr double staleAfter = 900;       // seconds
inline constexpr double sessionLength = 18'000; // five hours
inline constexpr double weekLength = 604'800;   // seven days
inline constexpr double warnFrom = 75;
inline constexpr double alarmFrom = 90;

// "Claude Code", "Codex", "Antigravity", "Grok Build".
QString title(Provider provider);
QColor providerColour(Provider provider);
// Red from 90 % used, yellow from 75 %, else the provider's own colour (also for a used share
// that is not a number). Always by the share used, whichever way the views show it.
QColor limitColour(Provider provider, double used);
bool inProviderColour(double used);
// Text and marks of a window are white while its limit shows in the provider's colour.
QColor valueColour(Provider provider, double used);

// The share shown: used, or what is left (never below 0) when `remaining` is on.
double displayed(double used, bool remaining);
// Shown numbers round halves away from zero; spoken ones drop the fraction. A share that is
// not a finite number reads as 0.
long long visible(double percentage);
long long spoken(double percentage);
// "%42".
QString percentText(double percentage);

// The session window, else the weekly one.
std::optional<LimitWindow> primaryWindow(const AgentLimits& limits);
// "5 saat" with a session window, else "hafta".
QString mainWindowLabel(const AgentLimits& limits);
// The reading is more than 900 s older than `now` (exactly 900 is not).
bool stale(const AgentLimits& limits, Date now);

// How far the window has run, 0…1, from its reset and length; none without a reset ahead.
std::optional<double> elapsedFraction(const std::optional<LimitWindow>& window, Date now,
                                      double length);
// Dates as the limit views print them, in local time and Turkish names ("Pzt 09:05").
QString formatDate(Date date, const QString& pattern);
std::optional<QString> resetDayTime(std::optional<Date> date);
// The time between two dates in the views' short form ("12dk", "3sa 5dk", "1g 2sa", "3g").
QString duration(Date from, Date to);

}  // namespace pindle::LimitRules
