/*
 * Keeps the rows of removed sessions in memory and guards the archive file's state. Opening or
 * retrying passes the read result through one step that sets or clears the refusal, while save
 * requests are merged behind a single clock timer.
 */
#include "store/ArchiveKeeper.h"

#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"

namespace pindle {

ArchiveKeeper::ArchiveKeeper(Clock& clock) : clock_(clock) {}

// The timer's callback captures this, so it must not outlive the keeper.
ArchiveKeeper::~ArchiveKeeper() { cancelPending(); }

std::optional<ArchivedSession> ArchiveKeeper::hiddenRow(const std::string& key) const {
    if (auto it = hidden_.find(key); it != hidden_.end()) return it->second;
    return std::nullopt;
}

void ArchiveKeeper::hide(ArchivedSession row) {
    std::string key = row.id();
    hidden_.insert_or_assign(std::move(key), std::move(row));
}

bool ArchiveKeeper::unhide(const std::string& key) { return hidden_.erase(key) > 0; }

std::size_t ArchiveKeeper::forgetEndedBefore(Date before) {
    return std::erase_if(hidden_, [&](const auto& entry) { return entry.second.ended && entry.second.updated < before; });
}

SessionArchive::Loaded ArchiveKeeper::open(const std::filesystem::path& file) {
    file_ = file;
    Files::removeStaleTemporaries(file, std::filesystem::file_time_type::clock::now());
    return take(SessionArchive::read(file, limits_));
}

SessionArchive::Loaded ArchiveKeeper::retry() {
    if (!file_ || !refusal_) return {};
    return take(SessionArchive::read(*file_, limits_));
}

// Needs file_ to be set, since the refusal text may name it; open() stores it first and retry()
// checks it.
SessionArchive::Loaded ArchiveKeeper::take(SessionArchive::Loaded loaded) {
    if (loaded.mayBeReplaced())
        refusal_.reset();
    else
        refusal_ = "Liste dosyası okunamıyor, üzerine yazılmıyor. " +
                   (loaded.refusedFolder.empty()
                        ? faultText(FaultObject::list, loaded.error, *file_, limits_.bytes)
                        : faultText(FaultObject::folder, loaded.error, loaded.refusedFolder));
    return loaded;
}

void ArchiveKeeper::wrote(bool written) {
    if (written)
        writtenAt_ = clock_.now().seconds;
    else
        changesWaiting_ = true;
}

void ArchiveKeeper::saveSoon(std::function<void()> save) {
    // Set even when a timer is already pending, because writing() may have cleared it since.
    changesWaiting_ = true;
    if (pending_) return;
    pending_ = clock_.after(saveDelay, [this, save = std::move(save)] {
        // Cleared before the save runs, so that a saveSoon() made from within it can start a new
        // timer.
        pending_.reset();
        save();
    });
}

void ArchiveKeeper::cancelPending() {
    if (pending_) clock_.cancel(*pending_);
    pending_.reset();
}

}  // namespace pindle
