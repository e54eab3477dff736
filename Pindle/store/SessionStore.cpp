#include "store/SessionStore.h"

#include <limits>
#include <stdexcept>

#include <QMetaObject>
#include <QThread>
#include <QVariantMap>

#include "decisions/CodexApproval.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "mascot/MascotDirector.h"
#include "mascot/TapPlayer.h"
#include "mascot/TovDirector.h"
#include "onboarding/SetupCheck.h"
#include "settings/Caffeine.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/BridgeServer.h"

namespace pindle {

namespace {

// The stored continuation counts, or none when any of them is not an integer we can hold.
ContinuationCounter storedContinuations(const Settings& settings) {
    ContinuationCounter counter;
    const QVariant stored = settings.object(settingSpec(SettingKey::claudeContinuations).name);
    if (stored.typeId() != QMetaType::QVariantMap) return counter;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::LongLong) return {};
        const qint64 count = it.value().toLongLong();
        if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max())
            return {};
        counter.counts[it.key().toStdString()] = static_cast<int>(count);
    }
    return counter;
}

}  // namespace

SessionStore::SessionStore(StoreServices services, Settings& settings, Clock& clock,
                           AutoOpenLog& log, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      settings_(settings),
      clock_(clock),
      log_(log),
      archive_(clock),
      inbox_([this] {
          QMetaObject::invokeMethod(this, [this] { takeFromBridge(); }, Qt::QueuedConnection);
      }) {
    if (!services_.complete())
        throw std::invalid_argument("SessionStore needs every one of its services");
    const Date constructed = clock_.now();
    lastInteraction_ = constructed;
    now_ = constructed;
    continuation_ = storedContinuations(settings_);
}

SessionStore::~SessionStore() {
    // Its threads end here, before anything they hand work to goes.
    bridge().stop();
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
    sessions_ = std::move(sessions);
    emit sessionsChanged();
}

void SessionStore::editSessions(const std::function<void(std::vector<Session>&)>& edit) {
    assertMainThread();
    edit(sessions_);
    emit sessionsChanged();
}

void SessionStore::appendSession(Session session) {
    assertMainThread();
    sessions_.push_back(std::move(session));
    emit sessionsChanged();
}

void SessionStore::assignExpanded(bool value) {
    expanded_ = value;
    emit expandedValueChanged(value);
}

void SessionStore::assignAutoFocus(std::optional<std::string> value) {
    autoFocus_ = std::move(value);
    emit autoFocusChanged();
}

void SessionStore::setAutoGrown(bool value) {
    autoGrown_ = value;
    emit autoGrownChanged(value);
}

void SessionStore::setActiveScreen(std::uint32_t value) {
    activeScreen_ = value;
    emit activeScreenChanged(value);
}

void SessionStore::setNotice(std::string value) {
    notice_ = std::move(value);
    noticeRead_ = 0;
    noticeTick_.reset();
    emit noticeChanged();
}

void SessionStore::setFault(std::string value) {
    fault_ = std::move(value);
    emit faultChanged();
}

void SessionStore::setSaveFault(std::string value) {
    saveFault_ = std::move(value);
    emit saveFaultChanged();
}

void SessionStore::setNow(Date value) {
    now_ = value;
    emit nowChanged();
}

void SessionStore::setCompletion(std::int64_t value) {
    completion_ = value;
    emit completionChanged(value);
}

void SessionStore::setSparkle(bool value) {
    sparkle_ = value;
    emit sparkleChanged(value);
}

void SessionStore::setGulpTick(std::int64_t value) {
    gulpTick_ = value;
    emit gulpTickChanged(value);
}

void SessionStore::setReplyFocus(std::optional<std::string> value) {
    replyFocus_ = std::move(value);
    emit replyFocusChanged();
}

void SessionStore::setPeek(std::optional<std::string> value) {
    peek_ = std::move(value);
    emit peekChanged();
}

// --- Lookups ----------------------------------------------------------------------------

std::optional<std::size_t> SessionStore::index(std::string_view id) const {
    assertMainThread();
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].id() == id) return i;
    return std::nullopt;
}

std::optional<Session> SessionStore::record(std::string_view id) const {
    if (auto i = index(id)) return sessions_[*i];
    return std::nullopt;
}

bool SessionStore::contains(std::string_view id) const { return index(id).has_value(); }

bool SessionStore::anyFocused() const {
    assertMainThread();
    for (const Session& session : sessions_)
        if (session.focused) return true;
    return false;
}

std::optional<SessionMetadata> SessionStore::metadataEntry(const std::string& key) const {
    assertMainThread();
    if (auto it = metadata_.find(key); it != metadata_.end()) return it->second;
    return std::nullopt;
}

std::optional<ArchivedSession> SessionStore::hiddenRow(const std::string& key) const {
    assertMainThread();
    return archive_.hiddenRow(key);
}

std::vector<std::string> SessionStore::jobIDs(const std::vector<BackgroundJob>& jobs) {
    std::vector<std::string> ids;
    ids.reserve(jobs.size());
    for (const BackgroundJob& job : jobs) ids.push_back(job.id);
    return ids;
}

MascotDirector* SessionStore::mascot() { return dynamic_cast<MascotDirector*>(services_.tov.get()); }

}  // namespace pindle
