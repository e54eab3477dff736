#pragma once
#include <cstddef>
#include <vector>

namespace pindle {

// What a row of the saved list is, for the cut at the list's limit: the row of a session its
// agent ended (it only hides the session from a start for a while), one that may leave the list
// with the file (a finished session no card shows, or one the user removed), or one that stays in
// the list even when the file has no room for it (a card, a session at work).
enum class GiveWay { ended, remembered, stays };

// How a row stands when the list must be cut.
struct Standing {
    GiveWay kind = GiveWay::stays;
    // The user answered one of the session's requests, replied to it or removed it.
    bool acted = false;
    // When the list first had the session, and its last change (seconds).
    double since = 0;
    double updated = 0;
};

// The positions of `rows` in the order they give way. Rows of ended sessions first, the oldest
// of them first. Then what the user did decides: the rows nobody acted on go before the ones the
// user answered, replied to or removed, and within each the newest to the list go first, so the
// sessions the user has had longest are the last to go; a crowd of new sessions gives way among
// itself rather than pushing out what the user had. Rows that came together go as before: those
// no card shows first, then the oldest.
std::vector<std::size_t> giveWayOrder(const std::vector<Standing>& rows);

}  // namespace pindle
