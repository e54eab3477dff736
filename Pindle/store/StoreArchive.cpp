// The session list across launches: what goes into sessions.json, what comes back from it and
// from the agents' own records, and how long a session may be away and still come back.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <tuple>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <unordered_set>

#include <QPointer>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/TranscriptTurn.h"
#include "platform/OffMainThread.h"
#include "store/DeclineWatch.h"
#include "store/StoreArchive.h"

#include "store/SessionStore.h"

namespace pindle {

// Every row the list keeps must pass the archive's shape check, with room for the cards and
// the hidden rows beside them.
static_assert(SessionArchive::rowLimit >= 10 * finishedKept);

namespace {

// A session whose request stands as a card asks in its own window once the app has let go of
// the card's hook: it is saved as waiting.
ArchivedSession archived(const Session& record, bool asking) {
    ArchivedSession row(record.agent, record.sessionID, record.cwd, record.title,
                        std::string(label(asking ? SessionState::waiting : record.state)), record.message,
                        record.updated, record.transcript, record.desktopID, false, record.desktopProject,
                        record.launcher, record.run ? std::optional(true) : std::nullopt);
    row.agentProcess = record.agentProcess;
    return row;
}

// A row saved while its session waited, whose transcript can tell whether its terminal still asks.
bool savedAsking(const ArchivedSession& row) {
    return row.state == label(SessionState::waiting) && !row.transcript.empty();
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
    // A restored session is a finished one that shows no card, until its transcript tells that
    // its terminal still asks (StoreArchive::tailsRead): then it waits as a row does once its
    // card has gone, for as long as its agent runs.
    record.state = SessionState::finished;
    record.dismissed = true;
    record.agentProcess = row.agentProcess;
    record.restored = true;
    // Had since the run that saved it at least.
    record.since = row.updated;
    record.stoppedAt = distantPast;
    return record;
}

GiveWay giveWay(const ArchivedSession& row) { return row.ended ? GiveWay::ended : GiveWay::remembered; }

// A row the user removed records what the user did.
Standing standing(const ArchivedSession& row) {
    return {giveWay(row), !row.ended, row.updated.seconds, row.updated.seconds};
}

Standing standing(const Session& record) {
    // A reply being typed is a reply too.
    return {onlyRemembered(record) ? GiveWay::remembered : GiveWay::stays, record.acted || !record.draft.empty(),
            record.since.value_or(record.updated).seconds, record.updated.seconds};
}

// A removed session is remembered until its next prompt or stop, which may never come: the
// oldest memories give way before the list outgrows what a start reads back, which would leave
// the whole list unread. Ended sessions go before any the user removed.
void forgetOldestHidden(std::map<std::string, ArchivedSession>& hidden, std::size_t room, std::size_t rowLimit) {
    if (hidden.size() <= room) return;
    std::vector<std::tuple<GiveWay, double, std::string>> order;
    order.reserve(hidden.size());
    for (const auto& [key, row] : hidden) order.emplace_back(giveWay(row), row.updated.seconds, key);
    const auto newestForgotten = order.begin() + static_cast<std::ptrdiff_t>(hidden.size() - room);
    std::nth_element(order.begin(), newestForgotten, order.end());
    std::size_t ended = 0;
    for (auto it = order.begin(); it != newestForgotten; ++it) {
        ended += std::get<GiveWay>(*it) == GiveWay::ended;
        hidden.erase(std::get<std::string>(*it));
    }
    const std::size_t removed = static_cast<std::size_t>(newestForgotten - order.begin()) - ended;
    if (ended)
        std::fprintf(stderr,
                     "pindle: %zu ended sessions forgotten: the list keeps at most %zu rows, and these were "
                     "the oldest\n",
                     ended, rowLimit);
    if (removed)
        std::fprintf(stderr,
                     "pindle: %zu removed sessions forgotten: the list keeps at most %zu rows, and these "
                     "were the oldest\n",
                     removed, rowLimit);
    std::fflush(stderr);
}

void tellLeftOut(std::size_t count, std::size_t bytes) {
    std::fprintf(stderr,
                 "pindle: %zu sessions left out of the saved list: it keeps at most %zu bytes, and ended "
                 "sessions go first, then the newest that nobody answered or replied to\n",
                 count, bytes);
    std::fflush(stderr);
}

}  // namespace

void StoreArchive::forgetLeftOut(const ArchiveSnapshot& snapshot, const std::vector<std::size_t>& leftOut) {
    if (leftOut.empty()) return;
    ArchiveKeeper& archive = store_.kept_.archive();
    // What may go goes from the list too, so that the next save has no more to leave out; a card
    // stays on screen and is only missing from the file.
    std::set<std::string> forgotten;
    for (std::size_t i : leftOut) {
        const ArchivedSession& row = snapshot.rows[i];
        if (snapshot.standings[i].kind == GiveWay::stays) continue;
        if (row.hidden) {
            // Unless the user removed the session again while the list was written.
            const std::optional<ArchivedSession> now = archive.hiddenRow(row.id());
            if (now && now->updated == row.updated) archive.unhide(row.id());
        } else {
            forgotten.insert(row.id());
        }
    }
    if (!forgotten.empty())
        store_.editSessions([&](std::vector<Session>& list) {
            std::erase_if(list, [&](const Session& record) { return onlyRemembered(record) && forgotten.count(record.id()); });
        });
    tellLeftOut(leftOut.size(), snapshot.limits.bytes);
}

ArchiveWriter& StoreArchive::writer() {
    if (!writer_)
        writer_ = std::make_unique<ArchiveWriter>(
            store_.services_.archiveInBackground,
            [this](const ArchiveSnapshot& snapshot, ArchiveWritten written) { this->written(snapshot, std::move(written)); });
    return *writer_;
}

void StoreArchive::written(const ArchiveSnapshot& snapshot, ArchiveWritten written) {
    store_.assertMainThread();
    ArchiveKeeper& archive = store_.kept_.archive();
    archive.wrote(!written.failure);
    lastWritten_ = !written.failure;
    if (written.failure) {
        // The list in memory stays as it is; the next save tries again.
        std::string why;
        try {
            std::rethrow_exception(written.failure);
        } catch (const std::exception& error) {
            why = userText(error, FaultObject::list);
        } catch (...) {
        }
        store_.mood_.setSaveFault("Liste kaydedilemedi: " + why);
        return;
    }
    forgetLeftOut(snapshot, written.leftOut);
    if (!store_.saveFault().empty()) store_.mood_.setSaveFault({});
}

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
    archive.forgetEndedBefore(store_.clock_.now() - ArchiveKeeper::endedKept);
    const std::size_t rowLimit = archive.limits().rows;
    std::vector<ArchivedSession> rows;
    std::vector<Standing> standings;
    std::set<std::string> asking = keptAsking_;
    for (const Session& record : store_.sessions())
        if (record.isDecision()) asking.insert(record.key());
    for (const Session& record : store_.sessions())
        if (!record.isDecision()) {
            // A restored row not yet judged by its transcript is written as it was read.
            const bool unread = record.restored && unread_.contains(record.id());
            rows.push_back(archived(record, unread || asking.contains(record.id())));
            standings.push_back(standing(record));
        }
    forgetOldestHidden(archive.hiddenRows(), rowLimit - std::min(rows.size(), rowLimit), rowLimit);
    for (const auto& [key, row] : archive.hidden()) {
        rows.push_back(row);
        standings.push_back(standing(row));
    }
    archive.writing();
    writer().submit({*archive.file(), archive.limits(), std::move(rows), std::move(standings)});
    // In the background the outcome comes later (saveAndWait() waits for it).
    return writer_->background() || lastWritten_;
}

bool StoreArchive::saveAndWait() {
    store_.assertMainThread();
    const bool handedOver = save();
    if (writer_) writer_->wait();
    return handedOver && lastWritten_;
}

void StoreArchive::keepAsking() {
    store_.assertMainThread();
    for (const Session& record : store_.sessions())
        if (record.isDecision()) keptAsking_.insert(record.key());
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
    const Date now = store_.clock_.now();
    const Date cutoff = now - store_.retentionMinutes() * 60.0;
    const Date endedSince = now - ArchiveKeeper::endedKept;
    // The keys already listed, once: a look-up per row while the list grows would index the
    // list again at every row.
    std::unordered_set<std::string> listed;
    listed.reserve(store_.sessions().size() + rows.size());
    std::size_t remembered = 0;
    for (const Session& record : store_.sessions()) {
        listed.insert(record.id());
        remembered += onlyRemembered(record);
    }
    std::vector<Session> fresh;
    std::set<std::string> savedWaiting;
    for (ArchivedSession row : rows) {
        // A time ahead of the clock (written while it was set ahead, or nonsense) would sort
        // first and never expire: it reads as now.
        if (!(row.updated <= now)) row.updated = now;
        std::string key = row.id();
        if (row.hidden) {
            if (!row.ended || row.updated >= endedSince) archive.hide(std::move(row));
            continue;
        }
        if (listed.count(key)) continue;  // the live record (or an earlier row) wins
        if (auto removed = archive.hiddenRow(key)) {
            // Removed after this row was written: it stays removed.
            if (removed->updated >= row.updated) continue;
            archive.unhide(key);
        }
        if (row.updated < cutoff) continue;
        if (savedAsking(row)) savedWaiting.insert(key);
        listed.insert(std::move(key));
        fresh.push_back(restored(row));
    }
    if (fresh.empty()) return;
    // The list is cut to what it keeps before any transcript is read: what a start costs follows
    // the rows it shows, not the rows the file holds.
    logGaveWay(keepNewestRemembered(fresh, finishedKept > remembered ? finishedKept - remembered : 0),
               "at restore");
    for (const Session& record : fresh)
        if (savedWaiting.contains(record.id())) {
            queuedTails_.push_back({record.id(), record.agent, record.transcript});
            unread_.insert(record.id());
        }
    PanelState::Records list = store_.list();
    const std::size_t first = list.size();
    for (Session& record : fresh) list.push_back(std::move(record));
    // Once every row is in: a run restored with the session that launched it finds it.
    for (std::size_t i = first; i < list.size(); ++i)
        if (store_.sessions()[i].launcher) store_.titles_.fillLauncherProject(list[i]);
    store_.panel_.announce();
    readTails();
}

void StoreArchive::releaseTails() {
    store_.assertMainThread();
    tailsHeld_ = false;
    readTails();
}

void StoreArchive::readTails() {
    if (tailsHeld_ || queuedTails_.empty()) return;
    std::vector<TailCheck> checks = std::exchange(queuedTails_, {});
    TailReader read = readTail_ ? readTail_ : TailReader([](const std::string& path, std::size_t bytes) {
        return AgentFiles::readTail(path, bytes);
    });
    offMainThread(
        &store_,
        [checks, read] {
            // Rows naming one transcript share its reading.
            std::map<std::pair<Agent, std::string>, bool> asks;
            std::set<std::string> asking;
            for (const TailCheck& check : checks) {
                auto [found, fresh] = asks.try_emplace({check.agent, check.transcript}, false);
                if (fresh) {
                    const std::optional<std::string> tail = read(check.transcript, DeclineWatch::tailLimit);
                    found->second = tail && TranscriptTurn::awaitsToolResult(check.agent, *tail);
                }
                if (found->second) asking.insert(check.key);
            }
            return asking;
        },
        [checks](SessionStore& store, std::set<std::string> asking) { store.archive().tailsRead(checks, asking); },
        // Unread, a row stays finished: it shows no question its terminal may no longer ask.
        [](const std::string&) { return std::set<std::string>(); });
}

void StoreArchive::tailsRead(const std::vector<TailCheck>& checks, const std::set<std::string>& asking) {
    store_.assertMainThread();
    for (const TailCheck& check : checks) unread_.erase(check.key);
    if (asking.empty()) return;
    bool changed = false;
    PanelState::Records list = store_.list();
    const std::vector<Session>& sessions = store_.sessions();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Session& record = sessions[i];
        // An event of the session meanwhile, or its removal, tells more than the transcript did.
        if (record.isDecision() || !record.restored || record.state != SessionState::finished || !record.dismissed ||
            !asking.contains(record.id()))
            continue;
        // Its terminal still asks: it waits as a row does once its card has gone.
        list[i].state = SessionState::waiting;
        changed = true;
    }
    if (changed) store_.panel_.announce();
}

}  // namespace pindle
