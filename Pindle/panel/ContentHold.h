#pragma once
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "panel/OpenContent.h"

// While the pointer rests on the open panel, what lies under it stays where it is: the cards,
// rows and notices shown when the pointer came keep their places, and those that went keep
// their room, until the pointer leaves. The places hold, not the facts: a card or row shows
// what its session is now, and a card that went is shown as no longer waiting. New cards and
// rows show at once, where they move nothing under the pointer: a request may not wait unseen
// for the pointer to move. The sessions the user acts on follow the store at once: that change
// is the one the user asked for.
namespace pindle::ContentHold {

// Where the pointer rests on the content as last drawn.
struct Resting {
    std::optional<std::string> card;  // the held card under it
    // The rows and cards whose tops it is at or below, by id: whatever comes after the last
    // of them in its list lies below the pointer.
    std::set<std::string> reached;
    // Below every card and every row of the two lists (on "Hepsini temizle", beside it or under
    // it).
    bool pastLists = false;
    // How much room the panel has under the content's end, in the content's units, and how tall
    // a card that came is drawn: what came goes under "Hepsini temizle" only where it shows
    // whole there.
    double roomBelow = std::numeric_limits<double>::infinity();
    std::function<double(const Session&)> cardHeight = {};
    // How far the cards' area reaches under the card under the pointer while it scrolls (what
    // lies there goes on down, out of view rather than taking room from the lists above); 0 when
    // it shows all its cards.
    double cardsRoom = 0;
};

// What to show: the places of `held` (the reading when the pointer came, with the cards and
// rows that came since) with the facts of `fresh`. Cards `fresh` has no more stay as `held` had
// them, marked in `withdrawn` (with no reason: the caller knows it), but for those in
// `released`; the new ones go right after the card under the pointer, or first, and are noted
// in `arrived`. A new row goes into its list right after the last row the pointer has reached;
// a working one whose list ends above the pointer, with what follows it reached, goes among the
// other rows the same way. Where what came cannot show whole below the pointer (in the room under
// the content, and for cards in the room their area scrolls on down under the card under the
// pointer), the content keeps its height (`keepsHeight`) once the pointer is past the working
// rows, and what came goes above the pointer, into room its lists there give up: new cards right
// before the card under the pointer (or first), working rows among the working rows.
// When the pointer is below both lists, new rows and cards go under everything
// (`RowLists::below`, `belowCards`) where the panel has room for them whole; where it has none,
// they go first into their lists.
// Once the pointer is no longer below both lists, the rows under everything rejoin their lists as
// rows that come then would, and the cards there the cards, unless the pointer has reached a card
// or other row they would push down.
// The notices follow `fresh` once the user acted (`released` is not empty): they are about what
// the user did. Both readings are whole: every card in `others`, the rows' lists worked out.
ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const Resting& resting);

// Where the cards' area, scrolled to `scroll`, goes for the card under the pointer, which stood
// `was` from the content's top before what came and would stand `is` after it, to stay where it
// stood. A card can be kept only where the lists above it did not give up more room than came
// above it (`merge` sees to that).
double keptScroll(double scroll, double was, double is);

// Whether `merge` would bring rows or cards of `held` back from under "Hepsini temizle" with the
// pointer at `resting`, though the store did not change.
bool bringsBack(const ContentReading& held, const Resting& resting);

}  // namespace pindle::ContentHold
