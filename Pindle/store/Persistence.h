#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "RivirOzid/ProjectName.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/SessionPolicy.h"
#include "store/ArchiveKeeper.h"
#include "store/Session.h"

namespace pindle {

class Settings;

// What the store keeps across launches and reads from disk: the archive (sessions.json and the
// hidden rows), the agents' session metadata and the project scans of transcripts, the
// continuation counts in the settings, and the home folder whose agents' records are read.
// Main thread only.
class Persistence {
public:
    using Metadata = std::map<std::string, SessionMetadata>;
    using ProjectScan = std::pair<ProjectName::Scan, std::uint64_t>;

    // `home` unset: the user's. The continuation counts are read from the settings.
    Persistence(Clock& clock, Settings& settings, std::optional<std::filesystem::path> home);

    ArchiveKeeper& archive() { return archive_; }
    const ArchiveKeeper& archive() const { return archive_; }
    std::filesystem::path home() const;
    // How long a session may be away and still come back, from the settings.
    int retentionMinutes() const;

    const ContinuationCounter& continuation() const { return continuation_; }
    // A typed prompt resets the session's count; stored a moment later, once per burst.
    void userPrompt(const std::string& sessionID);
    // A reply went through the held stop hook; stored at once.
    void sent(const std::string& sessionID);

    const Metadata& metadata() const { return metadata_; }
    std::optional<SessionMetadata> metadataEntry(const std::string& key) const;
    Date metadataRefresh() const { return metadataRefresh_; }
    void setMetadataRefresh(Date value) { metadataRefresh_ = value; }
    bool refreshingMetadata() const { return refreshingMetadata_; }
    // A refresh starts at `now`; false while one runs (a request meanwhile is not queued).
    bool beginRefresh(Date now);
    void finishRefresh(Metadata loaded);

    const std::map<std::string, ProjectScan>& projectScans() const { return projectScans_; }
    // A Claude Code record's transcript to look at, and its size now.
    struct TranscriptToScan {
        std::string path;
        std::uint64_t size = 0;
    };
    // Sets the project a scan of a Claude Code record's transcript found; `changed` when the
    // record should be announced. The transcript is named for a scan when no scan decided it
    // yet and its size changed since the last one; the file is only asked for its size here.
    struct ProjectLookup {
        bool changed = false;
        std::optional<TranscriptToScan> toScan;
    };
    ProjectLookup lookUpProject(Session& record) const;
    // What a scan of the transcript of the session `key` found, at the size it was read at.
    void keepProjectScan(const std::string& key, const ProjectName::Scan& scan, std::uint64_t size);

private:
    Settings& settings_;
    std::optional<std::filesystem::path> home_;
    ArchiveKeeper archive_;
    ContinuationCounter continuation_;
    Metadata metadata_;
    Date metadataRefresh_;
    bool refreshingMetadata_ = false;
    std::map<std::string, ProjectScan> projectScans_;
};

}  // namespace pindle
