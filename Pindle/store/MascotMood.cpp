// The mascot's mood, the notice line's reading time and reply-box exclusivity.
#include <algorithm>

#include "mascot/TovDirector.h"
#include "store/SessionStore.h"

namespace pindle {

std::string SessionStore::mood() const {
    const std::vector<Session> visible = cards();
    if (visible.empty()) return workingCount() > 0 ? "working" : "idle";
    for (const Session& card : visible)
        if (card.state == SessionState::waiting) return "waiting";
    return "done";
}

int SessionStore::workingCount() const {
    assertMainThread();
    int count = 0;
    for (const Session& session : sessions_)
        if (session.isWorking(now_)) ++count;
    return count;
}

void SessionStore::updateMascot() {
    assertMainThread();
    tov().update(mood(), expanded_, reading_, anyFocused());
}

void SessionStore::accountNoticeReading(Date now) {
    assertMainThread();
    if (notice_.empty() || !expanded_ || !pointerInside_) {
        // Reading time adds up over several visits.
        noticeTick_.reset();
        return;
    }
    if (noticeTick_) {
        const double step = now - *noticeTick_;
        noticeRead_ += step < 0 ? 0 : std::min(step, noticeStepCap);
    }
    noticeTick_ = now;
    if (noticeRead_ >= noticeReadTime) {
        setNotice({});
        callResize();
    }
}

void SessionStore::closeOtherReplies(const std::string& id) {
    assertMainThread();
    editSessions([&id](std::vector<Session>& sessions) {
        for (Session& session : sessions)
            if (session.id() != id && session.draft.empty() && !session.focused)
                session.replyOpen = false;
    });
}

}  // namespace pindle
