#include "panel/ContentHold.h"

#include <algorithm>

namespace pindle::ContentHold {

namespace {

const Session* find(const std::vector<Session>& list, const std::string& id) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const Session& s) { return s.id() == id; });
    return at == list.end() ? nullptr : &*at;
}

// The held rows in their places, each as the store has it now in either list or among the
// cards; a row whose session is gone, or one the user acted on, follows the store.
std::vector<Session> mergeRows(const std::vector<Session>& held, const RowLists& is, const ContentReading& fresh,
                               const std::set<std::string>& released) {
    std::vector<Session> out;
    out.reserve(held.size());
    for (const Session& was : held) {
        const std::string id = was.id();
        const Session* now = find(is.working, id);
        if (!now) now = find(is.other, id);
        if (!now && !released.contains(id)) now = find(fresh.sessions, id);
        if (now) out.push_back(*now);
    }
    return out;
}

}  // namespace

ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const std::optional<std::string>& under) {
    ContentReading r = fresh;
    r.withdrawn.clear();
    r.others.clear();
    for (const Session& was : held.others) {
        const std::string id = was.id();
        if (const Session* now = find(fresh.others, id)) {
            r.others.push_back(*now);
        } else if (!released.contains(id)) {
            // Nothing waits on it any more: no countdown runs on it.
            r.others.push_back(was);
            r.others.back().deadline.reset();
            r.withdrawn[id];
        }
    }
    std::vector<Session> arrived;
    for (const Session& card : fresh.others)
        if (!find(held.others, card.id())) arrived.push_back(card);
    auto at = r.others.begin();
    if (under)
        if (const auto found = std::find_if(r.others.begin(), r.others.end(),
                                            [&](const Session& s) { return s.id() == *under; });
            found != r.others.end())
            at = found + 1;
    r.others.insert(at, arrived.begin(), arrived.end());

    static const RowLists none;
    const RowLists& was = held.lists ? *held.lists : none;
    const RowLists& is = fresh.lists ? *fresh.lists : none;
    r.lists = OpenContent::rowLists(mergeRows(was.working, is, fresh, released),
                                    mergeRows(was.other, is, fresh, released));
    // The notices stand above the cards: a new one would push every card down, unless the
    // user's own act already moved them.
    if (released.empty()) {
        r.fault = held.fault;
        r.saveFault = held.saveFault;
        r.notice = held.notice;
        r.approvalWaiting = held.approvalWaiting;
        r.setupNotice = held.setupNotice;
        r.update = held.update;
    }
    // The empty state comes and goes with the hold, as the rows it stands for do; but it never
    // stands beside a card or row that shows.
    const bool shows = !r.others.empty() || !r.lists->working.empty() || !r.lists->other.empty();
    if (held.sessions.empty() != fresh.sessions.empty() && !(held.sessions.empty() && shows))
        r.sessions = held.sessions;
    return r;
}

}  // namespace pindle::ContentHold
