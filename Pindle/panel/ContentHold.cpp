#include "panel/ContentHold.h"

#include <algorithm>

namespace pindle::ContentHold {

namespace {

// The held list in its order: a released session as the store has it now (gone when the store
// has it no more), every other one as it was.
std::vector<Session> mergeList(const std::vector<Session>& held, const std::vector<Session>& fresh,
                               const std::set<std::string>& released) {
    std::vector<Session> out;
    out.reserve(held.size());
    for (const Session& was : held) {
        if (!released.contains(was.id())) {
            out.push_back(was);
            continue;
        }
        const auto now = std::find_if(fresh.begin(), fresh.end(), [&](const Session& s) { return s.id() == was.id(); });
        if (now != fresh.end()) out.push_back(*now);
    }
    return out;
}

}  // namespace

ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const std::optional<std::string>& anchor) {
    ContentReading r = fresh;
    std::set<std::string> following = released;
    if (anchor) following.insert(*anchor);
    r.others = mergeList(held.others, fresh.others, following);
    if (anchor) {
        const auto shown = [&](const Session& s) { return s.id() == *anchor; };
        const auto now = std::find_if(fresh.others.begin(), fresh.others.end(), shown);
        if (now != fresh.others.end() && std::none_of(r.others.begin(), r.others.end(), shown))
            r.others.push_back(*now);
    }
    static const RowLists none;
    const RowLists& was = held.lists ? *held.lists : none;
    const RowLists& is = fresh.lists ? *fresh.lists : none;
    r.lists = OpenContent::rowLists(mergeList(was.working, is.working, released),
                                    mergeList(was.other, is.other, released));
    // The notices stand above the cards: a new one would push every card down.
    r.fault = held.fault;
    r.saveFault = held.saveFault;
    r.notice = held.notice;
    r.approvalWaiting = held.approvalWaiting;
    r.setupNotice = held.setupNotice;
    r.update = held.update;
    // The empty state comes and goes with the hold, as the rows it stands for do.
    if (held.sessions.empty() != fresh.sessions.empty()) r.sessions = held.sessions;
    return r;
}

}  // namespace pindle::ContentHold
