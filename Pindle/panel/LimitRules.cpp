/*
 * Turns usage readings into the colours, rounded numbers, labels and times that views draw. Colour
 * choices compare the used share with warnFrom and alarmFrom, so callers pass the raw share there
 * and send only printed numbers through displayed. The functions hold no state and can be called
 * in any order.
 */
#include "panel/LimitRules.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>

#include "limits/ProviderIcons.h"
#include "ui/SystemColours.h"

namespace pindle::LimitRules {

QString title(Provider provider) {
    switch (provider) {
        case Provider::claude: return QStringLiteral("Claude Code");
        case Provider::codex: return QStringLiteral("Codex");
        case Provider::antigravity: return QStringLiteral("Antigravity");
        case Provider::grok: return QStringLiteral("Grok Build");
    }
    return {};
}

QColor providerColour(Provider provider) { return ProviderIcons::colour(provider); }

// Negating the comparison sends NaN to the provider's colour, matching limitColour, where NaN
// fails both tests.
bool inProviderColour(double used) { return !(used >= warnFrom); }

QColor limitColour(Provider provider, double used) {
    if (used >= alarmFrom) return SystemColours::red();
    if (used >= warnFrom) return SystemColours::yellow();
    return providerColour(provider);
}

QColor valueColour(Provider provider, double used) {
    return inProviderColour(used) ? QColor(Qt::white) : limitColour(provider, used);
}

double displayed(double used, bool remaining) { return remaining ? std::max(100 - used, 0.0) : used; }

namespace {
long long whole(double value) {
    // Casting NaN, infinity or a value beyond the range of long long is undefined behaviour, so
    // non-finite input becomes 0 and the rest is clamped first.
    if (!std::isfinite(value)) return 0;
    return static_cast<long long>(std::clamp(value, -1e15, 1e15));
}
}  // namespace

long long visible(double percentage) { return whole(std::round(percentage)); }
long long spoken(double percentage) { return whole(std::trunc(percentage)); }
QString percentText(double percentage) { return "%" + QString::number(visible(percentage)); }

std::optional<LimitWindow> primaryWindow(const AgentLimits& limits) {
    return limits.session ? limits.session : limits.weekly;
}

QString mainWindowLabel(const AgentLimits& limits) {
    return limits.session ? QStringLiteral("5 saat") : QStringLiteral("hafta");
}

bool stale(const AgentLimits& limits, Date now) {
    return limits.asOf && now - *limits.asOf > staleAfter;
}

std::optional<double> elapsedFraction(const std::optional<LimitWindow>& window, Date now,
                                      double length) {
    // A reset exactly at `now` counts as passed, and the negated tests also reject a NaN length
    // before the division.
    if (!window || !window->resetsAt || !(*window->resetsAt > now) || !(length > 0))
        return std::nullopt;
    const double left = *window->resetsAt - now;
    // With 4500 s left of 18000 the result is 0.75; more time left than the length clamps to 0.
    return std::clamp(1 - left / length, 0.0, 1.0);
}

QString formatDate(Date date, const QString& pattern) {
    const auto millis = static_cast<qint64>(std::llround(date.unixSeconds() * 1000));
    return QLocale(QLocale::Turkish, QLocale::Turkey)
        .toString(QDateTime::fromMSecsSinceEpoch(millis).toLocalTime(), pattern);
}

std::optional<QString> resetDayTime(std::optional<Date> date) {
    if (!date) return std::nullopt;
    return formatDate(*date, QStringLiteral("ddd HH:mm"));
}

QString duration(Date from, Date to) {
    // remainingText takes the later date first, hence the swapped arguments.
    return QString::fromStdString(Limits::remainingText(to, from));
}

}  // namespace pindle::LimitRules
