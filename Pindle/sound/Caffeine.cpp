/*
 * Keeps the computer awake while a switch is on, by holding an inhibitor's assertion, and plays a
 * short sound for a toggle. The sound is a separate call that set does not make. Started sounds
 * stay in a list until a later toggle finds them finished.
 */
#include "sound/Caffeine.h"

#include <algorithm>

#include <QCoreApplication>

#include "platform/FocusStatus.h"
#include "platform/SleepInhibitor.h"
#include "settings/Settings.h"

namespace pindle {

DesktopCaffeine::DesktopCaffeine(std::unique_ptr<SleepInhibitor> inhibitor, Settings& settings,
                                 FocusStatus& focus, std::filesystem::path soundFolder,
                                 SoundLoader load)
    : inhibitor_(std::move(inhibitor)),
      settings_(settings),
      focus_(focus),
      soundFolder_(std::move(soundFolder)),
      load_(std::move(load)) {}

DesktopCaffeine::~DesktopCaffeine() {
    if (on_) inhibitor_->release(assertion_);
}

void DesktopCaffeine::set(bool on) {
    if (on == on_) return;
    if (!on) {
        inhibitor_->release(assertion_);
        assertion_ = 0;
    } else {
        // Refused: the switch stays off, and nobody hears of it.
        const std::optional<std::uint32_t> id =
            inhibitor_->inhibit(QCoreApplication::applicationName(), QString::fromUtf8(reason));
        if (!id) return;
        assertion_ = *id;
    }
    // Reached only after a release or a granted request, so while on_ is true, assertion_ is the
    // one to release.
    on_ = on;
    if (changed_) changed_(on_);
}

bool DesktopCaffeine::available() const { return inhibitor_->available(); }

void DesktopCaffeine::playToggleSound(bool on) {
    if (!settings_.flag(SettingKey::tapEnabled)) return;
    // Only when Do Not Disturb is known to be off.
    if (focus_.state() != FocusState::off) return;
    // A sound still loading or playing must stay, as erasing it destroys it; failed and finished
    // ones go.
    std::erase_if(sounds_, [](const std::unique_ptr<Sound>& sound) {
        return sound->failed() || (sound->ready() && !sound->playing());
    });
    std::unique_ptr<Sound> sound =
        load_(soundFolder_ / (on ? "caffeine-on.wav" : "caffeine-off.wav"));
    if (!sound) return;
    sound->setVolume(settings_.real(SettingKey::tapVolume));
    sound->play();
    sounds_.push_back(std::move(sound));
}

}  // namespace pindle
