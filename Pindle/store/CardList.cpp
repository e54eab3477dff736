// The store's closing of the panel: the rules live in the model's PanelState; this adds what
// touches the other parts (the mascot, the shell).
#include "store/TovDirector.h"
#include "store/SessionStore.h"

namespace pindle {

void SessionStore::collapse() {
    assertMainThread();
    if (anyFocused()) {
        editSessions([](std::vector<Session>& sessions) {
            for (Session& session : sessions) session.focused = false;
        });
    }
    tov().setFocused(false);
    setExpanded(false);
    callResize();
    updateMascot();
}

}  // namespace pindle
