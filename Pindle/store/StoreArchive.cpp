// The session list across launches: what goes into sessions.json, what comes back from it and
// from the agents' own records, and how long a session may be away and still come back.
#include <exception>

#include <QPointer>

#include "RivirOzid/InstallerError.h"
#include "store/StoreArchive.h"

#include "store/SessionStore.h"

namespace pindle {

namespace {

ArchivedSession archived(const Session& record) {
    return ArchivedSession(record.agent, record.sessionID, record.cwd, record.title,
                           std::string(label(record.state)),
                           record.message, record.updated, record.transcript, record.desktopID,
                           false, record.desktopProject, record.launcher,
                           record.run ? std::optional(true) : std::nullopt);
}

Session restored(const ArchivedSession& row) {
    Session record;
    record.agent = row.agent;
    record.sessionID = row.sessionID;
    record.cwd = row.cwd;
    record.message = row.message;
    record.transcript = row.transcript;
    record.updated = row.updated;
    record.title = row.title;
    record.desktopID = row.desktopID;
    record.desktopProject = row.desktopProject;
    record.launcher = row.launcher;
    record.run = row.run.value_or(false);
    // Whatever the row says, a restored session is a finished one that shows no card.
    record.state = SessionState::finished;
    record.dismissed = true;
    record.stoppedAt = distantPast;
    return record;
}

}  // namespace

bool StoreArchive::save() {
    store_.assertMainThread();
    ArchiveKeeper& archive = store_.kept_.archive();
    archive.cancelPending();
    if (!archive.file()) return false;
    if (archive.refused()) {
        // Left alone until it reads again; then its rows join the list before it is replaced.
        const SessionArchive::Loaded again = archive.retry();
        if (archive.refused()) {
            store_.mood_.setSaveFault(*archive.refusal());
            return false;
        }
        restore(again.rows);
    }
    std::vector<ArchivedSession> rows;
    for (const Session& record : store_.sessions())
        if (!record.isDecision()) rows.push_back(archived(record));
    for (const auto& [key, row] : archive.hidden()) rows.push_back(row);
    try {
        archive.write(rows);
    } catch (const std::exception& error) {
        // The list in memory stays as it is; the next save tries again.
        store_.mood_.setSaveFault("Liste kaydedilemedi: " + userText(error, FaultObject::list));
        return false;
    }
    if (!store_.saveFault().empty()) store_.mood_.setSaveFault({});
    return true;
}

void StoreArchive::requestSave() {
    store_.assertMainThread();
    if (!store_.kept_.archive().file()) return;
    QPointer<SessionStore> weak(&store_);
    store_.kept_.archive().saveSoon([weak] {
        if (SessionStore* store = weak.data()) store->archive().save();
    });
}

void StoreArchive::restore(const std::vector<ArchivedSession>& rows) {
    store_.assertMainThread();
    ArchiveKeeper& archive = store_.kept_.archive();
    const Date cutoff = store_.clock_.now() - store_.retentionMinutes() * 60.0;
    bool added = false;
    for (const ArchivedSession& row : rows) {
        const std::string key = row.id();
        if (row.hidden) {
            archive.hide(row);
            continue;
        }
        if (store_.contains(key)) continue;  // the live record wins
        if (auto removed = archive.hiddenRow(key)) {
            // Removed after this row was written: it stays removed.
            if (removed->updated >= row.updated) continue;
            archive.unhide(key);
        }
        if (row.updated < cutoff) continue;
        Session record = restored(row);
        store_.titles_.fillLauncherProject(record);
        store_.list().push_back(std::move(record));
        added = true;
    }
    if (added) store_.panel_.announce();
}

}  // namespace pindle
