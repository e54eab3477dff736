// The store's start: the objects it owns are wired to each other, the bridge gets the settings
// it asks for and the callbacks through which events reach the main thread, the list comes
// back from the archive and the agents' own records, and the bridge and the tick start.
#include <algorithm>

#include <QMetaObject>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "settings/Settings.h"
#include "bridge/BridgeServer.h"
#include "store/ReplySender.h"
#include "platform/FreeMemory.h"
#include "platform/OffMainThread.h"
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
    updateMascot();

    // The settings the bridge asks for on its own threads; they read only the settings (whose
    // reads are thread-safe) and the trust state, never the store.
    Settings* settings = &settings_;
    BridgeSettings asked;
    // Claude Code's replies go to its desktop app only where that app is installed to take
    // them; elsewhere its stop is held for a reply through the hook, as with the setting off.
    asked.realMessage = [settings, sender = services_.realSender] {
        return settings->flag(SettingKey::claudeRealMessage) && sender && sender->reaches(Agent::claude);
    };
    asked.accessibilityTrusted = services_.accessibilityTrusted;
    asked.decisionWindow = [settings] { return settings->real(SettingKey::decisionWindow); };
    asked.window = [settings] { return settings->real(SettingKey::replyWindow); };
    asked.afterFlood = giveBackFreeMemory;
    if (seam_) seam_->wire(std::move(asked));

    // The restored rows' transcripts are read once the socket is open: a new session is heard
    // however many rows the list brings back.
    archive_.holdTails();
    if (const std::optional<std::filesystem::path> file =
            services_.archive ? services_.archive : Places::sessionsFile()) {
        const SessionArchive::Loaded loaded = kept_.archive().open(*file);
        archive_.restore(loaded.rows);
        if (kept_.archive().refusal()) mood_.setSaveFault(*kept_.archive().refusal());
    }

    // Rows from the agents' own records join the archive's once they are read.
    const Date since = clock_.now() - retentionMinutes() * 60.0;
    const std::filesystem::path folder = home();
    offMainThread(
        this,
        [folder, since] {
            return std::optional(SessionArchive::bootstrap(folder, since, folder / ".grok/sessions"));
        },
        [](SessionStore& store, std::optional<std::vector<ArchivedSession>> rows) {
            if (!rows) return;
            store.archive().restore(*rows);
            store.archive().save();
            store.callResize();
        },
        // The archive's own rows stay; the agents' records are read again at the next start.
        [](const std::string&) { return std::optional<std::vector<ArchivedSession>>(); });

    titles_.refreshMetadata();
    startBridge();
    archive_.releaseTails();
    upkeep_.scheduleTick();
}

void SessionStore::startBridge() {
    assertMainThread();
    if (!seam_ || seam_->up()) return;
    try {
        seam_->start();
    } catch (const std::exception& error) {
        // The setup check's test retries. Another app holding the socket is told as such; any
        // other failure says what went wrong.
        if (installerError(error) == InstallerError::concurrentChange)
            setFault(std::string(bridgeFault));
        else
            setFault(std::string(bridgeFaultPrefix) + " " + userText(error, FaultObject::socket));
        return;
    }
    if (fault().starts_with(bridgeFaultPrefix)) setFault({});
}

}  // namespace pindle
