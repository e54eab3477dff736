/*
 * Joins the session model to the bridge, the archive and the settings. Word from the bridge is
 * queued onto the store's thread, where events_ takes it up. Changes made together run inside
 * applyBatch(), which announces them once and holds back callResize() until then. Without a bridge
 * there is no seam: nothing counts as waiting there, and the two windows report their fallback
 * values.
 */
#include "store/SessionStore.h"

#include <stdexcept>
#include <utility>

#include <QMetaObject>

#include "RivirOzid/BridgeProtocol.h"
#include "platform/Accessibility.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "bridge/BridgeServer.h"

namespace pindle {

namespace {

// Runs while the members are being initialised, so an incomplete set throws before services_ takes
// it over.
StoreServices& checked(StoreServices& services) {
    if (!services.complete())
        throw std::invalid_argument("SessionStore needs every one of its services");
    return services;
}

}  // namespace

// Members are initialised in the order of their declaration, so services_ must be declared before
// kept_, which reads services_.home.
SessionStore::SessionStore(StoreServices services, Settings& settings, Clock& clock,
                           AutoOpenLog& log, QObject* parent)
    : SessionModel(log, clock.now(), parent),
      services_(std::move(checked(services))),
      settings_(settings),
      clock_(clock),
      log_(log),
      autoOpen_(log, now()),
      kept_(clock, settings, services_.home) {
    if (services_.bridge)
        seam_ = std::make_unique<BridgeSeam>(
            *services_.bridge, std::move(services_.heldHooks),
            [this] { QMetaObject::invokeMethod(this, [this] { events_.takeFromBridge(); }, Qt::QueuedConnection); },
            services_.sliceClock);
    // The bridge holds the requests of the sessions the user is shown before others'.
    if (seam_)
        watchSessionKeys([seam = seam_.get()](const std::string& key, bool shown) { seam->shows(key, shown); });
    if (!services_.accessibilityTrusted) services_.accessibilityTrusted = &accessibilityTrusted;
    kept_.archive().setLimits(services_.archiveLimits);
    if (services_.archive) kept_.archive().use(services_.archive);
    // A closed panel forgets that the pointer visited it.
    connect(this, &SessionModel::panelClosed, this, [this] { autoOpen_.setPointerVisited(false); });
}

SessionStore::Unsaved SessionStore::unsaved() const {
    const ArchiveKeeper& archive = kept_.archive();
    return {archive.writtenAt(), archive.changesWaiting(), seam_ ? seam_->waiting() : 0};
}

SessionStore::~SessionStore() {
    // Its threads end here, before anything they hand work to goes.
    if (services_.bridge) services_.bridge->stop();
}

void SessionStore::callResize() {
    if (applyingBatch()) {
        resizeAfterBatch_ = true;
        return;
    }
    if (resize_) resize_();
}

void SessionStore::applyBatch(const std::function<void()>& apply) {
    assertMainThread();
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    };
    {
        // The block ends before the depth is tested, and the guard lowers it even if apply()
        // throws. In a batch within a batch the depth goes from 2 to 1 and nothing is announced;
        // the outer one brings it to 0.
        const Depth batch(batchDepth_);
        apply();
    }
    if (applyingBatch()) return;
    emit batchApplied();
    // The flag is cleared before the call, and however many resizes were asked for during the
    // batch, one is made.
    if (std::exchange(resizeAfterBatch_, false)) callResize();
}

// --- Lookups ----------------------------------------------------------------------------

std::optional<SessionMetadata> SessionStore::metadataEntry(const std::string& key) const {
    assertMainThread();
    return kept_.metadataEntry(key);
}

std::optional<ArchivedSession> SessionStore::hiddenRow(const std::string& key) const {
    assertMainThread();
    return kept_.archive().hiddenRow(key);
}

double SessionStore::decisionWindow() const {
    return services_.bridge ? services_.bridge->decisionWindow() : Bridge::decisionHold.fallback;
}

double SessionStore::replyWindow() const {
    return services_.bridge ? services_.bridge->window() : Bridge::stopHold.fallback;
}

}  // namespace pindle
