// Titles and projects of live sessions, taken from what the agents keep on disk: the session
// metadata (loaded in the background), the project a Claude Code transcript names and its
// custom title line. Sessions archived in the agent's own app leave the list.
#include <algorithm>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/BridgeServer.h"
#include "store/OffMainThread.h"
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

void SessionStore::refreshMetadata() {
    assertMainThread();
    if (refreshingMetadata_) return;  // one at a time; a request meanwhile is not queued
    refreshingMetadata_ = true;
    metadataRefresh_ = clock_.now();
    const std::filesystem::path folder = home();
    offMainThread(
        this, [folder] { return TitleResolver::load(folder); },
        [](SessionStore& store, std::map<std::string, SessionMetadata> loaded) {
            store.applyMetadata(std::move(loaded));
        });
}

void SessionStore::applyMetadata(std::map<std::string, SessionMetadata> loaded) {
    assertMainThread();
    metadata_ = std::move(loaded);
    refreshingMetadata_ = false;
    const std::size_t count = sessions_.size();
    for (std::size_t i = 0; i < count && i < sessions_.size(); ++i) refreshRecord(i);

    const auto archivedInApp = [this](const Session& record) {
        auto entry = metadata_.find(record.id());
        return entry != metadata_.end() && entry->second.archived;
    };
    bool any = false;
    for (const Session& record : sessions_) {
        if (!archivedInApp(record)) continue;
        any = true;
        if (!record.request) continue;
        std::lock_guard guard(bridge().lock());
        bridge().withdrawLocked(*record.request);
    }
    if (any) editSessions([&](std::vector<Session>& list) { std::erase_if(list, archivedInApp); });
    callResize();
}

void SessionStore::refreshRecord(std::size_t index) {
    assertMainThread();
    if (index >= sessions_.size()) return;
    const Session before = sessions_[index];

    if (sessions_[index].launcherProject.empty()) {
        Session copy = sessions_[index];
        fillLauncherProject(copy);
        if (!copy.launcherProject.empty()) sessions_[index] = std::move(copy);
    }
    if (auto entry = metadata_.find(sessions_[index].id()); entry != metadata_.end()) {
        Session& record = sessions_[index];
        record.title = entry->second.title;
        record.desktopID = entry->second.desktopID;
        record.origin = entry->second.origin;
    }
    scanProject(index);
    if (Session& record = sessions_[index]; record.agent == Agent::claude && record.title.empty()) {
        if (auto tail = transcriptTail(record.transcript); tail && !tail->empty())
            if (auto title = TitleResolver::customTitle(*tail)) record.title = *title;
    }
    if (sessions_[index] != before) emit sessionsChanged();
}

void SessionStore::scanProject(std::size_t index) {
    assertMainThread();
    if (index >= sessions_.size() || sessions_[index].agent != Agent::claude) return;
    Session& record = sessions_[index];
    const std::string key = record.key();
    const auto known = projectScans_.find(key);
    if (known != projectScans_.end()) {
        const ProjectName::Scan& scan = known->second.first;
        if (scan.kind == ProjectName::Scan::Kind::project) {
            if (record.desktopProject != scan.project->name) {
                record.desktopProject = scan.project->name;
                emit sessionsChanged();
            }
            return;
        }
        if (scan.kind == ProjectName::Scan::Kind::none) return;
    }
    // Claude Code's own place for the transcript; no path is formed from an id that is not a
    // plain one.
    const std::string path = !record.transcript.empty()
                                 ? record.transcript
                                 : ProjectName::claudeTranscript(home(), record.cwd,
                                                                 record.sessionID);
    if (path.empty()) return;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0) return;
    if (known != projectScans_.end() && known->second.second == size) return;  // unchanged
    const ProjectName::Scan scan = ProjectName::scan(path);
    projectScans_.insert_or_assign(key, ProjectScan{scan, size});
    if (scan.kind == ProjectName::Scan::Kind::project) {
        record.desktopProject = scan.project->name;
        emit sessionsChanged();
    }
}

void SessionStore::fillLauncherProject(Session& record) const {
    if (!record.launcher || !record.launcher->sessionID) return;
    const std::string launcherKey = sessionKey(record.launcher->agent, *record.launcher->sessionID);
    if (auto at = index(launcherKey)) {
        const Session& launching = sessions_[*at];
        record.launcherProject =
            ProjectName::display(launching.desktopProject, launching.cwd, launching.origin);
        return;
    }
    if (auto entry = metadata_.find(launcherKey);
        entry != metadata_.end() && entry->second.origin && !entry->second.origin->empty())
        record.launcherProject = ProjectName::folder("", entry->second.origin);
}

}  // namespace pindle
