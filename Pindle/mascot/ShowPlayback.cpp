// Moving the frames: a show is staged when the panel opens and played by asking for its pose
// at the panel's time; a single clip is played frame by frame at its rate.
#include <algorithm>
#include <exception>
#include <set>

#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"

namespace pindle {

namespace {

// A show's pose is looked at again near its next change, but never sooner than this and never
// later than the longer one.
constexpr double shortestPoll = 0.005;
constexpr double longestPoll = 0.05;
constexpr double defaultRate = 8;

// The frame of a clip pass on which its sound plays, if it has one.
std::optional<int> soundFrame(const std::string& clip, int count) {
    if (clip == "knock") return count > 2 ? 2 : count - 1;
    if (clip == "announce" || clip == "ask") return 0;
    return std::nullopt;
}

bool lightsPulse(const std::string& clip, int frame) { return clip == "pointDown" && frame == 2; }

}  // namespace

void MascotDirector::stageShow() {
    if (!show_ || show_->staged || show_->hasEnd() || !openedAt_) return;
    const double delay = surroundings_.openDelay(reduceMotion());
    PetShow staged = *show_;
    staged.staged = openedAt_;
    staged.begin = std::max(showNow(), *openedAt_ + delay);
    setShow(std::move(staged));
}

std::optional<PetShow::Pose> MascotDirector::applyPose() {
    if (!show_) return std::nullopt;
    std::optional<PetShow::Pose> pose;
    try {
        pose = show_->pose(showNow(), timing());
    } catch (const std::exception&) {
        // Runs from a timer: a show that cannot be worked out (out of memory) ends here
        // instead of ending the app.
        return std::nullopt;
    }
    if (!pose) return std::nullopt;
    if (pose->clip != clip_ || pose->frame != frame_) showFrame(pose->clip, pose->frame);
    const bool lit = lightsPulse(pose->clip, pose->frame);
    if (lit != pulse_) setPulse(lit, true);
    return pose;
}

Script MascotDirector::runShow(int sound) {
    std::set<int> played;
    while (show_) {
        co_await checkCancelled();
        const std::optional<PetShow::Pose> pose = applyPose();
        if (!pose) break;
        // Each segment sounds at most once per run, however long its sound frame shows.
        if (pose->sound && sound > 0 && played.insert(pose->segment).second && sounds_)
            sounds_->play(sound);
        co_await sleep(std::clamp(pose->next - showNow(), shortestPoll, longestPoll));
    }
    setShow(std::nullopt);
    setPulse(false, false);
    showFrame("idle", 0);
}

Script MascotDirector::finishShow() {
    if (!show_) co_return;
    if (!show_->staged) {
        // Never seen: dropped without playing anything.
        setShow(std::nullopt);
        co_return;
    }
    if (!show_->hasEnd()) {
        PetShow ending = *show_;
        ending.addEnd(false, showNow());
        setShow(std::move(ending));
    }
    co_await runShow(0);
}

Script MascotDirector::playClip(std::string clip, int times, std::optional<double> fps, int sound,
                                std::optional<int> frames, std::optional<Date> until) {
    co_await checkCancelled();
    showFrame(clip, 0);
    const CharacterPack* pack = characters_.pack();
    const CharacterPack::Clip* info = pack ? pack->find(clip) : nullptr;
    const int n = info ? static_cast<int>(info->frames) : 1;
    const int count = frames ? std::clamp(*frames, 0, n) : n;
    const double rate = fps ? *fps : info ? info->fps : defaultRate;
    const std::optional<int> soundAt = soundFrame(clip, count);
    const std::vector<double>* rhythm = clip == "knock" ? knockRhythm(count, rate) : nullptr;
    for (int pass = 0; pass < times; ++pass) {
        for (int i = 0; i < count; ++i) {
            co_await checkCancelled();
            const Date now = clock_.now();
            if (until && now >= *until) {
                setPulse(false, false);
                co_return;
            }
            showFrame(clip, i);
            if (clip == "pointDown") setPulse(lightsPulse(clip, i), true);
            if (sound > 0 && soundAt == i && sounds_) sounds_->play(sound);
            double duration = rhythm ? (*rhythm)[static_cast<std::size_t>(i)] : 1 / rate;
            if (until) duration = std::max(0.0, std::min(duration, *until - now));
            co_await sleep(duration);
        }
    }
    setPulse(false, false);
}

}  // namespace pindle
