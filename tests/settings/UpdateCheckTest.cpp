// The update check's model: what it fetches when, what it offers, what it remembers across
// launches and what its status line says. The feed is a stand-in that answers on request.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include <QDateTime>
#include <QTimeZone>

#include "ModelFakes.h"
#include "WidgetsApp.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

QByteArray document(const char* surum, int yapi, const char* notes = R"(["Daha hızlı"])") {
    return QByteArray("{\"surum\":\"") + surum + "\",\"yapi\":" + QByteArray::number(yapi) +
           ",\"notlar\":" + notes + "}";
}

// A feed that records each fetch and answers when the test says.
struct StandInFeed {
    UpdateCheck::Fetch fetch() {
        return [this](UpdateCheck::Done done) { waiting.push_back(std::move(done)); };
    }
    void answer(std::optional<QByteArray> body) {
        ASSERT_FALSE(waiting.empty());
        UpdateCheck::Done done = std::move(waiting.front());
        waiting.pop_front();
        done(std::move(body));
    }
    std::deque<UpdateCheck::Done> waiting;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() { ensureWidgets(); }
    std::unique_ptr<UpdateCheck> check(std::optional<std::int64_t> build = 120) {
        return std::make_unique<UpdateCheck>(build, settings, clock, feed.fetch());
    }
    QDateTime stored(Date date) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000),
                                              QTimeZone::utc());
    }

    TempDir dir;
    Settings settings{dir / "settings.json"};
    ManualClock clock;
    StandInFeed feed;
};

TEST_F(UpdateCheckTest, ANewerBuildIsOfferedRememberedAndOfferedAgainAfterARelaunch) {
    auto update = check();
    const Date at = clock.now();
    update->check(at);
    EXPECT_EQ(update->state(), UpdateCheck::State::checking);
    EXPECT_EQ(update->tried(), at);
    EXPECT_EQ(update->statusText(), "Denetleniyor…");
    feed.answer(document("1.4", 140));
    EXPECT_EQ(update->state(), UpdateCheck::State::current);
    ASSERT_TRUE(update->offer());
    EXPECT_EQ(update->offer()->surum, "1.4");
    EXPECT_EQ(update->statusText(), "Yeni sürüm var.");
    EXPECT_EQ(settings.value(SettingKey::updateFound).toByteArray(), document("1.4", 140));
    EXPECT_EQ(update->lastChecked(), Date::fromUnixSeconds(stored(at).toMSecsSinceEpoch() / 1000.0));

    // A new launch of the same build offers it at once, before any fetch.
    update.reset();
    auto again = check();
    EXPECT_EQ(again->state(), UpdateCheck::State::idle);
    ASSERT_TRUE(again->offer());
    EXPECT_EQ(again->offer()->yapi, 140);
    // The build that reached it drops it at once.
    EXPECT_FALSE(check(140)->newer());
    // A development build never offers anything.
    EXPECT_FALSE(check(std::nullopt)->newer());
}

TEST_F(UpdateCheckTest, AFailedCheckKeepsWhatWasKnown) {
    auto update = check();
    update->check(clock.now());
    feed.answer(document("1.4", 140));
    const QVariant checked = settings.value(SettingKey::updateChecked);

    const struct {
        const char* why;
        std::optional<QByteArray> body;
    } failures[] = {
        {"no answer", std::nullopt},
        {"not a feed", QByteArray("<html>")},
        {"build out of range", document("1.4", 1000000)},
        {"a version with a suffix", document("1.4-beta", 150)},
    };
    for (const auto& failure : failures) {
        clock.advance(10);
        update->check(clock.now());
        feed.answer(failure.body);
        EXPECT_EQ(update->state(), UpdateCheck::State::failed) << failure.why;
        EXPECT_EQ(update->statusText(), "Şu an denetlenemedi. İnternet bağlantını kontrol et.");
        ASSERT_TRUE(update->offer()) << failure.why;
        EXPECT_EQ(update->offer()->yapi, 140);
        EXPECT_EQ(settings.value(SettingKey::updateChecked), checked);
        EXPECT_EQ(settings.value(SettingKey::updateFound).toByteArray(), document("1.4", 140));
    }
    // A later feed at the running build clears the offer.
    update->check(clock.now());
    feed.answer(document("1.2", 120));
    EXPECT_FALSE(update->newer());
    EXPECT_EQ(update->state(), UpdateCheck::State::current);
}

TEST_F(UpdateCheckTest, SkippingABuildHidesItUntilALaterOne) {
    auto update = check();
    int changes = 0;
    QObject::connect(update.get(), &UpdateCheck::changed, [&] { ++changes; });
    update->skip();  // nothing known yet: nothing happens
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(settings.contains("updatePassed"));

    update->check(clock.now());
    feed.answer(document("1.4", 140));
    update->skip();
    EXPECT_EQ(update->passed(), 140);
    EXPECT_EQ(settings.value(SettingKey::updatePassed).toLongLong(), 140);
    EXPECT_FALSE(update->offer());
    ASSERT_TRUE(update->newer());  // still known: the About pane lists it
    EXPECT_EQ(update->statusText(), "Yeni sürüm var.");

    // The same release found again changes nothing anyone sees.
    changes = 0;
    update->remember(*update->newer());
    EXPECT_EQ(changes, 0);
    update->check(clock.now());
    feed.answer(document("1.4", 140));
    EXPECT_FALSE(update->offer());

    update->check(clock.now());
    feed.answer(document("1.5", 150));
    ASSERT_TRUE(update->offer());
    EXPECT_EQ(update->offer()->surum, "1.5");
    // The skip is remembered across launches too.
    EXPECT_EQ(check()->passed(), 140);
}

TEST_F(UpdateCheckTest, TheSwitchHidesTheOfferButNotAManualCheck) {
    settings.set("updateCheck", false);
    auto update = check();
    EXPECT_FALSE(update->due(clock.now()));
    update->check(clock.now());
    ASSERT_EQ(feed.waiting.size(), 1u);
    feed.answer(document("1.4", 140));
    EXPECT_TRUE(update->newer());
    EXPECT_FALSE(update->offer());
    // Anything but a stored false counts as on.
    settings.set("updateCheck", QStringLiteral("hayır"));
    EXPECT_TRUE(update->enabled());
    EXPECT_TRUE(update->offer());
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsDoesNothing) {
    auto update = check();
    const Date first = clock.now();
    update->check(first);
    update->check(first + 5);
    EXPECT_EQ(feed.waiting.size(), 1u);
    EXPECT_EQ(update->tried(), first);
    // A development build never fetches, by hand either.
    auto development = check(std::nullopt);
    development->check(clock.now());
    EXPECT_EQ(feed.waiting.size(), 1u);
    EXPECT_EQ(development->state(), UpdateCheck::State::idle);
    EXPECT_EQ(development->statusText(), "Geliştirme derlemesi denetlenmez.");
}

TEST_F(UpdateCheckTest, APassIsDueAfterAnHourSinceTheAttemptAndADaySinceTheSuccess) {
    auto update = check();
    const Date now = clock.now();
    const struct {
        const char* why;
        std::optional<double> triedAgo;   // none: never tried in this run
        std::optional<double> checkedAgo; // none: never succeeded
        bool due;
    } cases[] = {
        {"fresh installation", std::nullopt, std::nullopt, true},
        {"success an hour ago", std::nullopt, 3600, false},
        {"success a day ago", std::nullopt, 86400, true},
        {"success just under a day ago", std::nullopt, 86399, false},
        {"success in the future (clock set back)", std::nullopt, -60, true},
        {"attempt half an hour ago", 1800, std::nullopt, false},
        {"attempt an hour ago", 3600, std::nullopt, true},
        {"attempt in the future", -60, std::nullopt, true},
    };
    for (const auto& c : cases) {
        settings.remove(SettingKey::updateChecked);
        if (c.checkedAgo) settings.set(SettingKey::updateChecked, stored(now - *c.checkedAgo));
        // An attempt of this run, made through a check that failed.
        update = check();
        if (c.triedAgo) {
            update->check(now - *c.triedAgo);
            feed.answer(std::nullopt);
        }
        EXPECT_EQ(update->due(now), c.due) << c.why;
    }
    // Not for a development build.
    EXPECT_FALSE(check(std::nullopt)->due(now));
}

TEST_F(UpdateCheckTest, TheLoopFetchesAfterFifteenSecondsThenDailyAndHourlyAfterAFailure) {
    auto update = check();
    update->start();
    update->start();  // once only
    EXPECT_TRUE(update->looping());
    clock.advance(14);
    EXPECT_TRUE(feed.waiting.empty());
    clock.advance(1);
    ASSERT_EQ(feed.waiting.size(), 1u);
    feed.answer(std::nullopt);  // failed: retried about an hour later

    int fetches = 1;
    double elapsed = 15;
    while (feed.waiting.empty() && elapsed < 2 * 3600) {
        clock.advance(UpdateCheck::passInterval);
        elapsed += UpdateCheck::passInterval;
    }
    ASSERT_EQ(feed.waiting.size(), 1u);
    ++fetches;
    EXPECT_EQ(elapsed, 15 + 4 * UpdateCheck::passInterval);  // the first pass an hour on
    feed.answer(document("1.2", 120));

    // After a success the next fetch comes a day later.
    double quiet = 0;
    while (feed.waiting.empty() && quiet < 2 * 86400) {
        clock.advance(UpdateCheck::passInterval);
        quiet += UpdateCheck::passInterval;
    }
    ASSERT_EQ(feed.waiting.size(), 1u);
    EXPECT_EQ(quiet, 96 * UpdateCheck::passInterval);
    EXPECT_EQ(fetches, 2);

    // A development build starts no loop.
    auto development = check(std::nullopt);
    development->start();
    EXPECT_FALSE(development->looping());
}

TEST_F(UpdateCheckTest, TheStatusLineTellsTheLastSuccessInTurkish) {
    auto update = check();
    EXPECT_EQ(update->statusText(), "Henüz denetlenmedi.");
    // A success of an earlier launch shows before any new check.
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone());
    settings.set(SettingKey::updateChecked, when);
    EXPECT_EQ(check()->statusText(), "En yeni sürüm sende. Son denetim: 5 Mart 14:07.");
    // A stored value of another kind is no date.
    settings.set("updateChecked", QStringLiteral("dün"));
    EXPECT_EQ(check()->statusText(), "Henüz denetlenmedi.");
}

}  // namespace
}  // namespace pindle::test
