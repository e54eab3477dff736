// Titles and projects of live sessions, taken from what the agents keep on disk: the session
// metadata (loaded in the background), the project a Claude Code transcript names and its
// custom title line. Sessions archived in the agent's own app leave the list.
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>

#include "platform/OffMainThread.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// A custom title line is looked for only in this many last bytes of a transcript.
constexpr off_t titleTailBytes = 262144;

// The last `titleTailBytes` of a regular file; nothing when it cannot be opened. Opened
// without blocking, so a FIFO in the transcript's place cannot stall the main thread.
std::optional<std::string> transcriptTail(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) size = 0;
    // When moving back fails, reading starts where the handle stands.
    (void)::lseek(fd, size > titleTailBytes ? size - titleTailBytes : 0, SEEK_SET);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < static_cast<std::size_t>(titleTailBytes)) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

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
    for (std::size_t i = 0; i < count && i < store_.sessions().size(); ++i) refreshRecord(i);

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
        record.title = entry->title;
        record.desktopID = entry->desktopID;
        record.origin = entry->origin;
    }
    scanProject(index);
    if (Session& record = records[index]; record.agent == Agent::claude && record.title.empty()) {
        if (auto tail = transcriptTail(record.transcript); tail && !tail->empty())
            if (auto title = TitleResolver::customTitle(*tail)) record.title = *title;
    }
    if (records[index] != before) store_.panel_.announce();
}

void TitleRefresh::scanProject(std::size_t index) {
    store_.assertMainThread();
    if (index >= store_.sessions().size()) return;
    if (store_.kept_.scanProject(store_.list()[index])) store_.panel_.announce();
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
