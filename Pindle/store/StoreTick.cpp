// The store's periodic upkeep: everything that follows from the passing of time rather than
// from a hook event or a click.
#include <limits>

#include <QPointer>

#include "store/TovDirector.h"
#include "platform/ProcessProbe.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

constexpr double metadataSpacing = 5;

}  // namespace

bool StoreUpkeep::processGone(std::int32_t pid) const {
    return store_.services_.processes->probe(pid) == ProcessStatus::gone;
}

void StoreUpkeep::scheduleTick() {
    store_.assertMainThread();
    if (timer_) store_.clock_.cancel(*timer_);
    // Counted, not copied: every hook event schedules the tick again.
    const double interval = store_.expanded() || store_.panelState().cardCount().visible > 0 ? 1 : 5;
    QPointer<SessionStore> weak(&store_);
    timer_ = store_.clock_.after(interval, [weak] {
        SessionStore* store = weak.data();
        if (!store) return;
        // One batch: the panel reads the list once after the upkeep, not after each of its steps.
        store->applyBatch([store] { store->upkeep_.tick(store->clock_.now()); });
        store->upkeep_.scheduleTick();
    });
}

void StoreUpkeep::tick(Date now) {
    store_.assertMainThread();
    store_.accountNoticeReading(now);

    if (store_.expanded() && store_.services_.openTick) store_.services_.openTick();

    // Headless runs whose process has gone end as their stop would have ended them.
    for (std::size_t i = 0; i < store_.list().size(); ++i) {
        const Session& record = store_.list()[i];
        if (!record.run || record.state != SessionState::working || record.pid < 1) continue;
        if (!processGone(record.pid)) continue;
        store_.events_.endLaunchedRun(i);
        store_.archive().requestSave();
    }
    // Whatever waits on an agent that died ends now, not when its hold or its quiet runs out.
    endDeadAgents();

    store_.setNow(now);

    store_.updateMascot();
    checkLiveness(now);
    checkDeclined();
    checkInterims(now);
    dropSubagentSessions(now);

    if (now - store_.titles_.metadataRefresh() >= metadataSpacing) store_.titles_.refreshMetadata();

    releaseHeldStops(now);
    expireAndDemote(now);
    closeCompactPanel();
    autoCollapse(now);
    dropStale(now);
    proveDelivery(now);
}

void StoreUpkeep::expireAndDemote(Date now) {
    store_.editSessions([&](std::vector<Session>& list) {
        for (Session& record : list) {
            if (record.deadline && *record.deadline <= now) {
                if (record.state == SessionState::finished) store_.tov().gesture("shrug");
                record.expiredAt = now;
                record.deadline.reset();
                // The reply box stays open while the user is typing in it.
                if (record.draft.empty() && !record.focused) record.replyOpen = false;
            }
            if (record.state == SessionState::finished && !record.persistentReply &&
                SessionPolicy::shouldDemote(record.expiredAt, now, !record.draft.empty(),
                                            record.focused))
                record.dismissed = true;
        }
    });
}

void StoreUpkeep::closeCompactPanel() {
    if (!store_.expanded() || !store_.autoFocus() || store_.autoGrown() || store_.pointerInside() || store_.focusedCard()) return;
    store_.log_.write("close", "compact card gone", std::nullopt, "", "", std::nullopt, std::nullopt,
               "anchor=" + *store_.autoFocus());
    store_.collapse();
}

void StoreUpkeep::autoCollapse(Date now) {
    // Read as the platform's double accessor does: missing or not a number is 0, which
    // turns the closing off.
    const double seconds = store_.settings_.object(settingSpec(SettingKey::autoCollapse).name).toDouble();
    if (!store_.expanded() || !(seconds > 0) || store_.pointerInside() || store_.anyFocused()) return;
    if (now - store_.lastInteraction() < seconds) return;
    store_.setExpanded(false);
    store_.callResize();
}

void StoreUpkeep::dropStale(Date now) {
    const int minutes = store_.retentionMinutes();
    std::vector<Session> kept;
    kept.reserve(store_.list().size());
    for (const Session& record : store_.list()) {
        const bool isProtected = !record.draft.empty() || record.focused || record.awaitingProof ||
                                 (record.state == SessionState::finished && !record.dismissed);
        auto state =
            SessionPolicy::staleState(record.state, record.updated, now, isProtected, minutes);
        if (!state) continue;
        kept.push_back(record);
        kept.back().state = std::move(*state);
    }
    // The oldest finished rows give way first; nothing that shows or waits is ever dropped.
    logGaveWay(keepNewestRemembered(kept, finishedKept), "at the tick");
    // Assigned on every tick, so observers hear from the list once per tick.
    store_.setSessions(std::move(kept));
}

}  // namespace pindle
