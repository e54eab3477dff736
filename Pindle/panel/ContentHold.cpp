#include "panel/ContentHold.h"

#include <algorithm>

#include "panel/SessionRow.h"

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

// Where rows that came go into `list`: right after the last row the pointer has reached, so
// every row it has reached keeps its place; none when that is the list's end and `endBlocked`
// (something after the list lies under or above the pointer and would move).
std::optional<std::size_t> slotFor(const std::vector<Session>& list, const Resting& resting, bool endBlocked) {
    std::size_t slot = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (resting.reached.contains(list[i].id())) slot = i + 1;
    if (slot == list.size() && endBlocked) return std::nullopt;
    return slot;
}

// The rows of `fresh` that show nowhere yet, in the store's order.
std::vector<Session> arrivedRows(const std::vector<Session>& freshList, const std::set<std::string>& shown) {
    std::vector<Session> out;
    for (const Session& s : freshList)
        if (!shown.contains(s.id())) out.push_back(s);
    return out;
}

void insertAt(std::vector<Session>& list, std::size_t slot, const std::vector<Session>& rows) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(slot), rows.begin(), rows.end());
}

// The rows of `is` that show nowhere in `lists` or among `cards` yet: working ones, then others.
std::pair<std::vector<Session>, std::vector<Session>> arrivedRowsOf(const RowLists& lists, const RowLists& is,
                                                                    const std::vector<Session>& cards) {
    std::set<std::string> shown;
    using List = const std::vector<Session>*;
    for (List list : {List(&lists.working), List(&lists.other), List(&lists.below), List(&cards)})
        for (const Session& s : *list) shown.insert(s.id());
    return {arrivedRows(is.working, shown), arrivedRows(is.other, shown)};
}

// Whether the pointer has reached a card or an other row: the working rows' end lies above it.
bool pastWorking(const RowLists& lists, const std::vector<Session>& cards, const Resting& resting) {
    using List = const std::vector<Session>*;
    for (List list : {List(&cards), List(&lists.other)})
        for (const Session& s : *list)
            if (resting.reached.contains(s.id())) return true;
    return false;
}

// Puts the rows that came into the held lists where they move nothing under the pointer. A
// working session's row goes among the working rows; when their end lies above the pointer and
// the cards or other rows under it would move (`workingEndBlocked`), it goes among the other rows
// below it instead. With `under` (the pointer below both lists, and room under them), rows go
// under "Hepsini temizle" (after those there the pointer has reached): a list's end may be
// scrolled out of view. They stay there while the pointer is below both lists.
void placeArrivedRows(RowLists& lists, std::vector<Session> working, std::vector<Session> other,
                      const Resting& resting, bool under, bool workingEndBlocked) {
    if (working.empty() && other.empty()) return;
    if (under) {
        working.insert(working.end(), other.begin(), other.end());
        insertAt(lists.below, *slotFor(lists.below, resting, false), working);
        return;
    }
    if (!working.empty()) {
        if (const auto slot = slotFor(lists.working, resting, workingEndBlocked)) {
            insertAt(lists.working, *slot, working);
            working.clear();
        }
    }
    other.insert(other.begin(), working.begin(), working.end());
    if (!other.empty()) insertAt(lists.other, *slotFor(lists.other, resting, false), other);
}

// Whether cards that went under "Hepsini temizle" may rejoin the cards where a card that came
// goes (right after the card under the pointer, or first): not while the pointer is off the cards
// but has reached one, or a row of the other list, which they would push down.
bool cardsRejoin(const ContentReading& held, const RowLists& lists, const Resting& resting) {
    if (held.belowCards.empty()) return false;
    if (resting.card && !held.belowCards.contains(*resting.card)) return true;
    for (const std::vector<Session>* list : {&held.others, &lists.other})
        for (const Session& s : *list)
            if (!held.belowCards.contains(s.id()) && resting.reached.contains(s.id())) return false;
    return true;
}

// Whether what came shows whole below the pointer: each card and the rows a gap apart, the
// cards first in the room their area has under the card under the pointer.
bool fitsBelow(const std::vector<Session>& cards, std::size_t rows, const Resting& resting) {
    double cardsNeed = 0;
    for (const Session& card : cards)
        cardsNeed += OpenContent::spacing + (resting.cardHeight ? resting.cardHeight(card) : 0);
    double need = std::max(0.0, cardsNeed - resting.cardsRoom);
    if (rows > 0) need += OpenContent::spacing + SessionRow::height * static_cast<double>(rows);
    return need <= resting.roomBelow;
}

}  // namespace

bool bringsBack(const ContentReading& held, const Resting& resting) {
    if (resting.pastLists) return false;
    static const RowLists none;
    const RowLists& lists = held.lists ? *held.lists : none;
    return !lists.below.empty() || cardsRejoin(held, lists, resting);
}

ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const Resting& resting) {
    ContentReading r = fresh;
    r.withdrawn.clear();
    r.others.clear();
    r.belowCards.clear();
    r.arrived = held.arrived;
    r.keepsHeight = held.keepsHeight;
    static const RowLists none;
    const RowLists& was = held.lists ? *held.lists : none;
    const RowLists& is = fresh.lists ? *fresh.lists : none;
    // Once the pointer is no longer below both lists, what went under "Hepsini temizle" rejoins
    // them where what comes now would go: the button is under every row again, and nothing the
    // pointer has reached moves.
    const bool rowsRejoin = !resting.pastLists;
    const bool cardsBack = rowsRejoin && cardsRejoin(held, was, resting);
    std::vector<Session> rejoining;
    for (const Session& card : held.others) {
        const std::string id = card.id();
        if (const Session* now = find(fresh.others, id)) {
            r.others.push_back(*now);
        } else if (!released.contains(id)) {
            // Nothing waits on it any more: no countdown runs on it. Its deadline is long past
            // rather than gone, so that its header keeps the ring's room and its lines.
            r.others.push_back(card);
            if (r.others.back().deadline) r.others.back().deadline = Date{0};
            r.withdrawn[id];
        } else {
            continue;
        }
        if (!held.belowCards.contains(id)) continue;
        if (cardsBack) {
            rejoining.push_back(std::move(r.others.back()));
            r.others.pop_back();
        } else {
            r.belowCards.insert(id);
        }
    }
    std::vector<Session> arrived;
    for (const Session& card : fresh.others)
        if (!find(held.others, card.id())) {
            arrived.push_back(card);
            r.arrived.insert(card.id());
        }

    // Rows that leave the space under the button show nowhere now: they come back as rows that came.
    RowLists lists{mergeRows(was.working, is, fresh, released), mergeRows(was.other, is, fresh, released),
                   rowsRejoin ? std::vector<Session>{} : mergeRows(was.below, is, fresh, released), {}, {}, {}};
    auto [working, other] = arrivedRowsOf(lists, is, r.others);
    const bool came = !arrived.empty() || !working.empty() || !other.empty();
    // Below every list, what came goes under everything where it shows whole there; else first
    // into the lists, which give up room above the pointer so that the content keeps its end.
    // Past the working rows (on a card, say), what came goes below the pointer where the panel
    // can grow to show it whole; else cards go right above the card under the pointer and
    // working rows among theirs, the lists above giving up room in the same way.
    const bool roomBelow = fitsBelow(arrived, working.size() + other.size(), resting);
    const bool under = resting.pastLists && roomBelow;
    const bool past = pastWorking(lists, r.others, resting);
    Resting placing = resting;
    if (resting.pastLists && !under) {
        placing.reached.clear();
        placing.card.reset();
    }
    if (came && !roomBelow && (resting.pastLists || past)) r.keepsHeight = true;

    if (under) {
        for (const Session& card : arrived) r.belowCards.insert(card.id());
        r.others.insert(r.others.end(), arrived.begin(), arrived.end());
    } else {
        auto at = r.others.begin();
        if (placing.card)
            if (const auto found = std::find_if(r.others.begin(), r.others.end(),
                                                [&](const Session& s) { return s.id() == *placing.card; });
                found != r.others.end())
                at = roomBelow ? found + 1 : found;
        at = r.others.insert(at, rejoining.begin(), rejoining.end()) + static_cast<std::ptrdiff_t>(rejoining.size());
        r.others.insert(at, arrived.begin(), arrived.end());
    }
    placeArrivedRows(lists, std::move(working), std::move(other), placing, under,
                     roomBelow && pastWorking(lists, r.others, placing));
    r.lists = OpenContent::rowLists(std::move(lists.working), std::move(lists.other), std::move(lists.below));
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
    const bool shows =
        !r.others.empty() || !r.lists->working.empty() || !r.lists->other.empty() || !r.lists->below.empty();
    if (held.sessions.empty() != fresh.sessions.empty() && !(held.sessions.empty() && shows))
        r.sessions = held.sessions;
    return r;
}

double keptScroll(double scroll, double was, double is) { return std::max(0.0, scroll + is - was); }

}  // namespace pindle::ContentHold
