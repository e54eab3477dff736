#include "store/SessionStore.h"

#include <stdexcept>

#include <QMetaObject>
#include <QThread>

#include "RivirOzid/BridgeProtocol.h"
#include "platform/Accessibility.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/BridgeServer.h"

namespace pindle {

namespace {

StoreServices& checked(StoreServices& services) {
    if (!services.complete())
        throw std::invalid_argument("SessionStore needs every one of its services");
    return services;
}

}  // namespace

SessionStore::SessionStore(StoreServices services, Settings& settings, Clock& clock,
                           AutoOpenLog& log, QObject* parent)
    : QObject(parent),
      services_(std::move(checked(services))),
      settings_(settings),
      clock_(clock),
      log_(log),
      panel_(log),
      autoOpen_(log, clock.now()),
      kept_(clock, settings, services_.home),
      now_(autoOpen_.lastInteraction()) {
    if (services_.bridge)
        seam_ = std::make_unique<BridgeSeam>(*services_.bridge, std::move(services_.heldHooks), [this] {
            QMetaObject::invokeMethod(this, [this] { events_.takeFromBridge(); }, Qt::QueuedConnection);
        });
    if (!services_.accessibilityTrusted) services_.accessibilityTrusted = &accessibilityTrusted;
    if (services_.archive) kept_.archive().use(services_.archive);
    publishParts();
}

SessionStore::~SessionStore() {
    // Its threads end here, before anything they hand work to goes.
    if (services_.bridge) services_.bridge->stop();
}

void SessionStore::publishParts() {
    connect(&panel_, &PanelState::sessionsChanged, this, &SessionStore::sessionsChanged);
    connect(&panel_, &PanelState::expandedValueChanged, this, &SessionStore::expandedValueChanged);
    connect(&panel_, &PanelState::autoFocusChanged, this, &SessionStore::autoFocusChanged);
    connect(&panel_, &PanelState::autoGrownChanged, this, &SessionStore::autoGrownChanged);
    connect(&panel_, &PanelState::activeScreenChanged, this, &SessionStore::activeScreenChanged);
    connect(&panel_, &PanelState::replyFocusChanged, this, &SessionStore::replyFocusChanged);
    connect(&panel_, &PanelState::peekChanged, this, &SessionStore::peekChanged);
    connect(&mood_, &MoodBoard::noticeChanged, this, &SessionStore::noticeChanged);
    connect(&mood_, &MoodBoard::faultChanged, this, &SessionStore::faultChanged);
    connect(&mood_, &MoodBoard::saveFaultChanged, this, &SessionStore::saveFaultChanged);
    connect(&mood_, &MoodBoard::completionChanged, this, &SessionStore::completionChanged);
    connect(&mood_, &MoodBoard::sparkleChanged, this, &SessionStore::sparkleChanged);
    connect(&mood_, &MoodBoard::gulpTickChanged, this, &SessionStore::gulpTickChanged);
}

void SessionStore::assertMainThread() const {
    Q_ASSERT_X(QThread::currentThread() == thread(), "SessionStore",
               "the session store is used on the main thread only");
}

void SessionStore::callResize() {
    if (resize_) resize_();
}

// --- Published fields -------------------------------------------------------------------

void SessionStore::setSessions(std::vector<Session> sessions) {
    assertMainThread();
    panel_.setSessions(std::move(sessions));
}

void SessionStore::editSessions(const std::function<void(PanelState::Records&)>& edit) {
    assertMainThread();
    PanelState::Records records = list();
    edit(records);
    panel_.announce();
}

void SessionStore::appendSession(Session session) {
    assertMainThread();
    list().push_back(std::move(session));
    panel_.announce();
}

void SessionStore::setNow(Date value) {
    now_ = value;
    emit nowChanged();
}

// --- Lookups ----------------------------------------------------------------------------

std::optional<std::size_t> SessionStore::index(std::string_view id) const {
    assertMainThread();
    return panel_.index(id);
}

std::optional<Session> SessionStore::record(std::string_view id) const {
    if (auto i = index(id)) return sessions()[*i];
    return std::nullopt;
}

bool SessionStore::anyFocused() const {
    assertMainThread();
    return panel_.anyFocused();
}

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
