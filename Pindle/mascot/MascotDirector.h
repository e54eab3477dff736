#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "RivirOzid/Date.h"
#include "mascot/MascotSurroundings.h"
#include "mascot/PetShow.h"
#include "mascot/Script.h"
#include "platform/Clock.h"
#include "store/TovDirector.h"

namespace pindle {

class TapPlayer;

class CharacterCache;
class Settings;

// How a view should move a published value to its new one. The director changes values at
// once; the view animates from `from` over `duration` seconds starting at `start`.
struct Animation {
    enum class Curve { none, linear, easeOut, easeInOut, spring };
    Curve curve = Curve::none;
    double duration = 0;  // a spring's response
    double damping = 1;   // a spring's damping fraction
    double from = 0;
    Date start;
    bool operator==(const Animation&) const = default;
};

// The mascot director: the single owner of what the mascot shows (clip, frame, walk offset,
// mirroring, peek, bounce and the reply-card pulse). Every movement is a cancellable script in
// its one task slot: a request of lower priority than the running one is dropped, an equal or
// higher one replaces it, and a script that finishes by itself hands back to the idle routine.
// Shows (PetShow) and single clips of the selected pack move the frames. "Now" for shows is
// the panel's animation time; everything else, sleeps included, uses the app's clock.
class MascotDirector final : public QObject, public TovDirector {
    Q_OBJECT

public:
    using Surroundings = MascotSurroundings;

    // Walks and peeks, in points.
    static constexpr double defaultTravel = 105;
    static constexpr double peekDepth = 18;

    MascotDirector(CharacterCache& characters, Settings& settings, Clock& clock,
                   Surroundings surroundings = standardMascotSurroundings(), QObject* parent = nullptr);
    ~MascotDirector() override;

    // The store's side.
    TapPlayer* sounds() const { return sounds_; }
    void setSounds(TapPlayer* player) { sounds_ = player; }
    void update(std::string_view context, bool expanded, bool reading, bool focused) override;
    void wake() override;
    void attention(const std::string& id, bool urgent, std::function<void()> arrival) override;
    void gesture(std::string_view clip) override;
    void typing(bool active) override;
    void play(int priority, TovReaction reaction) override;
    bool expanded() const override { return expanded_; }
    int priority() const override { return priority_; }
    bool focused() const override { return focused_; }
    void setFocused(bool value) override { focused_ = value; }

    // Onboarding's and the view's side.
    void reset();
    void startRoutine();
    // Cancels the running script and the pending reminder and drops to priority 0.
    void stop();
    // Cancels the pending reminder alone.
    void cancelReminder() { reminder_.cancel(); }
    void play(int priority, bool keepShow, Script body);
    // A click on the mascot while the panel is open.
    void poke();
    void setTravel(double points) { travel_ = points; }

    // Bodies the store plays: after one card or all finished cards were cleared, and when the
    // keep-awake switch turned on or off.
    Script wipe(bool all);
    Script caffeineReaction(bool on);

    // Show and clip playback.
    void stageShow();
    std::optional<PetShow::Pose> applyPose();
    Script runShow(int sound);
    Script finishShow();
    Script playClip(std::string clip, int times, std::optional<double> fps = std::nullopt,
                    int sound = 0, std::optional<int> frames = std::nullopt,
                    std::optional<Date> until = std::nullopt);

    // Published state.
    const std::string& clip() const { return clip_; }
    int frame() const { return frame_; }
    double x() const { return x_; }
    const Animation& xAnimation() const { return xAnimation_; }
    bool mirrored() const { return mirrored_; }
    double peek() const { return peek_; }
    const Animation& peekAnimation() const { return peekAnimation_; }
    bool bounce() const { return bounce_; }
    const Animation& bounceAnimation() const { return bounceAnimation_; }
    bool pulse() const { return pulse_; }
    const Animation& pulseAnimation() const { return pulseAnimation_; }
    const std::optional<std::string>& attentionID() const { return attentionID_; }
    const std::optional<PetShow>& show() const { return show_; }
    bool isAnnouncing() const;

    // Internal state, read by tests and the views.
    double travel() const { return travel_; }
    const std::string& context() const { return context_; }
    bool reading() const { return reading_; }
    Date lastActivity() const { return lastActivity_; }
    Date typedAt() const { return typedAt_; }
    const std::set<std::string>& reminders() const { return reminders_; }
    bool reminderPending() const { return reminder_.running(); }
    bool taskRunning() const { return task_.running(); }
    std::optional<double> openedAt() const { return openedAt_; }
    const PetTimings& timing();
    // The panel's animation time in seconds since the reference date.
    double showNow() const;
    // The idle routine's next random activity (never `last` unless nothing else is left) and
    // the pause after one, by the "activity" setting.
    std::string pickActivity(const std::string& last) const;
    double activityDelay() const;

signals:
    // Some published value was assigned.
    void changed();

private:
    // Published setters: each assignment notifies. A clip and its frame change together, so
    // nobody sees a new clip with the old one's frame.
    void showFrame(std::string clip, int frame);
    void setX(double x, Animation::Curve curve = Animation::Curve::none, double duration = 0);
    void setMirrored(bool mirrored);
    void setPeek(double peek, Animation::Curve curve = Animation::Curve::none, double duration = 0);
    void setBounce(bool bounce, bool animated);
    void setPulse(bool pulse, bool animated);
    void setAttentionID(std::optional<std::string> id);
    void setShow(std::optional<PetShow> show);
    Animation animation(Animation::Curve curve, double duration, double from) const;

    void start(Task& slot, Script script);
    // Runs `action` after `seconds` unless the director is gone by then; never cancelled.
    void untracked(double seconds, std::function<void()> action);
    bool reduceMotion() const;
    double randomIn(double low, double high) const;
    std::string randomElement(const std::vector<std::string>& list) const;

    Script body(bool keepShow, Script script);
    Script routineTask();
    Script typingBody(bool active);
    Script gestureBody(std::string clip);
    Script pokeBody();
    Script attentionBody(std::string id, int priority, std::string clip, bool keepShow,
                         std::function<void()> arrival);
    Script reminderTask(std::string id);
    Script reminderBody();

    // The idle routine (runs at priority 0 until cancelled).
    Script routine();
    Script randomActivity(std::string pick);

    CharacterCache& characters_;
    Settings& settings_;
    Clock& clock_;
    Surroundings surroundings_;

    std::string clip_ = "idle";
    int frame_ = 0;
    double x_ = 0;
    Animation xAnimation_;
    bool mirrored_ = false;
    double peek_ = 0;
    Animation peekAnimation_;
    double travel_ = defaultTravel;
    bool bounce_ = false;
    Animation bounceAnimation_;
    bool pulse_ = false;
    Animation pulseAnimation_;
    std::optional<std::string> attentionID_;
    int priority_ = 0;
    Task task_;
    std::string context_ = "idle";
    bool expanded_ = false;
    Date lastActivity_;
    Date lastPoke_ = distantPast;
    bool reading_ = false;
    bool focused_ = false;
    Date typedAt_ = distantPast;
    Task reminder_;
    std::set<std::string> reminders_;
    TapPlayer* sounds_ = nullptr;
    std::optional<PetShow> show_;
    std::optional<double> openedAt_;
    std::optional<PetTimings> timing_;
    std::set<Clock::TimerID> timers_;
};

}  // namespace pindle
