// The mascot's mood, the notice line's reading time and the store's short-lived cues.
#include "store/MoodBoard.h"

#include <algorithm>

namespace pindle {

std::string MoodBoard::mood(const std::vector<Session>& cards, int working) {
    if (cards.empty()) return working > 0 ? "working" : "idle";
    // One waiting card outranks the others wherever it stands in the list, and any card at all
    // outranks working sessions.
    for (const Session& card : cards)
        if (card.state == SessionState::waiting) return "waiting";
    return "done";
}

void MoodBoard::setNotice(std::string value) {
    notice_ = std::move(value);
    noticeRead_ = 0;
    noticeTick_.reset();
    emit noticeChanged();
}

bool MoodBoard::readNotice(Date now, bool watched) {
    if (notice_.empty() || !watched) {
        // Reading time adds up over several visits.
        noticeTick_.reset();
        return false;
    }
    if (noticeTick_) {
        const double step = now - *noticeTick_;
        // The cap keeps a long gap between calls from counting as reading: watched calls at 0, 1
        // and 5 seconds add 0, 1 and 2, which makes 3. A clock that steps back adds nothing.
        noticeRead_ += step < 0 ? 0 : std::min(step, noticeStepCap);
    }
    noticeTick_ = now;
    if (noticeRead_ < noticeReadTime) return false;
    // Clearing through the setter also resets the reading time and announces the change, so the
    // next notice starts from zero.
    setNotice({});
    return true;
}

void MoodBoard::setFault(std::string value) {
    fault_ = std::move(value);
    emit faultChanged();
}

void MoodBoard::setSaveFault(std::string value) {
    saveFault_ = std::move(value);
    emit saveFaultChanged();
}

void MoodBoard::setCompletion(std::int64_t value) {
    completion_ = value;
    emit completionChanged(value);
}

void MoodBoard::setSparkle(bool value) {
    sparkle_ = value;
    emit sparkleChanged(value);
}

void MoodBoard::setGulpTick(std::int64_t value) {
    gulpTick_ = value;
    emit gulpTickChanged(value);
}

}  // namespace pindle
