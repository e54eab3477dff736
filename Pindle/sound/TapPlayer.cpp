/*
 * Picks and plays the notification sound for an attention count. A request passes the sound
 * switch, the Focus state and the minimum gap before its name is looked up; the sound then comes
 * from the player's map or, on first use, from the loader. The default loader checks the file
 * header and the audio output before it builds a Qt sound effect. Entries stay in the map for
 * later requests until one reports a failure.
 */
#include "sound/TapPlayer.h"

#include <algorithm>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "platform/FocusStatus.h"
#include "settings/Settings.h"
#include "platform/Clock.h"

namespace pindle {

namespace {

// A RIFF file of WAVE audio, judged by its first twelve bytes.
bool looksLikeWave(const QByteArray& head) {
    // Bytes 4 to 7 hold the RIFF chunk size, which differs between files, so they are not
    // compared.
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

class EffectSound final : public Sound {
public:
    // Decoding can go on after the constructor returns, so a bad file may show only later, through
    // failed().
    explicit EffectSound(const QUrl& source) { effect_.setSource(source); }
    void setVolume(double volume) override { effect_.setVolume(static_cast<float>(volume)); }
    void play() override { effect_.play(); }
    bool playing() const override { return effect_.isPlaying(); }
    bool ready() const override { return effect_.status() == QSoundEffect::Ready; }
    bool failed() const override { return effect_.status() == QSoundEffect::Error; }

private:
    QSoundEffect effect_;
};

}  // namespace

std::optional<std::string> TapPlayer::soundName(int count, bool glass) {
    if (count < 2) return std::nullopt;
    if (glass) return count == 2 ? "tap-2" : "tap-3";
    return count == 2 ? "meow-short" : "meow-long";
}

bool soundOutputReachable() {
    // Qt Multimedia's list of outputs warns about a missing sound server once per process.
    return !QMediaDevices::defaultAudioOutput().isNull();
}

std::unique_ptr<Sound> loadEffectSound(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly) || !looksLikeWave(in.read(12))) return nullptr;
    // Qt Multimedia warns on standard error for every sound made without an output.
    if (!soundOutputReachable()) return nullptr;
    // QSoundEffect decodes the whole file into memory before it plays.
    return std::make_unique<EffectSound>(QUrl::fromLocalFile(in.fileName()));
}

SoundTapPlayer::SoundTapPlayer(std::filesystem::path folder, Settings& settings,
                               FocusStatus& focus, Clock& clock, SoundLoader load)
    : folder_(std::move(folder)),
      settings_(settings),
      focus_(focus),
      clock_(clock),
      load_(std::move(load)),
      lastPlayed_(distantPast) {}

SoundTapPlayer::~SoundTapPlayer() = default;

std::filesystem::path SoundTapPlayer::standardFolder(const std::filesystem::path& executableFolder) {
    return executableFolder / "resources" / "sounds";
}

bool SoundTapPlayer::usesGlass() const {
    return settings_.text(SettingKey::notifySound) == QStringLiteral("glass");
}

void SoundTapPlayer::play(int count) {
    if (!settings_.flag(SettingKey::tapEnabled)) return;
    // Tested against off, so any other state silences the sound.
    if (focus_.state() != FocusState::off) return;
    const Date now = clock_.now();
    // With a sound at 10.00 s, a request at 10.10 is dropped and one at 10.20 passes.
    if (now - lastPlayed_ < minimumGap) return;
    const std::optional<std::string> name = soundName(count, usesGlass());
    if (!name) return;
    auto it = sounds_.find(*name);
    if (it != sounds_.end() && it->second->failed()) {
        sounds_.erase(it);
        it = sounds_.end();
    }
    if (it == sounds_.end()) {
        std::unique_ptr<Sound> sound = load_(folder_ / (*name + ".wav"));
        // Leaves both the map and lastPlayed_ untouched, so the next request may try the load
        // again at once.
        if (!sound) return;
        it = sounds_.emplace(*name, std::move(sound)).first;
    }
    // Set at every play, so a kept sound follows a volume changed since it was loaded.
    it->second->setVolume(settings_.real(SettingKey::tapVolume));
    it->second->play();
    lastPlayed_ = now;
}

const Sound* SoundTapPlayer::loaded(const std::string& name) const {
    const auto it = sounds_.find(name);
    return it == sounds_.end() ? nullptr : it->second.get();
}

}  // namespace pindle
