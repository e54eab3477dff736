#pragma once
#include <optional>
#include <set>
#include <string>

#include "panel/OpenContent.h"

// While the pointer rests on the open panel, what lies under it stays where it is: the cards,
// rows and notices shown when the pointer came keep their order and their looks, new ones wait,
// and those that went keep their room, until the pointer leaves or the user scrolls. A hook
// event never moves a button under a click that is on its way. The sessions the user acts on
// follow the store at once: that change is the one the user asked for.
namespace pindle::ContentHold {

// What to show: `held` (the reading when the pointer came) with what `fresh` says of the
// sessions in `released` and of the anchored card, which the panel is built around. Both
// readings are whole: every card in `others`, the rows' lists worked out.
ContentReading merge(const ContentReading& held, const ContentReading& fresh,
                     const std::set<std::string>& released, const std::optional<std::string>& anchor);

}  // namespace pindle::ContentHold
