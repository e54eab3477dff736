#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace pindle {

// A director-side reaction the store asks for through TovDirector::play.
struct TovReaction {
    enum class Kind {
        keepAwake,  // flag: the switch turned on ("thumbsUp") or off ("sleep")
        wipe,       // flag: every finished card was cleared, not just one
    };
    Kind kind = Kind::keepAwake;
    bool flag = false;

    static TovReaction keepAwake(bool on) { return {Kind::keepAwake, on}; }
    static TovReaction wipe(bool all) { return {Kind::wipe, all}; }
    bool operator==(const TovReaction&) const = default;
};

// The mascot as the session store drives it: declared here, below the mascot, so that the
// store needs nothing of the mascot's own (MascotDirector is the app's; tests of the store use
// a fake). It plays its reactions by priority (0 idle routine, 1 typing, wipes and
// pokes, 2 attention, 3 urgent attention, 4 gestures and the keep-awake reaction) and drops a
// request whose priority is below the running one's. Main thread only.
class TovDirector {
public:
    virtual ~TovDirector() = default;

    // Mood word ("idle", "working", "waiting", "done"), panel open, user reading, a reply box
    // focused.
    virtual void update(std::string_view context, bool expanded, bool reading, bool focused) = 0;
    // Agent activity: stamps the time and wakes a sleeping mascot.
    virtual void wake() = 0;
    // Calls for the user's attention on card `id`. `arrival` runs at most once, shortly after
    // the mascot starts, and only while this card still has the mascot's attention.
    virtual void attention(const std::string& id, bool urgent, std::function<void()> arrival) = 0;
    virtual void gesture(std::string_view clip) = 0;
    virtual void typing(bool value) = 0;
    virtual void play(int priority, TovReaction reaction) = 0;

    virtual bool expanded() const = 0;
    virtual int priority() const = 0;
    virtual bool focused() const = 0;
    virtual void setFocused(bool value) = 0;
};

}  // namespace pindle
