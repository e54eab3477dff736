// The session list across launches: what goes into sessions.json, what comes back from it and
// from the agents' own records, and how long a session may be away and still come back.
#include <exception>

#include <QPointer>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "settings/Settings.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

ArchivedSession archived(const Session& record) {
    return ArchivedSession(record.agent, record.sessionID, record.cwd, record.title, record.state,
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
    record.state = std::string(SessionState::finished);
    record.dismissed = true;
    record.stoppedAt = distantPast;
    return record;
}

std::optional<int> storedInteger(const Settings& settings, std::string_view name) {
    const QVariant value = settings.object(name);
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (ok) return number;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::filesystem::path SessionStore::home() const {
    if (home_) return *home_;
    return Places::home().value_or(std::filesystem::path());
}

void SessionStore::save() {
    assertMainThread();
    archive_.cancelPending();
    if (!archive_.file()) return;
    if (archive_.refused()) {
        // Left alone until it reads again; then its rows join the list before it is replaced.
        const SessionArchive::Loaded again = archive_.retry();
        if (archive_.refused()) {
            setSaveFault(*archive_.refusal());
            return;
        }
        restore(again.rows);
    }
    std::vector<ArchivedSession> rows;
    for (const Session& record : sessions_)
        if (!record.isDecision()) rows.push_back(archived(record));
    for (const auto& [key, row] : archive_.hidden()) rows.push_back(row);
    try {
        archive_.write(rows);
    } catch (const std::exception& error) {
        // The list in memory stays as it is; the next save tries again.
        setSaveFault("Liste kaydedilemedi: " + userText(error));
        return;
    }
    if (!saveFault_.empty()) setSaveFault({});
}

void SessionStore::requestSave() {
    assertMainThread();
    if (!archive_.file()) return;
    QPointer<SessionStore> weak(this);
    archive_.saveSoon([weak] {
        if (SessionStore* store = weak.data()) store->save();
    });
}

void SessionStore::restore(const std::vector<ArchivedSession>& rows) {
    assertMainThread();
    const Date cutoff = clock_.now() - retentionMinutes() * 60.0;
    bool added = false;
    for (const ArchivedSession& row : rows) {
        const std::string key = row.id();
        if (row.hidden) {
            archive_.hide(row);
            continue;
        }
        if (contains(key)) continue;  // the live record wins
        if (auto removed = archive_.hiddenRow(key)) {
            // Removed after this row was written: it stays removed.
            if (removed->updated >= row.updated) continue;
            archive_.unhide(key);
        }
        if (row.updated < cutoff) continue;
        Session record = restored(row);
        fillLauncherProject(record);
        sessions_.push_back(std::move(record));
        added = true;
    }
    if (added) emit sessionsChanged();
}

int SessionStore::retentionMinutes() const {
    return SessionPolicy::retentionMinutes(
        storedInteger(settings_, SessionPolicy::retentionKey),
        storedInteger(settings_, settingSpec(SettingKey::retentionHours).name));
}

}  // namespace pindle
