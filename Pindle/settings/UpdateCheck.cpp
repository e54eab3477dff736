/*
 * Runs the update check as a loop of timed passes and keeps what it learns. start() arms a timer,
 * pass() asks due() and either fetches or waits for the next round, and check() sends the fetched
 * body through ReleaseFeed::validate() and remember(). The raw body, the time of success and the
 * skipped build are stored in Settings, so the constructor can restore an offer after a relaunch;
 * the time of the last attempt is held in memory alone. offer() and statusText() work out their
 * answers from this state on demand.
 */
#include "settings/UpdateCheck.h"

#include <cassert>
#include <cmath>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimeZone>

#include "settings/Settings.h"
#include "platform/Clock.h"

namespace pindle {

namespace {

// Accepts only a valid stored date-time; a missing or mistyped value reads as never checked.
std::optional<Date> dateOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QDateTime) return std::nullopt;
    const QDateTime time = value.toDateTime();
    if (!time.isValid()) return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(time.toMSecsSinceEpoch()) / 1000);
}

QDateTime dateTimeOf(Date date) {
    return QDateTime::fromMSecsSinceEpoch(std::llround(date.unixSeconds() * 1000),
                                          QTimeZone::utc());
}

// "5 Mart 14:07": day, the month's full name, hour and minute in Turkish, in this computer's
// time zone, whatever the user's own locale.
QString turkishDayAndTime(Date date) {
    return QLocale(QLocale::Turkish, QLocale::Turkey)
        .toString(dateTimeOf(date).toLocalTime(), QStringLiteral("d MMMM HH:mm"));
}

}  // namespace

UpdateCheck::UpdateCheck(std::optional<std::int64_t> build, Settings& settings, Clock& clock,
                         const QUrl& feed)
    : UpdateCheck(build, settings, clock, [feed](Done done) { fetchFeed(feed, std::move(done)); }) {}

UpdateCheck::UpdateCheck(std::optional<std::int64_t> build, Settings& settings, Clock& clock,
                         Fetch fetch)
    : build_(build),
      settings_(settings),
      clock_(clock),
      fetch_(std::move(fetch)),
      passed_(settings.integer(SettingKey::updatePassed)),
      tried_(distantPast) {
    // A release found before a relaunch is offered again at once, and one that this build
    // has reached is dropped at once.
    const QVariant found = settings_.value(SettingKey::updateFound);
    // The stored body passes the same validation as a fresh one, so a value that fails it leaves
    // no release known.
    if (found.typeId() == QMetaType::QByteArray) {
        const QByteArray body = found.toByteArray();
        if (auto release = ReleaseFeed::validate(std::string_view(body.constData(), body.size())))
            remember(*release);
    }
}

UpdateCheck::~UpdateCheck() {
    if (timer_) clock_.cancel(timer_);
}

void UpdateCheck::start() {
    if (looping_ || !build_) return;
    looping_ = true;
    timer_ = clock_.after(firstPass, [this] { pass(); });
}

void UpdateCheck::pass() {
    // The timer has fired, so its handle is cleared first: a nonzero handle means a pending timer
    // that the destructor must cancel.
    timer_ = 0;
    auto next = [this] { timer_ = clock_.after(passInterval, [this] { pass(); }); };
    if (state_ == State::checking || !due(clock_.now())) {
        next();
        return;
    }
    check(clock_.now(), next);
}

bool UpdateCheck::due(Date now) const {
    if (!enabled() || !build_) return false;
    // After a failure at 0 s, passes near 900, 1800 and 2700 s are refused and the first one past
    // 3600 s may fetch. A time before the last attempt means the clock was set back, which must
    // not block the loop until it catches up.
    if (!(now - tried_ >= retryAfter || now < tried_)) return false;
    const std::optional<Date> last = lastChecked();
    return !last || *last > now || now - *last >= recheckAfter;
}

void UpdateCheck::check(Date at) { check(at, {}); }

void UpdateCheck::check(Date at, std::function<void()> finished) {
    assert(QThread::currentThread() == thread());
    // The callback runs even when nothing is fetched; without it pass() would never arm its next
    // timer.
    if (state_ == State::checking || !build_) {
        if (finished) finished();
        return;
    }
    tried_ = at;
    setState(State::checking);
    QPointer<UpdateCheck> self(this);
    fetch_([self, at, finished = std::move(finished)](std::optional<QByteArray> body) {
        // The object may be gone when the body arrives. The callback is then dropped too, since
        // the one from pass() uses this object.
        if (!self) return;
        std::optional<Release> release;
        if (body) release = ReleaseFeed::validate(std::string_view(body->constData(), body->size()));
        if (!release) {
            self->setState(State::failed);
        } else {
            self->remember(*release);
            self->settings_.set(SettingKey::updateFound, *body);
            self->settings_.set(SettingKey::updateChecked, dateTimeOf(at));
            self->setState(State::current);
        }
        if (finished) finished();
    });
}

std::optional<Release> UpdateCheck::offer() const {
    // With build 12 skipped, releases 12 and below stay silent while 13 is offered.
    if (!enabled() || !newer_ || passed_ >= newer_->yapi) return std::nullopt;
    return newer_;
}

bool UpdateCheck::enabled() const { return settings_.flag(SettingKey::updateCheck); }

std::optional<Date> UpdateCheck::lastChecked() const {
    return dateOf(settings_.value(SettingKey::updateChecked));
}

void UpdateCheck::skip() {
    if (!newer_) return;
    passed_ = newer_->yapi;
    settings_.set(SettingKey::updatePassed, QVariant::fromValue<qint64>(passed_));
    emit changed();
}

void UpdateCheck::remember(const Release& release) {
    std::optional<Release> candidate;
    // Strictly above: build 11 takes release 12, but once build 12 runs, the stored release 12 is
    // dropped.
    if (build_ && *build_ < release.yapi) candidate = release;
    if (candidate == newer_) return;
    newer_ = std::move(candidate);
    emit changed();
}

QString UpdateCheck::statusText() const {
    // The order sets the priority: a running or failed check hides the news of a known newer
    // release.
    if (state_ == State::checking) return QStringLiteral("Denetleniyor…");
    if (state_ == State::failed)
        return QStringLiteral("Şu an denetlenemedi. İnternet bağlantını kontrol et.");
    if (newer_) return QStringLiteral("Yeni sürüm var.");
    if (!build_) return QStringLiteral("Geliştirme derlemesi denetlenmez.");
    const std::optional<Date> last = lastChecked();
    if (!last) return QStringLiteral("Henüz denetlenmedi.");
    return QStringLiteral("En yeni sürüm sende. Son denetim: ") + turkishDayAndTime(*last) +
           QStringLiteral(".");
}

void UpdateCheck::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit changed();
}

}  // namespace pindle
