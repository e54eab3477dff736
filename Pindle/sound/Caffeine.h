#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "sound/TapPlayer.h"
#include <QObject>

namespace pindle {

class FocusStatus;
class Settings;
class SleepInhibitor;

// The keep-awake switch as the app uses it. The app's composition root owns one; it starts off,
// holding no inhibition and no change callback.
class Caffeine {
public:
    using Changed = std::function<void(bool on)>;

    virtual ~Caffeine() = default;
    virtual bool on() const = 0;
    // Turns keep-awake on or off.
    virtual void set(bool on) = 0;
    // The id of the held inhibition, 0 when none.
    virtual std::uint32_t assertion() const = 0;
    // Runs on the main thread with the new value after each change of the switch.
    virtual void setChanged(Changed changed) = 0;
    // The keep-awake sound for the new value, when sounds are on and no Focus mode is active.
    virtual void playToggleSound(bool on) = 0;
    // Whether this desktop can keep the computer awake at all; the views say so when not.
    virtual bool available() const { return true; }
};

// Tells the views that draw the switch of each change, after the mascot has reacted to it.
class KeepAwakeNews : public QObject {
    Q_OBJECT

signals:
    void changed(bool on);
};

// The app's switch: an inhibition of the desktop's screen saver and sleep while on, its sound
// from "caffeine-on.wav" / "caffeine-off.wav" in `soundFolder`. Main thread only.
class DesktopCaffeine final : public Caffeine {
public:
    // What the app tells the desktop it inhibits for.
    static constexpr const char* reason = "Pindle kafein kipi";

    DesktopCaffeine(std::unique_ptr<SleepInhibitor> inhibitor, Settings& settings,
                    FocusStatus& focus, std::filesystem::path soundFolder,
                    SoundLoader load = loadEffectSound);
    // Lets a held inhibition go.
    ~DesktopCaffeine() override;

    bool on() const override { return on_; }
    void set(bool on) override;
    std::uint32_t assertion() const override { return assertion_; }
    void setChanged(Changed changed) override { changed_ = std::move(changed); }
    void playToggleSound(bool on) override;
    bool available() const override;

private:
    std::unique_ptr<SleepInhibitor> inhibitor_;
    Settings& settings_;
    FocusStatus& focus_;
    std::filesystem::path soundFolder_;
    SoundLoader load_;
    bool on_ = false;
    std::uint32_t assertion_ = 0;
    Changed changed_;
    // Sounds still loading or playing; a new one is made for every change.
    std::vector<std::unique_ptr<Sound>> sounds_;
};

}  // namespace pindle
