// Calling the user when an agent asks for a permission or an answer: the mascot peeks out of
// the closed notch, announces the request once the panel has opened (with the sound at its
// cue), has the caller's arrival action run shortly after, and reminds once if nobody reacts.
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"

namespace pindle {

namespace {

constexpr double arrivalDelay = 0.4;
// A show must be staged (the panel opened) within this long, else only the sound is heard.
constexpr double stagingTimeout = 1.6;
constexpr double stagingPoll = 0.02;
constexpr double reminderDelay = 15;
constexpr double peekSettle = 0.25;
constexpr int reminderPriority = 2;

}  // namespace

void MascotDirector::attention(const std::string& id, bool urgent, std::function<void()> arrival) {
    wake();
    const int priority = urgent ? 3 : 2;
    if (priority < priority_) {
        // A gesture outranks the call and keeps its clip, but what it answered is done: the new
        // card must not wait unseen behind it, so the arrival runs as it would at the cue. Behind
        // another call the arrival is left out: that call opens the panel on its own card.
        if (!attentionID_ && arrival) untracked(arrivalDelay, std::move(arrival));
        return;
    }
    setAttentionID(id);
    const CharacterPack* pack = characters_.pack();
    const std::string clip = urgent && pack && pack->hasClip("ask") ? "ask" : "announce";
    const bool announces = pack && pack->hasClip(clip);
    // A second call while the same announcement is on screen joins it instead of restarting it.
    const bool keepShow = announces && isAnnouncing() && show_->staged && show_->prefix == clip;
    play(priority, keepShow,
         attentionBody(id, priority, announces ? clip : std::string(), keepShow, std::move(arrival)));
    reminder_.cancel();
    if (urgent || reminders_.contains(id)) return;
    start(reminder_, reminderTask(id));
}

// `clip` is the announcement's prefix, or empty for the knock-and-point show of a pack that
// has no announcement.
Script MascotDirector::attentionBody(std::string id, int priority, std::string clip, bool keepShow,
                                     std::function<void()> arrival) {
    if (!expanded_ && !reduceMotion()) {
        setPeek(peekDepth);
        setPeek(0, Animation::Curve::easeOut, peekSettle);
    }
    untracked(arrivalDelay, [this, id, arrival = std::move(arrival)] {
        if (attentionID_ == id && arrival) arrival();
    });
    if (keepShow) {
        if (sounds_) sounds_->play(priority);
        co_await runShow(0);
        co_return;
    }
    PetShow show;
    show.kind = clip.empty() ? PetShow::Kind::routine(priority == 3) : PetShow::Kind::announce();
    show.prefix = clip;
    setShow(std::move(show));
    stageShow();
    const Date deadline = clock_.now() + stagingTimeout;
    while (show_ && !show_->staged) {
        if (clock_.now() >= deadline) {
            setShow(std::nullopt);
            if (sounds_) sounds_->play(priority);
            co_return;
        }
        co_await sleep(stagingPoll);
    }
    co_await runShow(priority);
}

Script MascotDirector::reminderTask(std::string id) {
    co_await sleep(reminderDelay);
    co_await checkCancelled();
    if (attentionID_ != id || focused_) co_return;
    // Typing within the last 15 s (exactly 15 s included) means the user is on it.
    if (!(clock_.now() - typedAt_ > reminderDelay)) co_return;
    if (!reminders_.insert(id).second) co_return;
    play(reminderPriority, true, reminderBody());
}

Script MascotDirector::reminderBody() {
    if (isAnnouncing() && show_->staged) {
        // The announcement on screen plays its calling part once more, silently.
        PetShow replay = *show_;
        replay.addMark(showNow());
        setShow(std::move(replay));
        co_await runShow(0);
        co_return;
    }
    co_await finishShow();
    co_await playClip("lookDown", 1);
    co_await playClip("pointDown", 2);
}

}  // namespace pindle
