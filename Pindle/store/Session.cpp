/*
 * Answers questions about a session record: its ids and labels, whether its title may change,
 * whether it counts as working, where its row sorts and whether it may be cleared or dropped.
 * offerTitle() writes to the record and keepNewestRemembered() shortens a list; the rest only
 * read. No state is kept between calls, and the time is passed in. hasID() must follow the layout
 * that id() builds.
 */
#include "store/Session.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/ProjectName.h"
#include "store/AgentTraits.h"

namespace pindle {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int rowGroup(SessionState state) {
    if (state == SessionState::working || state == SessionState::sending ||
        state == SessionState::delivered)
        return 0;
    if (state == SessionState::waiting) return 1;
    return 2;
}

}  // namespace

std::string sessionKey(Agent agent, std::string_view sessionID) {
    std::string key{rawValue(agent)};
    key += ':';
    key += sessionID;
    return key;
}

std::string Session::id() const {
    std::string result = key();
    if (isDecision()) {
        result += ':';
        result += request.value_or("");
    }
    return result;
}

bool Session::hasID(std::string_view id) const {
    const std::string_view raw = rawValue(agent);
    // The length is tested first so that reading id[raw.size()] stays in range: with a six-letter
    // raw value and a four-letter session id, anything under eleven characters is refused.
    if (id.size() < raw.size() + 1 + sessionID.size() || !id.starts_with(raw) || id[raw.size()] != ':')
        return false;
    id.remove_prefix(raw.size() + 1);
    if (!id.starts_with(sessionID)) return false;
    id.remove_prefix(sessionID.size());
    // A session's own card must end here, so the id of one of its decision cards, which goes on
    // with a colon, does not match.
    if (!isDecision()) return id.empty();
    if (id.empty() || id.front() != ':') return false;
    id.remove_prefix(1);
    return id == request.value_or("");
}

std::optional<std::string> Session::launcherLabel() const {
    if (!launcher) return std::nullopt;
    return std::string(displayName(launcher->agent)) + " başlattı";
}

std::string Session::projectLabel() const {
    if (!launcherProject.empty()) return launcherProject;
    // Scratch folders name no project.
    static constexpr std::array<std::string_view, 4> scratch{"/private/tmp/", "/tmp/",
                                                             "/private/var/", "/var/"};
    // The prefixes end in a slash, so a project at /tmpfiles is not taken for scratch, and neither
    // is /tmp itself.
    for (std::string_view prefix : scratch)
        if (startsWith(cwd, prefix)) return {};
    return ProjectName::display(desktopProject, cwd, origin);
}

bool takesTitle(const Session& record, TitleSource source) {
    if (source == TitleSource::agentRecords || record.title.empty()) return true;
    // A title of unknown source gives way only to the agent's own records, which the line above
    // has already let through.
    if (!record.titleSource) return false;
    // A later custom title line is a rename; a prompt line names the session only once.
    return *record.titleSource < source || (source == TitleSource::transcript && *record.titleSource == source);
}

bool offerTitle(Session& record, const std::string& title, TitleSource source) {
    if (title.empty() && source != TitleSource::agentRecords) return false;
    // Both must match: the same words from a higher source still go through, so that the record's
    // rank rises and a lower source can no longer replace them.
    if (record.title == title && record.titleSource == source) return false;
    if (!takesTitle(record, source)) return false;
    record.title = title;
    record.titleSource = source;
    return true;
}

bool Session::isWorking(Date now) const {
    if (isDecision()) return false;
    if (state == SessionState::working || state == SessionState::sending) return true;
    // All of these must hold, and the cap is inclusive: an interim noted exactly the cap ago still
    // counts, a moment later it does not.
    if (state == SessionState::finished && interim && interim->asked && interim->quiet &&
        !interim->tasks.empty() && now - interim->at <= BackgroundWork::cap)
        return true;
    return false;
}

bool Session::precedes(const Session& a, const Session& b) {
    const int ga = rowGroup(a.state);
    const int gb = rowGroup(b.state);
    if (ga != gb) return ga < gb;
    return a.updated > b.updated;
}

bool clearableState(SessionState state) {
    return state != SessionState::working && state != SessionState::waiting && state != SessionState::sending;
}

bool onlyRemembered(const Session& record) {
    // A waiting row that shows no card asks in its agent's own window, as a restored one does;
    // the list remembers it like a finished turn.
    const bool rests = record.state == SessionState::finished || record.state == SessionState::waiting;
    return rests && record.dismissed && !record.isDecision() &&
           !record.request && !record.awaitingProof && !record.focused && record.draft.empty();
}

std::size_t keepNewestRemembered(std::vector<Session>& list, std::size_t keep) {
    std::vector<double> times;
    for (const Session& record : list)
        if (onlyRemembered(record)) times.push_back(record.updated.seconds);
    if (times.size() <= keep) return 0;
    // The keep-th newest time: everything newer stays, and as many at that time as there is room.
    const auto nth = times.begin() + static_cast<std::ptrdiff_t>(times.size() - keep);
    std::nth_element(times.begin(), nth, times.end());
    const double oldestKept = *nth;
    std::size_t atOldest = keep - static_cast<std::size_t>(std::count_if(
                                      times.begin(), times.end(), [&](double t) { return t > oldestKept; }));
    const std::size_t before = list.size();
    std::erase_if(list, [&](const Session& record) {
        if (!onlyRemembered(record) || record.updated.seconds > oldestKept) return false;
        if (record.updated.seconds == oldestKept && atOldest > 0) {
            --atOldest;
            return false;
        }
        return true;
    });
    return before - list.size();
}

void logGaveWay(std::size_t count, std::string_view when) {
    if (count == 0) return;
    // The view need not end in a null byte, so its length is passed as the precision, which printf
    // takes as an int.
    std::fprintf(stderr,
                 "pindle: %zu finished sessions dropped %.*s: the list keeps only the newest %zu "
                 "that show no card and hold nothing typed or waiting\n",
                 count, static_cast<int>(when.size()), when.data(), finishedKept);
    std::fflush(stderr);
}

}  // namespace pindle
