// What hook events alone cannot tell: a working session whose agent died, background work that
// went silent, Antigravity conversations that turn out to be sub-agents', and whether a reply
// sent through a held stop hook reached the agent.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/DeliveryProof.h"
#include "RivirOzid/Text.h"
#include "RivirOzid/TranscriptTurn.h"
#include "store/TovDirector.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

constexpr double checkSpacing = 30;
// A working session without a live process falls idle after this much quiet.
constexpr double deadAfter = 600;
constexpr double subagentSpacing = 10;
constexpr double proofWindow = 30;

// The file's modification date, or nothing when it cannot be read.
std::optional<Date> modified(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                                 static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// An id from an agent's input may name one file in a folder, never another folder.
bool usableName(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Where Claude Code keeps the output of its background tasks: the system's temporary folder.
std::filesystem::path temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

std::string fixed0(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Process-wide, never pruned: an id once found to be a sub-agent's is never asked about again.
std::set<std::string>& subagentIDs() {
    static std::set<std::string> ids;
    return ids;
}

std::map<std::string, Date>& subagentChecks() {
    static std::map<std::string, Date> checks;
    return checks;
}

// The sessions whose request stands as a card: the card's hook hears how the request ends.
std::unordered_set<std::string> askingThroughCards(const std::vector<Session>& list) {
    std::unordered_set<std::string> keys;
    for (const Session& record : list)
        if (record.isDecision()) keys.insert(record.key());
    return keys;
}

}  // namespace

void StoreUpkeep::checkLiveness(Date now) {
    store_.assertMainThread();
    if (now - lastLivenessCheck_ < checkSpacing) return;
    lastLivenessCheck_ = now;
    for (std::size_t i = 0; i < store_.sessions().size(); ++i) {
        const Session& record = store_.sessions()[i];
        if (record.awaitingProof) continue;
        // A question asked in the agent's own window stands as long as the agent that asks it
        // runs, however quiet its transcript (the user may take hours to answer): only its
        // agent's end rests it (DeadAgents).
        if (record.state != SessionState::working) continue;
        // Quiet background work is the background-work check's to judge.
        if (record.interim && record.interim->quiet) continue;
        // Without a process id only the transcript can tell.
        if (record.pid >= 1 && !processGone(record.pid)) continue;
        const Date lastSign =
            std::max(modified(record.transcript).value_or(distantPast), record.updated);
        if (now - lastSign > deadAfter) rest(i);
    }
}

void StoreUpkeep::rest(std::size_t index) {
    store_.editSessions([index](std::vector<Session>& list) { list[index].state = SessionState::idle; });
    store_.callResize();
}

void StoreUpkeep::checkDeclined() {
    store_.assertMainThread();
    const std::unordered_set<std::string> asking = askingThroughCards(store_.sessions());
    std::vector<DeclineWatch::Watched> watched;
    for (const Session& record : store_.sessions()) {
        const bool askedThere = record.state == SessionState::waiting || record.askedInTerminal;
        if (!askedThere || record.isDecision() || record.awaitingProof || record.transcript.empty() ||
            asking.contains(record.key()))
            continue;
        watched.push_back({record.key(), record.agent, record.transcript});
    }
    const std::vector<std::string> declined = declines_.declined(watched);
    if (declined.empty()) return;
    for (const std::string& key : declined) {
        const std::optional<std::size_t> at = store_.index(key);
        if (!at) continue;
        // As an interrupt does: the agent waits for the next prompt.
        store_.editSessions([i = *at](PanelState::Records& list) {
            list[i].state = SessionState::idle;
            list[i].dismissed = false;
            list[i].interim.reset();
            list[i].askedInTerminal = false;
        });
    }
    store_.archive().requestSave();
    store_.callResize();
    store_.updateMascot();
}

void StoreUpkeep::checkInterims(Date now) {
    store_.assertMainThread();
    if (now - lastInterimCheck_ < checkSpacing) return;
    lastInterimCheck_ = now;
    for (std::size_t i = 0; i < store_.list().size(); ++i) {
        const Session& record = store_.list()[i];
        if (record.state != SessionState::working || record.awaitingProof || !record.interim ||
            !record.interim->quiet || record.interim->asked)
            continue;
        const std::vector<BackgroundJob> tasks = record.interim->tasks;
        const double idle = now - lastActivity(record, tasks);
        const double age = now - record.interim->at;
        if (!(BackgroundWork::idleWindow(tasks) < idle || age > BackgroundWork::cap)) continue;
        const std::string reason = age > BackgroundWork::cap ? "cap" : "idle";
        const std::string detail = "idle=" + fixed0(idle) + "s age=" + fixed0(age) + "s " +
                                   BackgroundWork::counts(tasks);
        markLate(i, reason, detail);
    }
}

Date StoreUpkeep::lastActivity(const Session& session,
                                const std::vector<BackgroundJob>& jobs) const {
    Date latest = session.updated;
    auto consider = [&latest](const std::filesystem::path& path) {
        if (auto date = modified(path)) latest = std::max(latest, *date);
    };
    consider(session.transcript);
    const std::string& transcript = session.transcript;
    if (!transcript.ends_with(".jsonl")) return latest;

    const std::string stem = transcript.substr(0, transcript.size() - 6);
    const std::string folder = std::filesystem::path(transcript).parent_path().filename().string();
    const bool folderUsable = folder != "." && folder != "..";
    const std::filesystem::path tasks = temporaryFolder() / ("claude-" + std::to_string(::getuid())) /
                                        folder / session.sessionID / "tasks";
    for (const BackgroundJob& job : jobs) {
        if (!usableName(job.id)) continue;
        consider(stem + "/subagents/agent-" + job.id + ".jsonl");
        if (folderUsable && usableName(session.sessionID)) consider(tasks / (job.id + ".output"));
    }
    return latest;
}

void StoreUpkeep::markLate(std::size_t index, const std::string& reason,
                            const std::string& detail) {
    store_.assertMainThread();
    if (index >= store_.list().size()) return;
    const std::string id = store_.list()[index].id();
    const Agent agent = store_.list()[index].agent;
    const std::string sessionID = store_.list()[index].sessionID;
    const Date now = store_.clock_.now();
    store_.editSessions([&](std::vector<Session>& list) {
        Session& record = list[index];
        record.interim.reset();
        record.late = true;
        record.state = SessionState::finished;
        record.dismissed = false;
        record.expiredAt = now;
        record.deadline.reset();
        record.updated = now;
    });
    store_.log_.write("late", "background work silent (" + reason + ")", agent, sessionID, "Stop",
               AutoOpenGate::turn(store_.gate().replyTurn, id), store_.sessions()[index].message, detail);
    store_.mood_.setCompletion(store_.completion() + 1);
    if (!store_.anyFocused()) store_.closeOtherReplies(id);
    store_.editSessions([index](std::vector<Session>& list) { list[index].replyOpen = true; });
    store_.tov().attention(id + "#late", false,
                    store_.arrival(store_.autoOpening(agent, sessionID, "Stop", "late: background work silent", id)));
    store_.archive().requestSave();
    store_.callResize();
    store_.updateMascot();
}

void StoreUpkeep::dropSubagentSessions(Date now) {
    store_.assertMainThread();
    std::set<std::string>& known = subagentIDs();
    std::map<std::string, Date>& checks = subagentChecks();
    for (const Session& record : store_.list()) {
        if (record.agent != Agent::antigravity || known.count(record.sessionID)) continue;
        if (auto last = checks.find(record.sessionID);
            last != checks.end() && now - last->second < subagentSpacing)
            continue;
        checks[record.sessionID] = now;
        if (AntigravityTranscript::isSubagentConversation(record.sessionID,
                                                          AntigravityTranscript::conversationRoots()))
            known.insert(record.sessionID);
    }
    // Decision cards stay until they are answered or withdrawn.
    auto isSubagentRecord = [&known](const Session& record) {
        return record.agent == Agent::antigravity && known.count(record.sessionID) &&
               !record.isDecision();
    };
    if (std::none_of(store_.list().begin(), store_.list().end(), isSubagentRecord)) return;
    store_.editSessions([&](std::vector<Session>& list) { std::erase_if(list, isSubagentRecord); });
    store_.archive().requestSave();
    store_.callResize();
    store_.updateMascot();
}

void StoreUpkeep::proveDelivery(Date now) {
    store_.assertMainThread();
    for (std::size_t i = 0; i < store_.list().size(); ++i) {
        const Session& record = store_.list()[i];
        if (!record.awaitingProof) continue;
        if (now - record.updated > proofWindow) {
            store_.editSessions([i, now](std::vector<Session>& list) {
                list[i].state = SessionState::finished;
                list[i].awaitingProof = false;
                list[i].expiredAt = now;
            });
            store_.setNotice("Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");
            continue;
        }
        if (!record.hookPrinted) continue;
        if (record.agent == Agent::grok || record.agent == Agent::antigravity) {
            // Their hook's acknowledgement is all the proof there is.
            store_.editSessions([i](std::vector<Session>& list) {
                list[i].awaitingProof = false;
                list[i].state = SessionState::working;
                list[i].dismissed = true;
            });
            if (store_.cards().empty()) {
                const bool previous = store_.expanded();
                store_.assignExpanded(false);
                store_.expandedChanged(previous);
            }
            store_.callResize();
            continue;
        }
        if (!transcriptShowsAnswer(i)) continue;
        store_.editSessions([i](std::vector<Session>& list) {
            list[i].awaitingProof = false;
            list[i].state = SessionState::delivered;
        });
        store_.tov().gesture("celebrate");
        store_.callResize();
        QPointer<SessionStore> weak(&store_);
        store_.clock_.after(1.2, [weak, id = store_.list()[i].id()] {
            if (SessionStore* store = weak.data()) store->actions().retireDelivered(id);
        });
    }
}

bool StoreUpkeep::transcriptShowsAnswer(std::size_t index) const {
    const Session& record = store_.sessions()[index];
    // Only what was written after the reply was sent, read the way every agent file is read:
    // a FIFO or device named as a transcript gives nothing instead of blocking the app.
    const std::optional<std::string> bytes =
        AgentFiles::readRange(record.transcript, record.baseline, proofReadLimit);
    return bytes && DeliveryProof::containsAssistant(*bytes, record.agent);
}

}  // namespace pindle
