#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "RivirOzid/Date.h"
#include "RivirOzid/Release.h"

namespace pindle {

class Clock;
class Settings;

// Tells the user that a newer release exists: reads the small JSON document of the maker's
// version feed over HTTPS now and then, decides whether the release it describes is newer
// than the running build, remembers the answer across launches and publishes it. It never
// downloads or installs anything. Main thread only.
class UpdateCheck : public QObject {
    Q_OBJECT

public:
    enum class State { idle, checking, current, failed };

    // A feed body, or nothing when the fetch failed.
    using Done = std::function<void(std::optional<QByteArray> body)>;
    // Fetches the feed and calls `done` once, later, on the main thread.
    using Fetch = std::function<void(Done done)>;

    // The maker's web host, which serves the feed and the download page.
    static constexpr std::string_view host = "pindle.app";
    static constexpr std::string_view feedAddress = "https://pindle.app/pindle/surum.json";
    static constexpr std::string_view downloadPage = "https://pindle.app/pindle/?guncelle#kurulum";

    // How long after start() the first pass comes, and how far apart the passes are.
    static constexpr double firstPass = 15;
    static constexpr double passInterval = 900;
    // A pass fetches only when the last attempt is this old, and the last success this old.
    static constexpr double retryAfter = 3600;
    static constexpr double recheckAfter = 86400;

    // `build` is the running build, nothing for a development build (which never fetches).
    // The feed is fetched from `feed` over HTTPS.
    UpdateCheck(std::optional<std::int64_t> build, Settings& settings, Clock& clock,
                const QUrl& feed = QUrl(QString::fromUtf8(feedAddress.data(), feedAddress.size())));
    UpdateCheck(std::optional<std::int64_t> build, Settings& settings, Clock& clock, Fetch fetch);
    ~UpdateCheck() override;

    // Starts the periodic passes; returns at once. Does nothing a second time or for a
    // development build.
    void start();
    // One check whose attempt time is `at`; does nothing while one runs or for a development
    // build. A manual check ignores the switch and the hour and day rules.
    void check(Date at);
    // Whether a pass of the loop at `now` fetches.
    bool due(Date now) const;

    // The release to offer now: the newer one, while notifications are on and it is not the
    // skipped build or below it.
    std::optional<Release> offer() const;
    // Notifications about new releases are on ("updateCheck": anything but false).
    bool enabled() const;
    // When the last successful check started.
    std::optional<Date> lastChecked() const;
    // Skips the newer release's build; the release itself stays known.
    void skip();
    // Takes a validated release as the newer one when it is above the running build, else
    // forgets the newer one.
    void remember(const Release& release);
    // The status line of the update section.
    QString statusText() const;

    State state() const { return state_; }
    const std::optional<Release>& newer() const { return newer_; }
    std::int64_t passed() const { return passed_; }
    std::optional<std::int64_t> build() const { return build_; }
    Date tried() const { return tried_; }
    bool looping() const { return looping_; }

signals:
    // `state`, `newer` or `passed` changed.
    void changed();

private:
    void setState(State state);
    void pass();
    void check(Date at, std::function<void()> finished);

    std::optional<std::int64_t> build_;
    Settings& settings_;
    Clock& clock_;
    Fetch fetch_;
    State state_ = State::idle;
    std::optional<Release> newer_;
    std::int64_t passed_ = 0;
    Date tried_;
    bool looping_ = false;
    std::uint64_t timer_ = 0;
};

// The feed as the update check fetches it: one GET over HTTPS only, with no cookies, no cache
// and no redirect followed, the body taken only with status 200 and only while it stays below
// the feed's size limit (a longer one is cut off as it arrives); 15 s without progress or 20 s
// in all end it. `done` runs once, on the main thread, never inside this call.
void fetchFeed(const QUrl& feed, UpdateCheck::Done done);

}  // namespace pindle
