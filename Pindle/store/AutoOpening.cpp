// The automatic opening: at the mascot's cue the wave plays, then the panel opens on the card,
// unless the user closed the panel in between.
#include <algorithm>

#include <QPointer>

#include "store/TovDirector.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

AutoOpening SessionStore::autoOpening(Agent agent, std::string sessionID, std::string event,
                                      std::string reason, std::string target) const {
    return AutoOpener::opening(agent, std::move(sessionID), std::move(event), std::move(reason),
                               std::move(target), collapseCount());
}

std::function<void()> SessionStore::arrival(AutoOpening opening) {
    QPointer<SessionStore> weak(this);
    return [weak, opening = std::move(opening)] {
        SessionStore* store = weak.data();
        if (!store) return;
        store->assertMainThread();
        if (auto screen = store->autoOpen_.askScreen()) store->setActiveScreen(*screen);
        if (store->collapseCount() != opening.collapseCount) {
            store->log_.write("drop", "panel closed since the event arrived", opening.agent,
                              opening.sessionID, opening.event, std::nullopt, std::nullopt, "");
            return;
        }
        if (store->wave() && !store->expanded()) {
            store->wave()(opening.colour, [weak, opening] {
                if (SessionStore* alive = weak.data()) alive->openStep(opening);
            });
            return;
        }
        store->openStep(opening);
    };
}

void SessionStore::openStep(const AutoOpening& opening) {
    assertMainThread();
    if (collapseCount() != opening.collapseCount) {
        log_.write("drop", "panel closed during the wave", opening.agent, opening.sessionID,
                   opening.event, std::nullopt, std::nullopt, "");
        return;
    }
    if (!expanded())
        autoOpen_.logOpen(opening.reason, opening.agent, opening.sessionID, opening.event,
                          activeScreen(), true);
    // A panel the pointer has left is about to close behind it: it opens on the card instead,
    // as a closed one would, so the closing that follows the pointer does not hide it. A panel
    // the user still has (the pointer on it or not there yet, a reply being typed) stays as it is.
    if (expanded() && leftBehind()) {
        assignAutoFocus(opening.target);
        setAutoGrown(false);
        setPointerVisited(false);
    }
    setAutoFocus(opening.target);
    setExpanded(true);
    // The card stays in view for the whole closing delay from now, however long the mascot's
    // cue and the wave took since its event.
    if (autoFocus() == opening.target) setLastInteraction(clock_.now());
    callResize();
    updateMascot();
}

bool SessionStore::leftBehind() const {
    if (!pointerVisited() || pointerInside()) return false;
    const auto& all = sessions();
    return std::none_of(all.begin(), all.end(), [](const Session& s) { return s.focused || !s.draft.empty(); });
}

}  // namespace pindle
