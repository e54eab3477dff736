/*
 * Turns store activity into lines that leave through trace(). StoreTrace remembers in seen_ the
 * last state and dismissed flag of each id; note() compares a record with that and speaks only on
 * a difference. Normally sessionsChanged() visits just the reported indexes and ids, while
 * passOverAll() goes through the whole list at construction and when the changes are marked whole.
 */
#include "app/StoreTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "RivirOzid/Text.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// The message's first line, short enough for one terminal line.
std::string excerpt(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    constexpr std::size_t limit = 60;
    // Cut by characters, not bytes, so that a multi-byte one is not split: 60 stay as they are, 61
    // become the first 60 and an ellipsis.
    if (Text::characterCount(line) > limit) line = Text::prefixCharacters(line, limit) + "…";
    return line;
}

}  // namespace

void trace(std::string_view line) {
    // Session ids and messages come from the agents: no control character of theirs reaches
    // the terminal.
    const std::string shown = Text::withoutControls(line);
    std::fprintf(stderr, "pindle: %s\n", shown.c_str());
    std::fflush(stderr);
}

std::string unsavedLine(std::string_view why, const SessionStore::Unsaved& unsaved, Date now) {
    std::string line = std::string(why) + " while the main thread is busy: quitting without it; ";
    if (std::isnan(unsaved.savedAt)) {
        line += "sessions not saved in this run";
    } else {
        // A clock behind savedAt counts as 0 s. With now at 100.0 and savedAt at 97.4, the 2.6 s
        // between them are told as 3.
        const long ago = std::lround(std::max(0.0, now.seconds - unsaved.savedAt));
        line += "sessions as saved " + std::to_string(ago) + " s ago";
        if (unsaved.changes) line += ", later changes not saved";
    }
    if (unsaved.received > 0) line += ", " + std::to_string(unsaved.received) + " received events not applied";
    return line;
}

void traceEvents(const SetupCheck& check) {
    QObject::connect(&check, &SetupCheck::eventTold, &check, [](const HookEvent& event) {
        trace("event " + std::string(rawValue(event.agent)) + " " + event.event + " " +
              event.sessionID);
    });
}

StoreTrace::StoreTrace(SessionStore& store, QObject* parent) : QObject(parent), store_(store) {
    store.panelState().trackChanges();
    // seen_ is still empty here, so each session already in the store gets a line.
    passOverAll();
    connect(&store, &SessionStore::sessionsChanged, this, &StoreTrace::sessionsChanged);
    connect(&store, &SessionStore::faultChanged, this, [this] {
        if (!store_.fault().empty()) trace("fault: " + store_.fault());
    });
    connect(&store, &SessionStore::saveFaultChanged, this, [this] {
        if (!store_.saveFault().empty()) trace(store_.saveFault());
    });
}

void StoreTrace::note(const Session& record) {
    ++looked_;
    const Seen seen{record.state, record.dismissed};
    auto [at, added] = seen_.try_emplace(record.id(), seen);
    if (!added) {
        // A new message or tool name alone is not told: only state and dismissed are compared.
        if (at->second == seen) return;
        at->second = seen;
    }
    std::string line = at->first + " " + std::string(label(record.state));
    if (record.dismissed) line += " (no card)";
    if (record.isDecision()) line += " " + record.toolName;
    if (!record.message.empty()) line += " \"" + excerpt(record.message) + "\"";
    trace(line);
}

void StoreTrace::passOverAll() {
    // Entries move from here back to seen_ as their records turn up, so what is left after the
    // loop belongs to records no longer in the list.
    std::unordered_map<std::string, Seen> before = std::move(seen_);
    seen_.clear();
    for (const Session& record : store_.sessions()) {
        // Known records keep what was seen of them, so only a change is told.
        if (auto known = before.find(record.id()); known != before.end()) {
            seen_.insert(before.extract(known));
        }
        note(record);
    }
    for (const auto& [id, seen] : before)
        if (!seen_.count(id)) trace(id + " gone");
}

void StoreTrace::sessionsChanged() {
    PanelState::Changes changes = store_.panelState().takeChanges();
    if (changes.whole) {
        passOverAll();
        return;
    }
    const std::vector<Session>& records = store_.sessions();
    for (std::size_t i : changes.changed)
        if (i < records.size()) note(records[i]);
    for (const std::string& id : changes.gone) {
        // An id reported gone may be in the store again; its entry then stays. Of the rest, only
        // ids noted before get a line.
        if (store_.contains(id)) continue;
        if (seen_.erase(id) > 0) trace(id + " gone");
    }
}

}  // namespace pindle
