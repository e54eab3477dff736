#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "RivirOzid/Date.h"
#include "RivirOzid/TranscriptProjects.h"
#include "RivirOzid/TranscriptTitles.h"
#include "store/Persistence.h"
#include "store/Session.h"

namespace pindle {

class SessionStore;

// The refresh of the store's records from the agents' own session records (titles, projects,
// what their desktop apps archived): one background load at a time, applied to every record.
// Main thread, like its store.
class TitleRefresh {
public:
    explicit TitleRefresh(SessionStore& store) : store_(store) {}
    TitleRefresh(const TitleRefresh&) = delete;
    TitleRefresh& operator=(const TitleRefresh&) = delete;

    // Starts a background load unless one is running; its result reaches every record, then the
    // custom titles of the Claude Code transcripts whose records they would name are read, also in
    // the background, and ranked as they arrive (takesTitle()).
    void refreshMetadata();
    void refreshRecord(std::size_t index);
    // Sets the project a scan found for the record, or has its transcript scanned in the
    // background when it may name one it did not name before.
    void scanProject(std::size_t index);
    void fillLauncherProject(Session& record) const;

    const Persistence::Metadata& metadata() const;
    // When the last load started.
    Date metadataRefresh() const;
    // The onboarding demo's model puts the next refresh off.
    void setMetadataRefresh(Date value);
    bool refreshingMetadata() const;
    // The custom titles of the transcripts are being read, after a metadata load.
    bool readingTitles() const { return readingTitles_; }
    const std::map<std::string, Persistence::ProjectScan>& projectScans() const;
    // The transcripts' custom titles as last read, and what reading them cost.
    const TranscriptTitles& transcriptTitles() const { return *transcriptTitles_; }
    // Transcripts are being scanned for their projects.
    bool scanningProjects() const { return scanningProjects_; }
    const TranscriptProjects& transcriptProjects() const { return *transcriptProjects_; }

private:
    using Titles = std::map<std::string, std::optional<std::string>>;  // by transcript
    using Transcripts = std::set<std::string>;
    void applyMetadata(Persistence::Metadata loaded);
    // A Claude Code record without a title, or with one a custom title replaces (one of lower
    // rank, or an earlier custom title), whose transcript may give one.
    static bool needsTitle(const Session& record);
    void readTitles(Transcripts transcripts);
    void applyTitles(const Titles& titles);
    using ProjectPaths = std::map<std::string, std::string>;  // transcript by session key
    using FoundProjects = std::map<std::string, TranscriptProjects::Result>;  // by session key
    void scanProjects();
    void applyProjects(const FoundProjects& found);
    friend class SessionStore;

    SessionStore& store_;
    // Shared with the reads in the background, which may outlive a refresh.
    std::shared_ptr<TranscriptTitles> transcriptTitles_ = std::make_shared<TranscriptTitles>();
    bool readingTitles_ = false;
    Transcripts pendingTitles_;  // asked for while a read ran
    bool applyingMetadata_ = false;
    std::shared_ptr<TranscriptProjects> transcriptProjects_ = std::make_shared<TranscriptProjects>();
    bool scanningProjects_ = false;
    ProjectPaths pendingScans_;  // asked for while a scan ran
};

}  // namespace pindle
