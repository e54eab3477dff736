#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "store/Clock.h"

namespace pindle {

class TapPlayer;

// A director-side reaction the store asks for through TovDirector::play.
struct TovReaction {
    enum class Kind {
        keepAwake,  // flag: the switch turned on ("thumbsUp") or off ("sleep")
        wipe,       // flag: play "wipe" at once instead of after a short look down
    };
    Kind kind = Kind::keepAwake;
    bool flag = false;

    static TovReaction keepAwake(bool on) { return {Kind::keepAwake, on}; }
    static TovReaction wipe(bool atOnce) { return {Kind::wipe, atOnce}; }
    bool operator==(const TovReaction&) const = default;
};

// The mascot director as the session store uses it. It plays clips by priority (0 routine,
// 1 typing and reactions, 2 attention, 3 urgent attention, 4 gestures) and ignores a request
// whose priority is below the running clip's. Main thread only.
class TovDirector {
public:
    virtual ~TovDirector() = default;

    virtual TapPlayer* sounds() const = 0;
    virtual void setSounds(TapPlayer* player) = 0;

    // Mood word ("idle", "working", "waiting", "done"), panel open, user reading, a reply box
    // focused. Does nothing when all four are unchanged.
    virtual void update(std::string_view context, bool expanded, bool reading, bool focused) = 0;
    virtual void wake() = 0;
    // Runs `arrival` once at the attention clip's cue, unless a clip of higher priority plays
    // (then never).
    virtual void attention(const std::string& id, bool urgent, std::function<void()> arrival) = 0;
    virtual void gesture(std::string_view clip) = 0;
    virtual void typing(bool value) = 0;
    virtual void play(int priority, TovReaction reaction) = 0;

    virtual bool expanded() const = 0;
    virtual int priority() const = 0;
    virtual bool focused() const = 0;
    virtual void setFocused(bool value) = 0;
};

// Until the character packs and clips exist: a director whose clips take no time. It keeps
// what it is told, honours the priority rule, and reaches an attention's cue at the next turn
// of the event loop, so automatic openings work.
class PlainTovDirector final : public TovDirector {
public:
    explicit PlainTovDirector(Clock& clock) : clock_(clock) {}

    TapPlayer* sounds() const override { return sounds_; }
    void setSounds(TapPlayer* player) override { sounds_ = player; }
    void update(std::string_view context, bool expanded, bool reading, bool focused) override;
    void wake() override {}
    void attention(const std::string& id, bool urgent, std::function<void()> arrival) override;
    void gesture(std::string_view clip) override;
    void typing(bool value) override;
    void play(int priority, TovReaction reaction) override;
    bool expanded() const override { return expanded_; }
    int priority() const override { return priority_; }
    bool focused() const override { return focused_; }
    void setFocused(bool value) override { focused_ = value; }

    const std::string& context() const { return context_; }
    const std::string& attentionID() const { return attentionID_; }
    bool reading() const { return reading_; }

private:
    Clock& clock_;
    TapPlayer* sounds_ = nullptr;
    std::string context_ = "idle";
    bool expanded_ = false;
    bool reading_ = false;
    bool focused_ = false;
    // Clips end as soon as they start, so the running priority is back at 0 between calls.
    int priority_ = 0;
    std::string attentionID_;
};

}  // namespace pindle
