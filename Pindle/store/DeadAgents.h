#pragma once
#include "store/Session.h"

namespace pindle {

// What ends with an agent whose process is gone. Only a record that names the agent's process
// is judged so (by its id alone, a waiting row of an older hook's launched run); one that names
// none keeps the rules of quiet transcripts and held hooks.
namespace DeadAgents {

enum class End {
    none,      // nothing waits on that agent here
    withdraw,  // a held request: nobody is left to take its answer
    rest,      // a working or waiting row: nothing will move it on
};

End onAgentGone(const Session& record);
// A row that only its agent moves on: working or waiting, no reply on its way.
bool movedOnByItsAgent(const Session& row);

}  // namespace DeadAgents

}  // namespace pindle
