#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "RivirOzid/Date.h"

namespace pindle {

class Clock;
class FocusStatus;
class Settings;

// The notification-sound player: the store creates one and hands it to the mascot director,
// which plays through it at its shows' and clips' sound frames.
class TapPlayer {
public:
    virtual ~TapPlayer() = default;
    // Plays the sound for an attention count (2 ordinary, 3 urgent); below 2 plays nothing.
    virtual void play(int count) = 0;

    // "tap-2"/"tap-3" for the glass sounds, "meow-short"/"meow-long" otherwise; nothing below 2.
    static std::optional<std::string> soundName(int count, bool glass);
};

// One loaded sound.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void setVolume(double volume) = 0;
    virtual void play() = 0;
    virtual bool playing() const = 0;
    // Decoded and ready to start at once.
    virtual bool ready() const = 0;
    // Decoding failed after loading began; the player drops it and loads it again next time.
    virtual bool failed() const = 0;
};

// Loads a whole sound file; null when it is missing or not a WAV file.
using SoundLoader = std::function<std::unique_ptr<Sound>(const std::filesystem::path&)>;
// The desktop has a sound output to play through now (a sound server or device answers).
bool soundOutputReachable();
// Through Qt Multimedia; also null while the desktop has no sound output to play it through
// (asked again at each load, so an output that comes later is used).
std::unique_ptr<Sound> loadEffectSound(const std::filesystem::path& file);

// The app's player: honours the sound switch and volume of the settings, stays silent while
// the desktop's Do Not Disturb is on or cannot be read, and never starts two sounds within
// 0.18 s (a request that comes sooner is dropped). Sounds are `<name>.wav` in `folder`, each
// loaded on first use. Main thread only.
class SoundTapPlayer final : public TapPlayer {
public:
    static constexpr double minimumGap = 0.18;

    SoundTapPlayer(std::filesystem::path folder, Settings& settings, FocusStatus& focus,
                   Clock& clock, SoundLoader load = loadEffectSound);
    ~SoundTapPlayer() override;

    // resources/sounds beside the executable.
    static std::filesystem::path standardFolder(const std::filesystem::path& executableFolder);

    void play(int count) override;
    bool usesGlass() const;

    Date lastPlayed() const { return lastPlayed_; }
    const Sound* loaded(const std::string& name) const;

private:
    std::filesystem::path folder_;
    Settings& settings_;
    FocusStatus& focus_;
    Clock& clock_;
    SoundLoader load_;
    std::map<std::string, std::unique_ptr<Sound>> sounds_;
    Date lastPlayed_;
};

}  // namespace pindle
