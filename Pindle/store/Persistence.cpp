/*
 * Loads continuation counts from the settings once at construction, then changes them in memory
 * and writes the full set back after each prompt or sent reply. Session metadata is replaced as a
 * whole between beginRefresh and finishRefresh. Project names come from a loop with the caller:
 * lookUpProject applies a known result or names a transcript to scan, and keepProjectScan stores
 * what the scan found for the next lookup.
 */
#include "store/Persistence.h"

#include <limits>
#include <system_error>

#include <QVariantMap>

#include "RivirOzid/Places.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

// The stored continuation counts, or none when any of them is not an integer we can hold.
ContinuationCounter storedContinuations(const Settings& settings) {
    ContinuationCounter counter;
    const QVariant stored = settings.object(settingSpec(SettingKey::claudeContinuations).name);
    if (stored.typeId() != QMetaType::QVariantMap) return counter;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One bad value drops the counts already read too: {a: 2, b: "x"} gives an empty counter,
        // not a: 2.
        if (it.value().typeId() != QMetaType::LongLong) return {};
        const qint64 count = it.value().toLongLong();
        // Checked before the cast below, which would otherwise change a count outside int's range.
        if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max())
            return {};
        counter.counts[it.key().toStdString()] = static_cast<int>(count);
    }
    return counter;
}

QVariantMap countsValue(const ContinuationCounter& counter) {
    // Widened to qint64 so that each value is a LongLong, the one type storedContinuations
    // accepts.
    QVariantMap counts;
    for (const auto& [session, count] : counter.counts)
        counts.insert(QString::fromStdString(session), qint64(count));
    return counts;
}

std::optional<int> storedInteger(const Settings& settings, std::string_view name) {
    const QVariant value = settings.object(name);
    // Decided by the stored type: text, a bool or a double gives none, even where QVariant could
    // convert it.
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

Persistence::Persistence(Clock& clock, Settings& settings,
                         std::optional<std::filesystem::path> home)
    : settings_(settings),
      home_(std::move(home)),
      archive_(clock),
      continuation_(storedContinuations(settings)),
      metadataRefresh_(distantPast) {}

std::filesystem::path Persistence::home() const {
    if (home_) return *home_;
    return Places::home().value_or(std::filesystem::path());
}

int Persistence::retentionMinutes() const {
    // Both settings are read at each call, so a changed one counts from the next call on.
    return SessionPolicy::retentionMinutes(
        storedInteger(settings_, SessionPolicy::retentionKey),
        storedInteger(settings_, settingSpec(SettingKey::retentionHours).name));
}

void Persistence::userPrompt(const std::string& sessionID) {
    continuation_.userPrompt(sessionID);
    // Every typed prompt changes it: written a moment later, once per burst.
    settings_.setSoon(settingSpec(SettingKey::claudeContinuations).name, countsValue(continuation_));
}

void Persistence::sent(const std::string& sessionID) {
    continuation_.sent(sessionID);
    settings_.set(settingSpec(SettingKey::claudeContinuations).name, countsValue(continuation_));
}

std::optional<SessionMetadata> Persistence::metadataEntry(const std::string& key) const {
    // Returns a copy, which stays valid when finishRefresh replaces the map.
    if (auto it = metadata_.find(key); it != metadata_.end()) return it->second;
    return std::nullopt;
}

bool Persistence::beginRefresh(Date now) {
    if (refreshingMetadata_) return false;
    refreshingMetadata_ = true;
    // The time a refresh starts, not when it ends.
    metadataRefresh_ = now;
    return true;
}

void Persistence::finishRefresh(Metadata loaded) {
    // Replaces rather than merges: a key absent from `loaded` loses its entry. Until this runs,
    // beginRefresh refuses every new refresh.
    metadata_ = std::move(loaded);
    refreshingMetadata_ = false;
}

Persistence::ProjectLookup Persistence::lookUpProject(Session& record) const {
    ProjectLookup lookup;
    if (record.agent != Agent::claude) return lookup;
    const auto known = projectScans_.find(record.key());
    if (known != projectScans_.end()) {
        const ProjectName::Scan& scan = known->second.first;
        if (scan.kind == ProjectName::Scan::Kind::project) {
            // Compared before the assignment, so a record that already has the name is not
            // announced again.
            lookup.changed = record.desktopProject != scan.project->name;
            record.desktopProject = scan.project->name;
            return lookup;
        }
        // A settled answer like a found project: the transcript is not looked at again, however
        // much it grows. Other kinds go on to the size check.
        if (scan.kind == ProjectName::Scan::Kind::none) return lookup;
    }
    // Claude Code's own place for the transcript; no path is formed from an id that is not a
    // plain one.
    std::string path = !record.transcript.empty()
                           ? record.transcript
                           : ProjectName::claudeTranscript(home(), record.cwd, record.sessionID);
    if (path.empty()) return lookup;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0) return lookup;
    // A scan kept at 4096 bytes is not repeated while the file has 4096; at 5000 it is named
    // again.
    if (known != projectScans_.end() && known->second.second == size) return lookup;  // unchanged
    lookup.toScan = TranscriptToScan{std::move(path), size};
    return lookup;
}

void Persistence::keepProjectScan(const std::string& key, const ProjectName::Scan& scan, std::uint64_t size) {
    // Until this is stored, each lookup names the same transcript again. The size must be the one
    // the scan was given, so that growth during the scan shows as a difference later.
    projectScans_.insert_or_assign(key, ProjectScan{scan, size});
}

}  // namespace pindle
