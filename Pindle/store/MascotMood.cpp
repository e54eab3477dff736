// The mascot's mood, the notice line's reading time and reply-box exclusivity.
#include "store/TovDirector.h"
#include "store/SessionStore.h"

namespace pindle {

void SessionStore::updateMascot() {
    assertMainThread();
    tov().update(mood(), expanded(), reading(), anyFocused());
}

void SessionStore::accountNoticeReading(Date now) {
    assertMainThread();
    // Reading time counts only while the panel is open with the pointer inside and the notice is
    // drawn.
    const bool drawn = notice() != noticeUnseen();
    if (mood_.readNotice(now, expanded() && pointerInside() && drawn)) callResize();
}

void SessionStore::closeOtherReplies(const std::string& id) {
    assertMainThread();
    editSessions([&id](std::vector<Session>& sessions) {
        // A reply box with typed text or the focus stays open, so opening another one never hides
        // a reply in progress.
        for (Session& session : sessions)
            if (session.id() != id && session.draft.empty() && !session.focused)
                session.replyOpen = false;
    });
}

}  // namespace pindle
