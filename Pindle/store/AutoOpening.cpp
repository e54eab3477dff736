// The automatic opening: at the mascot's cue the wave plays, then the panel opens on the card,
// unless the user closed the panel in between.
#include <QPointer>

#include "mascot/TovDirector.h"
#include "store/AgentTraits.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

AutoOpening SessionStore::autoOpening(Agent agent, std::string sessionID, std::string event,
                                      std::string reason, std::string target) const {
    return {tint(agent),        collapseCount_,    agent,
            std::move(sessionID), std::move(event), std::move(reason),
            std::move(target)};
}

std::function<void()> SessionStore::arrival(AutoOpening opening) {
    QPointer<SessionStore> weak(this);
    return [weak, opening = std::move(opening)] {
        SessionStore* store = weak.data();
        if (!store) return;
        store->assertMainThread();
        if (store->openingScreen_) store->setActiveScreen(store->openingScreen_());
        if (store->collapseCount_ != opening.collapseCount) {
            store->log_.write("drop", "panel closed since the event arrived", opening.agent,
                              opening.sessionID, opening.event, std::nullopt, std::nullopt, "");
            return;
        }
        if (store->wave_ && !store->expanded_) {
            store->wave_(opening.colour, [weak, opening] {
                if (SessionStore* alive = weak.data()) alive->openStep(opening);
            });
            return;
        }
        store->openStep(opening);
    };
}

void SessionStore::openStep(const AutoOpening& opening) {
    assertMainThread();
    if (collapseCount_ != opening.collapseCount) {
        log_.write("drop", "panel closed during the wave", opening.agent, opening.sessionID,
                   opening.event, std::nullopt, std::nullopt, "");
        return;
    }
    if (!expanded_) {
        log_.write("open", opening.reason, opening.agent, opening.sessionID, opening.event,
                   std::nullopt, std::nullopt,
                   "screen=" + std::to_string(activeScreen_) + " compact");
    }
    setAutoFocus(opening.target);
    setExpanded(true);
    callResize();
    updateMascot();
}

}  // namespace pindle
