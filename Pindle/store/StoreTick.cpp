// The store's periodic upkeep: everything that follows from the passing of time rather than
// from a hook event or a click.
#include <limits>

#include <QPointer>

#include "onboarding/CodexApproval.h"
#include "mascot/TovDirector.h"
#include "onboarding/SetupCheck.h"
#include "platform/ProcessProbe.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// The setup check is rescanned this often while the open panel shows its notice, and
// otherwise.
constexpr double rescanWithNotice = 5;
constexpr double rescanWithoutNotice = 120;
constexpr double metadataSpacing = 5;

}  // namespace

bool SessionStore::processGone(std::int32_t pid) const {
    return services_.processes->probe(pid) == ProcessStatus::gone;
}

void SessionStore::scheduleTick() {
    assertMainThread();
    if (timer_) clock_.cancel(*timer_);
    const double interval = expanded() || !cards().empty() ? 1 : 5;
    QPointer<SessionStore> weak(this);
    timer_ = clock_.after(interval, [weak] {
        SessionStore* store = weak.data();
        if (!store) return;
        store->tick(store->clock_.now());
        store->scheduleTick();
    });
}

void SessionStore::tick(Date now) {
    assertMainThread();
    accountNoticeReading(now);

    if (expanded()) {
        codexApproval().tick();
        const double age = clock_.now() - setupCheck().scanned();
        if (age > (setupCheck().notice() ? rescanWithNotice : rescanWithoutNotice))
            setupCheck().scan();
    }

    // Headless runs whose process has gone end as their stop would have ended them.
    for (std::size_t i = 0; i < list().size(); ++i) {
        const Session& record = list()[i];
        if (!record.run || record.state != SessionState::working || record.pid < 1) continue;
        if (!processGone(record.pid)) continue;
        endLaunchedRun(i);
        requestSave();
    }

    setNow(now);

    updateMascot();
    checkLiveness(now);
    checkInterims(now);
    dropSubagentSessions(now);

    if (now - metadataRefresh() >= metadataSpacing) refreshMetadata();

    releaseHeldStops(now);
    expireAndDemote(now);
    closeCompactPanel();
    autoCollapse(now);
    dropStale(now);
    proveDelivery(now);
}

void SessionStore::expireAndDemote(Date now) {
    editSessions([&](std::vector<Session>& list) {
        for (Session& record : list) {
            if (record.deadline && *record.deadline <= now) {
                if (record.state == SessionState::finished) tov().gesture("shrug");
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

void SessionStore::closeCompactPanel() {
    if (!expanded() || !autoFocus() || autoGrown() || pointerInside() || focusedCard()) return;
    log_.write("close", "compact card gone", std::nullopt, "", "", std::nullopt, std::nullopt,
               "anchor=" + *autoFocus());
    collapse();
}

void SessionStore::autoCollapse(Date now) {
    // Read as the platform's double accessor does: missing or not a number is 0, which
    // turns the closing off.
    const double seconds = settings_.object(settingSpec(SettingKey::autoCollapse).name).toDouble();
    if (!expanded() || !(seconds > 0) || pointerInside() || anyFocused()) return;
    if (now - lastInteraction() < seconds) return;
    setExpanded(false);
    callResize();
}

void SessionStore::dropStale(Date now) {
    const int minutes = retentionMinutes();
    std::vector<Session> kept;
    kept.reserve(list().size());
    for (const Session& record : list()) {
        const bool isProtected = !record.draft.empty() || record.focused || record.awaitingProof ||
                                 (record.state == SessionState::finished && !record.dismissed);
        auto state =
            SessionPolicy::staleState(record.state, record.updated, now, isProtected, minutes);
        if (!state) continue;
        kept.push_back(record);
        kept.back().state = std::move(*state);
    }
    // Assigned on every tick, so observers hear from the list once per tick.
    setSessions(std::move(kept));
}

}  // namespace pindle
