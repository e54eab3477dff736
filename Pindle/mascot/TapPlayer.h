#pragma once

namespace pindle {

// The notification-sound player: the store creates one and hands it to the mascot director,
// which plays through it at its clips' sound frames.
class TapPlayer {
public:
    virtual ~TapPlayer() = default;
    // Plays the sound for an attention count (2 ordinary, 3 urgent); below 2 plays nothing.
    virtual void play(int count) = 0;
};

// Until the app carries its sounds: a player with no sounds loaded, which stays silent.
class SilentTapPlayer final : public TapPlayer {
public:
    void play(int count) override;
};

}  // namespace pindle
