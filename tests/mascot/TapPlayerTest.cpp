// The notification sounds: which one plays, when the player stays silent, and the real sound
// files played through Qt Multimedia.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>

#include "ModelFakes.h"
#include "sound/TapPlayer.h"
#include "platform/FocusStatus.h"
#include "settings/Settings.h"
#include "support/StandardError.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

// Logs its name in `log` whenever it starts.
class FakeSound final : public Sound {
public:
    // The log is borrowed, not owned, and shared by the fakes of one test, so the order of starts
    // across different sounds is kept. It has to outlive the sound.
    FakeSound(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void setVolume(double value) override { volume = value; }
    void play() override {
        ++plays;
        log_->push_back(name_);
    }
    // Once started, a fake counts as playing for good; nothing here ends it.
    bool playing() const override { return plays > 0; }
    bool ready() const override { return true; }
    bool failed() const override { return broken; }
    // Starts at a value no test sets, so a sound whose volume was never passed on can't match an
    // expected one.
    double volume = -1;
    int plays = 0;
    // A test sets this by hand to make failed() report a decoding error on a sound that had loaded
    // well.
    bool broken = false;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class TapPlayerTest : public ::testing::Test {
protected:
    // Builds the player on the first call and hands out the same one afterwards. The loader given
    // to it stands in for the disk: it derives the sound's name from the file's stem, so
    // "/sounds/tap-2.wav" gives "tap-2", and makes a FakeSound of that name.
    SoundTapPlayer& player() {
        if (!player_)
            player_ = std::make_unique<SoundTapPlayer>("/sounds", settings, focus, clock,
                                                       [this](const std::filesystem::path& file) -> std::unique_ptr<Sound> {
                                                           const std::string name = file.stem().string();
                                                           // Noted before the check for missing names, so
                                                           // failed attempts count as loads too.
                                                           loads.push_back(file.string());
                                                           if (missing.contains(name)) return nullptr;
                                                           auto sound = std::make_unique<FakeSound>(name, &log);
                                                           // The player owns the sound; this is a plain pointer
                                                           // for looking at it. A second load of the same name
                                                           // replaces the entry, so `made` leads to the newest
                                                           // sound of that name.
                                                           made[name] = sound.get();
                                                           return sound;
                                                       });
        return *player_;
    }
    // Counts starts over all sounds together, not those of one sound.
    int plays() const { return static_cast<int>(log.size()); }

    test::TempDir home;
    Settings settings{home / "settings.json"};
    FixedFocusStatus focus{FocusState::off};
    test::ManualClock clock;
    std::vector<std::string> loads;
    std::vector<std::string> log;  // every sound started, by name, in order
    std::set<std::string> missing;
    std::map<std::string, FakeSound*> made;
    // Declared last and so destroyed first: the player works with the settings, focus and clock
    // above, and its sounds point into `log`.
    std::unique_ptr<SoundTapPlayer> player_;
};

TEST(TapPlayerNames, FollowTheCountAndTheChoiceOfSound) {
    // Below 2 there is no name at all, whichever sound is chosen. A count of 2 gives the short or
    // lighter sound, and from 3 on the name stays the same, as 7 and 9 show.
    const std::vector<std::tuple<int, bool, std::optional<std::string>>> cases = {
        {-1, true, std::nullopt}, {1, true, std::nullopt}, {1, false, std::nullopt},
        {2, true, "tap-2"},       {3, true, "tap-3"},       {7, true, "tap-3"},
        {2, false, "meow-short"}, {3, false, "meow-long"},  {9, false, "meow-long"},
    };
    for (const auto& [count, glass, name] : cases)
        EXPECT_EQ(TapPlayer::soundName(count, glass), name) << count << glass;
}

TEST_F(TapPlayerTest, GlassOnlyWhenChosenMeowOtherwise) {
    // An invalid QVariant stands for a setting that isn't stored. An unknown word and an empty one
    // end up at the meow just as that does.
    const std::vector<std::pair<QVariant, std::string>> cases = {
        {QVariant(), "meow-short"}, {"glass", "tap-2"}, {"meow", "meow-short"}, {"zil", "meow-short"}, {"", "meow-short"},
    };
    for (const auto& [choice, name] : cases) {
        if (choice.isValid())
            settings.set(SettingKey::notifySound, choice);
        else
            settings.remove(SettingKey::notifySound);
        // One second is well past the shortest gap between two sounds, so no case is silenced by
        // the one before it.
        clock.advance(1);
        player().play(2);
        EXPECT_EQ(log.back(), name) << choice.toString().toStdString();
    }
}

TEST_F(TapPlayerTest, StaysSilentWhenSwitchedOffOrDisturbingIsNotWelcome) {
    struct Case {
        const char* what;
        bool enabled;
        FocusState focus;
        int count;
        bool plays;
    };
    // The first row is the one that plays. An unknown focus state silences like a focus that is
    // on, even with a count of 3, and counts 1 and 0 have no sound to play.
    const std::vector<Case> cases = {
        {"on, focus off", true, FocusState::off, 2, true},
        {"sounds off", false, FocusState::off, 2, false},
        {"focus on", true, FocusState::on, 2, false},
        {"focus unknown", true, FocusState::unknown, 3, false},
        {"count 1", true, FocusState::off, 1, false},
        {"count 0", true, FocusState::off, 0, false},
    };
    for (const Case& c : cases) {
        settings.set(SettingKey::tapEnabled, c.enabled);
        // Changed in the object the player already works with, so the state has to be asked for at
        // each play and not remembered from the start.
        focus.value = c.focus;
        // Without this step a silent case could owe its silence to the gap after an earlier sound
        // instead of to its own row.
        clock.advance(1);
        const Date before = player().lastPlayed();
        const int playsBefore = plays();
        player().play(c.count);
        EXPECT_EQ(plays() - playsBefore, c.plays ? 1 : 0) << c.what;
        // Only a sound that starts moves the time of the last one.
        EXPECT_EQ(player().lastPlayed(), c.plays ? clock.now() : before) << c.what;
    }
}

TEST_F(TapPlayerTest, NeverTwoSoundsWithinEighteenHundredths) {
    player().play(2);
    EXPECT_EQ(player().lastPlayed(), clock.now());
    const Date first = clock.now();
    // Each step adds to the ones before, so the tries come 0.1, 0.15, 0.2 and 0.4 s after the
    // first sound. Had the drop at 0.15 moved the last time, the try at 0.2 would be only 0.05 s
    // after it and stay silent.
    const std::vector<std::pair<double, bool>> steps = {{0.1, false}, {0.05, false}, {0.05, true}, {0.2, true}};
    for (const auto& [after, plays] : steps) {
        clock.advance(after);
        const Date before = player().lastPlayed();
        player().play(3);
        EXPECT_EQ(player().lastPlayed(), plays ? clock.now() : before) << clock.now() - first;
    }
    // The drops did not move the last time: 0.2 s after the first one plays again.
    EXPECT_EQ(log, (std::vector<std::string>{"meow-short", "meow-long", "meow-long"}));
}

TEST_F(TapPlayerTest, EachSoundLoadsOnceAndTakesTheVolumeOfTheMoment) {
    settings.set(SettingKey::tapVolume, 0.3);
    player().play(2);
    EXPECT_EQ(made.at("meow-short")->volume, 0.3);
    settings.set(SettingKey::tapVolume, 0.9);
    clock.advance(1);
    player().play(2);
    EXPECT_EQ(made.at("meow-short")->volume, 0.9);
    EXPECT_EQ(made.at("meow-short")->plays, 2);
    // Comparing the whole list shows both things at once: the path is put together from folder,
    // name and ".wav", and the second play used the sound already loaded.
    EXPECT_EQ(loads, std::vector<std::string>{"/sounds/meow-short.wav"});
    // With nothing stored the volume falls back to the setting's default, 0.65, and the loaded
    // sound takes it at its next start.
    settings.remove(SettingKey::tapVolume);
    clock.advance(1);
    player().play(2);
    EXPECT_EQ(made.at("meow-short")->volume, 0.65);
}

TEST_F(TapPlayerTest, AMissingOrBrokenSoundIsTriedAgainNextTime) {
    missing.insert("meow-long");
    player().play(3);
    EXPECT_EQ(player().loaded("meow-long"), nullptr);
    // distantPast is the value before any sound has started. A failed load leaves it there, so it
    // doesn't use up the gap for the next try.
    EXPECT_EQ(player().lastPlayed(), distantPast);
    missing.clear();
    clock.advance(1);
    player().play(3);
    ASSERT_NE(player().loaded("meow-long"), nullptr);
    // The first load gave null and was not remembered as a result, so the second play asked the
    // loader again.
    EXPECT_EQ(loads.size(), 2u);

    made.at("meow-long")->broken = true;  // its decoding failed meanwhile
    clock.advance(1);
    player().play(3);
    // A loaded sound that reports failed() is replaced instead of started again. Replaying the
    // broken one would leave 2 loads and raise its own count to 2.
    EXPECT_EQ(loads.size(), 3u);
    EXPECT_EQ(made.at("meow-long")->plays, 1);  // the new one
}

// The generated sounds beside the executables, through the real player.
const std::filesystem::path soundFolder = std::filesystem::path(PINDLE_BIN_DIR) / "resources/sounds";

// Runs the event loop until `done` holds or ten seconds have passed. Qt Multimedia reports its
// progress through events, so waiting without handling them would not see a status change. The
// last check gives the result, so a condition met in the final round still counts.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool hasOutput() { return !QMediaDevices::defaultAudioOutput().isNull(); }

TEST(RealSounds, TheFourSoundsLoadAndPlayThroughQtMultimedia) {
    test::ensureQtApp();
    if (!hasOutput()) GTEST_SKIP() << "no sound output to play through";
    test::TempDir home;
    Settings settings(home / "settings.json");
    FixedFocusStatus focus(FocusState::off);
    test::ManualClock clock;
    // No loader is passed here, so the player uses its own and opens real files.
    SoundTapPlayer player(SoundTapPlayer::standardFolder(PINDLE_BIN_DIR), settings, focus, clock);
    for (const auto& [glass, count, name] : std::vector<std::tuple<bool, int, std::string>>{
             {false, 2, "meow-short"}, {false, 3, "meow-long"}, {true, 2, "tap-2"}, {true, 3, "tap-3"}}) {
        settings.set(SettingKey::notifySound, glass ? "glass" : "meow");
        // The gap between sounds is measured on this clock, so the four can follow each other
        // without a real pause.
        clock.advance(1);
        player.play(count);
        const Sound* sound = player.loaded(name);
        ASSERT_NE(sound, nullptr) << name;
        // Waits for either outcome, so a failed load ends the wait at once and is reported by the
        // next check instead of by a timeout.
        EXPECT_TRUE(waitFor([sound] { return sound->ready() || sound->failed(); })) << name;
        EXPECT_FALSE(sound->failed()) << name;
        EXPECT_TRUE(sound->playing()) << name;
        EXPECT_EQ(player.lastPlayed(), clock.now());
    }
}

// Every sound file decodes through Qt Multimedia, output or not.
TEST(RealSounds, TheFilesDecodeThroughQtMultimedia) {
    test::ensureQtApp();
    // Besides the player's four names this covers the two caffeine sounds, which soundName doesn't
    // give.
    for (const char* name : {"meow-short", "meow-long", "tap-2", "tap-3", "caffeine-on", "caffeine-off"}) {
        QSoundEffect effect;
        effect.setSource(QUrl::fromLocalFile(QString::fromStdString((soundFolder / (std::string(name) + ".wav")).string())));
        // Qt Multimedia's sample cache must not be decoding when the process ends: its teardown
        // then waits on its own loader for good.
        EXPECT_TRUE(waitFor([&effect] { return effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error; }))
            << name;
        EXPECT_EQ(effect.status(), QSoundEffect::Ready) << name;
    }
}

TEST(RealSounds, OnlyWaveFilesLoad) {
    test::ensureQtApp();
    test::TempDir dir;
    test::writeFile(dir / "text.wav", "this is not audio at all");
    // The content decides, not the ending: text named .wav gives null at once, as a file that
    // doesn't exist does. Both checks come before the skip, so they run on machines without an
    // output too.
    EXPECT_EQ(loadEffectSound(dir / "text.wav"), nullptr);
    EXPECT_EQ(loadEffectSound(dir / "missing.wav"), nullptr);
    if (!hasOutput()) GTEST_SKIP() << "no sound output to load for";
    const std::unique_ptr<Sound> wave = loadEffectSound(soundFolder / "tap-2.wav");
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(waitFor([&wave] { return wave->ready() || wave->failed(); }));
    EXPECT_FALSE(wave->failed());
}

// Without a sound output (the sound server named here is not there) sounds make no line on
// standard error each: what Qt Multimedia says of the missing server comes once in the run.
TEST(RealSounds, WithoutAnOutputSoundsAfterSoundsSayAtMostOneLine) {
    // PulseAudio clients take their server from this variable, so it has to be set before this
    // test touches Qt's audio.
    const test::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/pindle-no-sound-server");
    test::ensureQtApp();
    test::TempDir home;
    Settings settings(home / "settings.json");
    FixedFocusStatus focus(FocusState::off);
    test::ManualClock clock;
    SoundTapPlayer player(SoundTapPlayer::standardFolder(PINDLE_BIN_DIR), settings, focus, clock);
    const std::string said = test::standardError([&] {
        // Three rounds of four sounds make twelve plays, so a line for each play, or even one for
        // each sound, would exceed the single line allowed.
        for (int round = 0; round < 3; ++round)
            for (const auto& [glass, count, name] : std::vector<std::tuple<bool, int, std::string>>{
                     {false, 2, "meow-short"}, {false, 3, "meow-long"}, {true, 2, "tap-2"}, {true, 3, "tap-3"}}) {
                settings.set(SettingKey::notifySound, glass ? "glass" : "meow");
                clock.advance(1);
                player.play(count);
                // What a sound made anyway says, it says once it has loaded.
                if (const Sound* sound = player.loaded(name)) {
                    EXPECT_TRUE(waitFor([sound] { return sound->ready() || sound->failed(); })) << name;
                }
            }
    });
    // Confirms the setup: with a working output the checks below would say nothing about the
    // silent case.
    EXPECT_FALSE(hasOutput());
    EXPECT_EQ(said.find("No audio device detected"), std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Without an output no sound is kept, not even as a failed one.
    for (const char* name : {"meow-short", "meow-long", "tap-2", "tap-3"}) EXPECT_EQ(player.loaded(name), nullptr) << name;
}

// Short, small, mono 16-bit PCM; the urgent ones longer or fuller than the ordinary ones.
TEST(RealSounds, TheFilesAreSmallMonoPCM) {
    struct Info {
        std::uint16_t format, channels, bits;
        std::uint32_t rate;
        double seconds;
    };
    const auto read = [](const std::string& name) {
        QFile file(QString::fromStdString((soundFolder / (name + ".wav")).string()));
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns an
        // Info.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = file.readAll();
        EXPECT_LT(bytes.size(), 200 * 1024) << name;
        Info info{};
        // WAV numbers are little-endian. The bytes go through unsigned char because a plain char
        // of 0x80 or more may be negative and would spoil the upper bits: 0x44 0xAC has to give
        // 0xAC44, 44100.
        const auto u16 = [&](int at) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
        // Widened to 32 bits before the shift; a 16-bit value would become a signed int, which a
        // high half of 0x8000 or more overflows.
        const auto u32 = [&](int at) { return static_cast<std::uint32_t>(u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16); };
        EXPECT_EQ(bytes.mid(0, 4), "RIFF");
        EXPECT_EQ(bytes.mid(12, 4), "fmt ");
        info.format = u16(20);
        info.channels = u16(22);
        info.rate = u32(24);
        info.bits = u16(34);
        // The offsets used here hold only when the 16-byte fmt chunk is followed directly by the
        // data. Another chunk between them would shift the length read at 40, and this check shows
        // it.
        EXPECT_EQ(bytes.mid(36, 4), "data");
        // Two bytes per sample of one channel, which the checks on channels and bits below
        // confirm. At a rate of 44100, 44100 bytes of data last 0.5 s.
        info.seconds = static_cast<double>(u32(40)) / (info.rate * 2.0);
        return info;
    };
    std::map<std::string, double> seconds;
    for (const char* name : {"tap-2", "tap-3", "meow-short", "meow-long"}) {
        const Info info = read(name);
        // Format 1 is uncompressed PCM in a WAV header.
        EXPECT_EQ(info.format, 1) << name;
        EXPECT_EQ(info.channels, 1) << name;
        EXPECT_EQ(info.bits, 16) << name;
        EXPECT_GT(info.seconds, 0.1) << name;
        EXPECT_LT(info.seconds, 1.5) << name;
        seconds[name] = info.seconds;
    }
    EXPECT_LT(seconds["tap-2"], seconds["tap-3"]);
    EXPECT_LT(seconds["meow-short"], seconds["meow-long"]);
}

}  // namespace
}  // namespace pindle
