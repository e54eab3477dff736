#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "RivirOzid/Date.h"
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

    // Starts a background load unless one is running; its result reaches every record.
    void refreshMetadata();
    void refreshRecord(std::size_t index);
    void scanProject(std::size_t index);
    void fillLauncherProject(Session& record) const;

    const Persistence::Metadata& metadata() const;
    // When the last load started.
    Date metadataRefresh() const;
    // The onboarding demo's model puts the next refresh off.
    void setMetadataRefresh(Date value);
    bool refreshingMetadata() const;
    const std::map<std::string, Persistence::ProjectScan>& projectScans() const;

private:
    void applyMetadata(Persistence::Metadata loaded);
    friend class SessionStore;

    SessionStore& store_;
};

}  // namespace pindle
