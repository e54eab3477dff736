#pragma once
#include <optional>
#include <set>
#include <string>

#include "panel/OpenContent.h"

// While the pointer rests on the open panel, what lies under it stays where it is: the cards,
// rows and notices shown when the pointer came keep their places, and those that went keep
// their room, until the pointer leaves or the user scrolls. The places hold, not the facts: a
// card or row shows what its session is now, and a card that went is shown as no longer
// waiting. A new card shows at once, where it moves nothing under the pointer when it can: a
// request may not wait unseen for the pointer to move. The sessions the user acts on follow
// the store at once: that change is the one the user asked for.
namespace pindle::ContentHold {

// What to show: the places of `held` (the reading when the pointer came, with the cards that
// came since) with the facts of `fresh`. Cards `fresh` has no more stay as `held` had them,
// marked in `withdrawn` (with no reason: the caller knows it), but for those in `released`;
// the new ones go right after the card `under` the pointer, or first. The notices follow
// `fresh` once the user acted (`released` is not empty): they are about what the user did.
// Both readings are whole: every card in `others`, the rows' lists worked out.
ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const std::optional<std::string>& under);

}  // namespace pindle::ContentHold
