#pragma once
#include <cstdint>
#include <functional>

namespace pindle {

// The keep-awake switch as the session store uses it. The store owns one; it starts off,
// holding no power assertion and no change callback.
class Caffeine {
public:
    using Changed = std::function<void(bool on)>;

    virtual ~Caffeine() = default;
    virtual bool on() const = 0;
    // Turns keep-awake on or off.
    virtual void set(bool on) = 0;
    // The id of the held keep-awake assertion, 0 when none.
    virtual std::uint32_t assertion() const = 0;
    // Runs on the main thread with the new value after each change of the switch.
    virtual void setChanged(Changed changed) = 0;
    // The keep-awake sound for the new value, when sounds are on and no Focus mode is active.
    virtual void playToggleSound(bool on) = 0;
};

// Until the keep-awake switch exists: a switch that stays off and has no sounds to play.
class PlainCaffeine final : public Caffeine {
public:
    bool on() const override { return false; }
    void set(bool) override {}
    std::uint32_t assertion() const override { return 0; }
    void setChanged(Changed changed) override { changed_ = std::move(changed); }
    void playToggleSound(bool on) override;
    const Changed& changed() const { return changed_; }

private:
    Changed changed_;
};

}  // namespace pindle
