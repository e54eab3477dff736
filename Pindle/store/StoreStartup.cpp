// The store's start: the objects it owns are wired to each other, the bridge gets the settings
// it asks for and the callbacks through which events reach the main thread, the list comes
// back from the archive and the agents' own records, and the bridge and the tick start.
#include <algorithm>

#include <QMetaObject>
#include <QPointer>

#include "RivirOzid/Places.h"
#include "limits/UsageMonitor.h"
#include "mascot/TovDirector.h"
#include "onboarding/SetupCheck.h"
#include "platform/Accessibility.h"
#include "settings/Caffeine.h"
#include "settings/Settings.h"
#include "store/BridgeServer.h"
#include "store/OffMainThread.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

constexpr std::string_view bridgeFaultPrefix = "Köprü açılamadı.";
constexpr std::string_view bridgeFault =
    "Köprü açılamadı. Başka bir Pindle açık olabilir; onu kapat, sonra Ayarlar › Ajanlar ve "
    "izinler › Testi yenile.";

}  // namespace

void SessionStore::start() {
    assertMainThread();
    tov().setSounds(&sounds());
    updateMascot();
    usage().start();
    QPointer<SessionStore> weak(this);
    caffeine().setChanged([weak](bool on) {
        if (SessionStore* store = weak.data()) store->keepAwakeChanged(on);
    });

    // The settings the bridge asks for on its own threads; they read only the settings (whose
    // reads are thread-safe) and the trust state, never the store.
    Settings* settings = &settings_;
    const std::function<bool()> trusted =
        trusted_ ? trusted_ : std::function<bool()>(&accessibilityTrusted);
    BridgeSettings asked;
    asked.realMessage = [settings] { return settings->flag(SettingKey::claudeRealMessage); };
    asked.accessibilityTrusted = trusted;
    asked.decisionWindow = [settings] { return settings->real(SettingKey::decisionWindow); };
    asked.window = [settings] { return settings->real(SettingKey::replyWindow); };
    bridge().setSettings(std::move(asked));

    // Each callback only queues its work on the store's thread. The bridge belongs to the store
    // and has joined its threads before the store's QObject part goes, so posting to the store
    // is always safe, and a call still queued when the store goes is dropped with it.
    BridgeCallbacks callbacks;
    callbacks.receive = [this](const HookEvent& event, bool held) {
        QMetaObject::invokeMethod(
            this,
            [this, event, held] {
                setupCheck().heard(event, clock_.now());
                handle(event, held);
            },
            Qt::QueuedConnection);
    };
    callbacks.printed = [this](const std::string& requestID) {
        QMetaObject::invokeMethod(this, [this, requestID] { markPrinted(requestID); },
                                  Qt::QueuedConnection);
    };
    callbacks.expired = [this](const std::string& requestID) {
        QMetaObject::invokeMethod(this, [this, requestID] { endHeld(requestID); },
                                  Qt::QueuedConnection);
    };
    bridge().setCallbacks(std::move(callbacks));

    archiveURL_ = Places::sessionsFile();
    if (archiveURL_) restore(SessionArchive::load(*archiveURL_));

    // Rows from the agents' own records join the archive's once they are read.
    const Date since = clock_.now() - retentionMinutes() * 60.0;
    const std::filesystem::path folder = home();
    offMainThread(
        this,
        [folder, since] {
            return SessionArchive::bootstrap(folder, since, folder / ".grok/sessions");
        },
        [](SessionStore& store, std::vector<ArchivedSession> rows) {
            store.restore(rows);
            store.save();
            store.callResize();
        });

    refreshMetadata();
    startBridge();
    scheduleTick();
}

void SessionStore::startBridge() {
    assertMainThread();
    if (bridgeUp_) return;
    try {
        bridge().start();
    } catch (const std::exception&) {
        // Another instance most likely owns the socket; the setup check's test retries.
        setFault(std::string(bridgeFault));
        return;
    }
    bridgeUp_ = true;
    if (fault_.starts_with(bridgeFaultPrefix)) setFault({});
}

void SessionStore::markPrinted(const std::string& requestID) {
    assertMainThread();
    auto held = std::find_if(sessions_.begin(), sessions_.end(),
                             [&](const Session& s) { return s.request == requestID; });
    if (held == sessions_.end()) return;
    held->hookPrinted = true;
    emit sessionsChanged();
}

void SessionStore::endHeld(const std::string& requestID) {
    assertMainThread();
    auto held = std::find_if(sessions_.begin(), sessions_.end(),
                             [&](const Session& s) { return s.request == requestID; });
    if (held == sessions_.end()) return;
    if (held->isDecision()) {
        sessions_.erase(held);
        emit sessionsChanged();
        callResize();
        updateMascot();
        return;
    }
    const Date now = clock_.now();
    held->expiredAt = held->deadline ? std::min(*held->deadline, now) : now;
    held->deadline.reset();
    emit sessionsChanged();
}

void SessionStore::keepAwakeChanged(bool on) {
    assertMainThread();
    tov().wake();
    tov().play(4, TovReaction::keepAwake(on));
    caffeine().playToggleSound(on);
}

}  // namespace pindle
