// The director's state, its priority rule and the reactions the store and the user trigger.
#include "mascot/MascotDirector.h"

#include <random>

#include "mascot/CharacterCache.h"
#include "sound/TapPlayer.h"
#include "platform/DesktopEffects.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

using Curve = Animation::Curve;

// The panel's default opening spring (response 0.4 s, damping 0.9) covers 70 % of its way in
// 69 steps of 1/480 s; the shell hands in the panel's own computation.
constexpr double openingSpringDelay = 69.0 / 480.0;

// play() drops only requests strictly below the running priority, so typing and pokes, both at 1,
// can replace each other. Gestures at 4 lie above 2 and 3, the levels update() cuts off when the
// context moves on.
constexpr int typingPriority = 1;
constexpr int pokePriority = 1;
constexpr int gesturePriority = 4;

constexpr double typingLinger = 0.6;
constexpr double pokeInterval = 1;
constexpr double bounceTime = 0.25;
constexpr double shakeStep = 0.035;

}  // namespace

MascotSurroundings standardMascotSurroundings() {
    MascotSurroundings surroundings;
    surroundings.frozenTime = [] { return std::optional<Date>(); };
    surroundings.openDelay = [](bool reduced) { return reduced ? 0.0 : openingSpringDelay; };
    // Captured by value below, so the effects object lives as long as a copy of the callback does.
    const std::shared_ptr<DesktopEffects> desktop = systemDesktopEffects();
    surroundings.reduceMotion = [desktop] { return desktop->reduceMotion(); };
    surroundings.randomBits = [] {
        static std::random_device device;
        // Both halves must be filled: with only the low 32 bits random, randomIn() would hardly
        // leave its lower end.
        return (static_cast<std::uint64_t>(device()) << 32) | device();
    };
    return surroundings;
}

MascotDirector::MascotDirector(CharacterCache& characters, Settings& settings, Clock& clock,
                               Surroundings surroundings, QObject* parent)
    : QObject(parent),
      characters_(characters),
      settings_(settings),
      clock_(clock),
      surroundings_(std::move(surroundings)),
      lastActivity_(clock.now()) {
    connect(&characters_, &CharacterCache::petPackChanged, this, &MascotDirector::reset);
    // Packs read after the director started: what it plays keeps going with the new timings.
    connect(&characters_, &CharacterCache::loaded, this, [this] {
        // Only dropped here; timing() builds it again from the current pack on its next use.
        timing_.reset();
        emit changed();
    });
}

MascotDirector::~MascotDirector() {
    // Pending timers hold a bare pointer to this object, so they must not fire after it is gone.
    for (Clock::TimerID timer : timers_) clock_.cancel(timer);
    task_.cancel();
    reminder_.cancel();
}

// --- Published values -------------------------------------------------------------------

Animation MascotDirector::animation(Curve curve, double duration, double from) const {
    return {curve, duration, 1, from, clock_.now()};
}

void MascotDirector::showFrame(std::string clip, int frame) {
    clip_ = std::move(clip);
    frame_ = frame;
    emit changed();
}

void MascotDirector::setX(double x, Curve curve, double duration) {
    // Must come before x_ changes, since the old value is the animation's start. A walk out from 0
    // to 105 records from = 0 and then stores 105. The start is the previous target, not wherever
    // a view has got to in an unfinished move.
    xAnimation_ = animation(curve, duration, x_);
    x_ = x;
    emit changed();
}

void MascotDirector::setMirrored(bool mirrored) {
    mirrored_ = mirrored;
    emit changed();
}

void MascotDirector::setPeek(double peek, Curve curve, double duration) {
    peekAnimation_ = animation(curve, duration, peek_);
    peek_ = peek;
    emit changed();
}

void MascotDirector::setBounce(bool bounce, bool animated) {
    // Views animate numbers, so the flag's old state is recorded as 1 or 0.
    bounceAnimation_ = animated ? Animation{Curve::spring, 0.25, 0.825, bounce_ ? 1.0 : 0.0, clock_.now()}
                                 : animation(Curve::none, 0, bounce_ ? 1 : 0);
    bounce_ = bounce;
    emit changed();
}

void MascotDirector::setPulse(bool pulse, bool animated) {
    pulseAnimation_ = animation(animated ? Curve::easeInOut : Curve::none, animated ? 0.12 : 0,
                                  pulse_ ? 1 : 0);
    pulse_ = pulse;
    emit changed();
}

void MascotDirector::setAttentionID(std::optional<std::string> id) {
    attentionID_ = std::move(id);
    emit changed();
}

void MascotDirector::setShow(std::optional<PetShow> show) {
    show_ = std::move(show);
    emit changed();
}

bool MascotDirector::isAnnouncing() const {
    return show_ && show_->kind.type == PetShow::Kind::Type::announce && !show_->hasEnd();
}

const PetTimings& MascotDirector::timing() {
    if (!timing_) timing_ = PetTimings(characters_.pack());
    return *timing_;
}

double MascotDirector::showNow() const {
    const std::optional<Date> frozen = surroundings_.frozenTime();
    return (frozen ? *frozen : clock_.now()).seconds;
}

bool MascotDirector::reduceMotion() const { return surroundings_.reduceMotion(); }

// Uniform on [low, high]: a whole number drawn uniformly from 0 … 2^53 (both ends possible),
// scaled onto the interval.
double MascotDirector::randomIn(double low, double high) const {
    constexpr std::uint64_t top = std::uint64_t{1} << 53;
    std::uint64_t drawn = 0;
    // The value 2^53 itself needs a 54th bit. Draws above it are thrown away, about half of them,
    // so the loop takes two rounds on average.
    do drawn = surroundings_.randomBits() >> 10;  // 54 bits
    while (drawn > top);
    return low + (high - low) * (static_cast<double>(drawn) / static_cast<double>(top));
}

std::string MascotDirector::randomElement(const std::vector<std::string>& list) const {
    // The list must not be empty, or the remainder below divides by zero. For 4 elements
    // UINT64_MAX % 4 is 3, so the limit is 2^64 - 4, a multiple of 4, and the remainders come out
    // evenly.
    const std::uint64_t count = list.size();
    // Rejects the last partial run of values, so every element is equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % count;
    std::uint64_t drawn = 0;
    do drawn = surroundings_.randomBits();
    while (drawn >= limit);
    return list[drawn % count];
}

// --- Tasks ------------------------------------------------------------------------------

void MascotDirector::start(Task& slot, Script script) {
    slot = Task(clock_, std::move(script));
    slot.start();
}

void MascotDirector::untracked(double seconds, std::function<void()> action) {
    // The callback needs its own timer's id, which is known only once after() has returned, so
    // both share a slot that is filled afterwards. The callback must therefore not run inside
    // after() itself.
    auto id = std::make_shared<Clock::TimerID>(0);
    *id = clock_.after(seconds, [this, id, action = std::move(action)] {
        timers_.erase(*id);
        action();
    });
    timers_.insert(*id);
}

void MascotDirector::play(int priority, bool keepShow, Script script) {
    // Equal priority passes. The old script is cancelled before the pose is put back to neutral,
    // so the new one starts from offset 0, unmirrored, with no peek or pulse.
    if (priority < priority_) return;
    task_.cancel();
    priority_ = priority;
    setX(0);
    setMirrored(false);
    setPeek(0);
    setPulse(false, false);
    start(task_, body(keepShow, std::move(script)));
}

Script MascotDirector::body(bool keepShow, Script script) {
    if (!keepShow) co_await finishShow();
    co_await script;
    // A cancelled script must stop here: going on would reset the priority that its replacement
    // has just set.
    co_await checkCancelled();
    priority_ = 0;
    // Needs priority 0, or it returns at once. It replaces the task this very coroutine runs in,
    // so nothing may follow it.
    startRoutine();
}

void MascotDirector::play(int priority, TovReaction reaction) {
    play(priority, false,
         reaction.kind == TovReaction::Kind::wipe ? wipe(reaction.flag) : caffeineReaction(reaction.flag));
}

void MascotDirector::startRoutine() {
    if (priority_ != 0) return;
    task_.cancel();
    start(task_, routineTask());
}

Script MascotDirector::routineTask() {
    co_await finishShow();
    co_await routine();
}

// Leaves the published values as they stand and starts no routine; startRoutine() or a new play()
// sets things moving again.
void MascotDirector::stop() {
    task_.cancel();
    reminder_.cancel();
    priority_ = 0;
}

// Unlike play(), this drops a running show at once instead of letting it finish, and rebuilds the
// timings for the pack now selected. The priority goes to 0 before startRoutine(), which does
// nothing otherwise.
void MascotDirector::reset() {
    task_.cancel();
    reminder_.cancel();
    setShow(std::nullopt);
    timing_ = PetTimings(characters_.pack());
    priority_ = 0;
    showFrame("idle", 0);
    setX(0);
    setMirrored(false);
    setPulse(false, false);
    startRoutine();
}

// --- What the store tells --------------------------------------------------------------

void MascotDirector::update(std::string_view context, bool expanded, bool reading, bool focused) {
    // Compared before the fields are overwritten below.
    const bool changedAny =
        context != context_ || expanded != expanded_ || reading != reading_ || focused != focused_;
    if (expanded != expanded_) {
        if (!expanded) {
            openedAt_.reset();
            // Closing the panel gives a staged show an end, unless it already has one. The end is
            // added to a copy and published through setShow(), so views are notified.
            if (show_ && show_->staged && !show_->hasEnd()) {
                PetShow ended = *show_;
                ended.addEnd(true, showNow());
                setShow(std::move(ended));
            }
        } else {
            openedAt_ = showNow();
        }
    }
    context_ = std::string(context);
    expanded_ = expanded;
    reading_ = reading;
    focused_ = focused;
    if (expanded_) stageShow();
    if (context_ != "done" && context_ != "waiting") {
        setAttentionID(std::nullopt);
        reminder_.cancel();
        // Scripts at 2 or 3 are cut off once the context is neither "done" nor "waiting"; those at
        // 1 and 4 play on.
        if (priority_ == 2 || priority_ == 3) {
            task_.cancel();
            priority_ = 0;
        }
    }
    // A repeated call with the same values leaves the routine alone, since a restart would draw
    // its waiting times for the next activity afresh.
    if (changedAny && priority_ == 0) startRoutine();
}

void MascotDirector::wake() {
    // Counts on every call, awake or not, because the routine measures its quiet time from here.
    lastActivity_ = clock_.now();
    if (clip_ != "sleep") return;
    task_.cancel();
    priority_ = 0;
    showFrame("idle", 0);
    if (!reduceMotion()) {
        setBounce(true, true);
        // Runs outside the task slot, so replacing the script cannot leave the bounce switched on.
        untracked(bounceTime, [this] { setBounce(false, false); });
    }
    startRoutine();
}

void MascotDirector::typing(bool active) {
    reminder_.cancel();
    // Typing counts as having seen the request: no reminder follows for it.
    if (attentionID_) reminders_.insert(*attentionID_);
    if (active) typedAt_ = clock_.now();
    task_.cancel();
    // With the priority at 0, play() accepts typing at 1 even when a gesture at 4 was running.
    priority_ = 0;
    play(typingPriority, false, typingBody(active));
}

Script MascotDirector::typingBody(bool active) {
    if (active) {
        // Plays at least once, then checks the time. If a pass took 0.5 s, the first check would
        // see 0.5 < 0.6 and repeat, and the second would see 1.0 and stop.
        do co_await playClip("typing", 1);
        while (clock_.now() - typedAt_ < typingLinger);
    }
    showFrame("lookDown", 1);
    co_await sleep(0.1);
}

void MascotDirector::gesture(std::string_view clip) {
    task_.cancel();
    priority_ = 0;
    setAttentionID(std::nullopt);
    reminder_.cancel();
    // The name is copied into a string because the script outlives this call and the caller's view
    // may not. Resetting the priority above lets a gesture replace whatever is running.
    play(gesturePriority, false, gestureBody(std::string(clip)));
}

Script MascotDirector::gestureBody(std::string clip) {
    const bool shrug = clip == "shrug";
    // A shrug asks for 5 frames per second and is followed by a pause of 0.6 s; a wave passes a
    // frame count of 3. Other clips leave both unset.
    co_await playClip(clip, 1, shrug ? std::optional<double>(5) : std::nullopt, 0,
                      clip == "wave" ? std::optional<int>(3) : std::nullopt);
    if (shrug) co_await sleep(0.6);
}

Script MascotDirector::wipe(bool all) {
    if (all) {
        co_await playClip("wipe", 2);
        co_await playClip("thumbsUp", 1);
        co_return;
    }
    showFrame("lookDown", 1);
    co_await sleep(0.15);
    co_await playClip("wipe", 1);
}

Script MascotDirector::caffeineReaction(bool on) {
    if (!on) {
        co_await playClip("sleep", 1, std::nullopt, 0, 3);
        co_await sleep(0.5);
        co_return;
    }
    co_await playClip("thumbsUp", 1);
    if (!reduceMotion()) {
        // A little shake of joy before the celebration.
        setX(3);
        // The offset goes to 3, then alternates from -3 to 3 and ends on -3 after nine steps. With
        // the last pause that makes ten waits of 0.035 s, 0.35 s in all, before it returns to 0.
        for (int i = 0; i < 9; ++i) {
            co_await sleep(shakeStep);
            setX(i % 2 == 0 ? -3 : 3);
        }
        co_await sleep(shakeStep);
        setX(0);
    }
    co_await playClip("celebrate", 1);
}

void MascotDirector::poke() {
    if (!expanded_ || priority_ > 1) return;
    const Date now = clock_.now();
    // Only an accepted poke moves lastPoke_. With clicks at 0, 0.6 and 1.1 s the second is ignored
    // and does not extend the wait, so the third plays.
    if (now - lastPoke_ < pokeInterval) return;
    lastPoke_ = now;
    play(pokePriority, false, pokeBody());
}

Script MascotDirector::pokeBody() {
    const std::vector<std::string> choices = {"wave", "thumbsUp", "celebrate", "thinking"};
    const std::string pick = randomElement(choices);
    co_await playClip(pick, 1);
}

}  // namespace pindle
