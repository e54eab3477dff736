// Titles and projects of live sessions, taken from what the agents keep on disk: the session
// metadata and the custom title lines of Claude Code transcripts (both read in the background)
// and the project a Claude Code transcript names. Sessions archived in the agent's own app leave
// the list.
#include <algorithm>
#include <set>
#include <utility>

#include <QPointer>

#include "platform/OffMainThread.h"
#include "store/SessionStore.h"

namespace pindle {

void TitleRefresh::refreshMetadata() {
    store_.assertMainThread();
    if (!store_.kept_.beginRefresh(store_.clock_.now())) return;
    const std::filesystem::path folder = store_.home();
    if (store_.services_.loadMetadata) {
        QPointer<SessionStore> weak(&store_);
        store_.services_.loadMetadata(folder, [weak](Persistence::Metadata loaded) {
            if (SessionStore* store = weak.data()) store->titles_.applyMetadata(std::move(loaded));
        });
        return;
    }
    offMainThread(
        &store_,
        [folder, read = store_.services_.readMetadata] {
            return std::optional(read ? read(folder) : TitleResolver::load(folder));
        },
        [](SessionStore& store, std::optional<Persistence::Metadata> loaded) {
            // A read that threw keeps what was known, and the next refresh may start.
            store.titles_.applyMetadata(loaded ? std::move(*loaded) : store.kept_.metadata());
        },
        [](const std::string&) { return std::optional<Persistence::Metadata>(); });
}

void TitleRefresh::applyMetadata(Persistence::Metadata loaded) {
    store_.assertMainThread();
    store_.kept_.finishRefresh(std::move(loaded));
    const std::size_t count = store_.sessions().size();
    applyingMetadata_ = true;
    for (std::size_t i = 0; i < count && i < store_.sessions().size(); ++i) refreshRecord(i);
    applyingMetadata_ = false;

    const auto archivedInApp = [this](const Session& record) {
        const std::optional<SessionMetadata> entry = store_.kept_.metadataEntry(record.id());
        return entry && entry->archived;
    };
    bool any = false;
    for (const Session& record : store_.sessions()) {
        if (!archivedInApp(record)) continue;
        any = true;
        if (record.request && store_.seam_) store_.seam_->withdraw(*record.request);
    }
    if (any) store_.editSessions([&](std::vector<Session>& list) { std::erase_if(list, archivedInApp); });
    store_.callResize();
    Transcripts untitled;
    for (const Session& record : store_.sessions())
        if (needsTitle(record)) untitled.insert(record.transcript);
    readTitles(std::move(untitled));
}

bool TitleRefresh::needsTitle(const Session& record) {
    return record.agent == Agent::claude && !record.transcript.empty() && takesTitle(record, TitleSource::transcript);
}

void TitleRefresh::readTitles(Transcripts transcripts) {
    // One read at a time; what is asked for meanwhile is read right after it.
    if (readingTitles_) {
        pendingTitles_.merge(transcripts);
        return;
    }
    if (transcripts.empty()) return;
    readingTitles_ = true;
    // Hundreds of transcripts may be looked at: never on the main thread, and each read only
    // where its file changed since the last one.
    offMainThread(
        &store_,
        [titles = transcriptTitles_, transcripts = std::move(transcripts)] {
            Titles read;
            for (const std::string& transcript : transcripts) read[transcript] = titles->read(transcript);
            return read;
        },
        [](SessionStore& store, const Titles& read) { store.titles_.applyTitles(read); },
        [](const std::string&) { return Titles(); });
}

void TitleRefresh::applyTitles(const Titles& titles) {
    store_.assertMainThread();
    readingTitles_ = false;
    readTitles(std::exchange(pendingTitles_, {}));
    bool changed = false;
    for (std::size_t i = 0; i < store_.sessions().size(); ++i) {
        const Session& record = store_.sessions()[i];
        if (!needsTitle(record)) continue;
        const auto found = titles.find(record.transcript);
        if (found == titles.end() || !found->second || found->second->empty()) continue;
        changed |= offerTitle(store_.list()[i], *found->second, TitleSource::transcript);
    }
    if (changed) store_.panel_.announce();
}

void TitleRefresh::refreshRecord(std::size_t index) {
    store_.assertMainThread();
    // The kept list, not the vector: an edit marks only the records it touches.
    PanelState::Records records = store_.list();
    if (index >= records.size()) return;
    const Session before = records[index];

    if (records[index].launcherProject.empty()) {
        Session copy = records[index];
        fillLauncherProject(copy);
        if (!copy.launcherProject.empty()) records[index] = std::move(copy);
    }
    if (auto entry = store_.kept_.metadataEntry(records[index].id())) {
        Session& record = records[index];
        offerTitle(record, entry->title, TitleSource::agentRecords);
        record.desktopID = entry->desktopID;
        record.origin = entry->origin;
    }
    scanProject(index);
    // The title as last read in the background: a record refreshed on the main thread reads no
    // transcript. One refreshed on its own (an event's) has what its transcript gained read next,
    // as the title last read may have been renamed since.
    if (const Session& record = store_.sessions()[index]; needsTitle(record)) {
        if (std::optional<std::string> title = transcriptTitles_->known(record.transcript); title && !title->empty())
            offerTitle(records[index], *title, TitleSource::transcript);
        if (!applyingMetadata_) readTitles({record.transcript});
    }
    if (records[index] != before) store_.panel_.announce();
}

void TitleRefresh::scanProject(std::size_t index) {
    store_.assertMainThread();
    if (index >= store_.sessions().size()) return;
    Persistence::ProjectLookup lookup = store_.kept_.lookUpProject(store_.list()[index]);
    if (lookup.changed) store_.panel_.announce();
    if (!lookup.toScan) return;
    pendingScans_.insert_or_assign(store_.sessions()[index].key(), std::move(lookup.toScan->path));
    scanProjects();
}

void TitleRefresh::scanProjects() {
    // One scan at a time, off the main thread: a transcript's first megabytes may have to be
    // looked at. What is asked for meanwhile is scanned right after it.
    if (scanningProjects_ || pendingScans_.empty()) return;
    scanningProjects_ = true;
    offMainThread(
        &store_,
        [projects = transcriptProjects_, paths = std::exchange(pendingScans_, {})] {
            FoundProjects found;
            for (const auto& [key, path] : paths) found[key] = projects->read(path);
            return found;
        },
        [](SessionStore& store, const FoundProjects& found) { store.titles_.applyProjects(found); },
        [](const std::string&) { return FoundProjects(); });
}

void TitleRefresh::applyProjects(const FoundProjects& found) {
    store_.assertMainThread();
    scanningProjects_ = false;
    for (const auto& [key, result] : found)
        if (result.size > 0) store_.kept_.keepProjectScan(key, result.scan, result.size);
    bool changed = false;
    for (std::size_t i = 0; i < store_.sessions().size(); ++i) {
        const Session& record = store_.sessions()[i];
        const auto scanned = found.find(record.key());
        if (record.agent != Agent::claude || scanned == found.end() ||
            scanned->second.scan.kind != ProjectName::Scan::Kind::project || record.desktopProject == scanned->second.scan.project->name)
            continue;
        store_.list()[i].desktopProject = scanned->second.scan.project->name;
        changed = true;
    }
    if (changed) store_.panel_.announce();
    scanProjects();
}

void TitleRefresh::fillLauncherProject(Session& record) const {
    if (!record.launcher || !record.launcher->sessionID) return;
    const std::string launcherKey = sessionKey(record.launcher->agent, *record.launcher->sessionID);
    if (auto at = store_.index(launcherKey)) {
        const Session& launching = store_.sessions()[*at];
        record.launcherProject =
            ProjectName::display(launching.desktopProject, launching.cwd, launching.origin);
        return;
    }
    if (auto entry = store_.kept_.metadataEntry(launcherKey); entry && entry->origin && !entry->origin->empty())
        record.launcherProject = ProjectName::folder("", entry->origin);
}

const Persistence::Metadata& TitleRefresh::metadata() const { return store_.kept_.metadata(); }

Date TitleRefresh::metadataRefresh() const { return store_.kept_.metadataRefresh(); }

void TitleRefresh::setMetadataRefresh(Date value) { store_.kept_.setMetadataRefresh(value); }

bool TitleRefresh::refreshingMetadata() const { return store_.kept_.refreshingMetadata(); }

const std::map<std::string, Persistence::ProjectScan>& TitleRefresh::projectScans() const {
    return store_.kept_.projectScans();
}

}  // namespace pindle
