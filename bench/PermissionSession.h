#pragma once
#include <string>
#include <utility>

#include "store/Session.h"

namespace pindle::bench {

// A session waiting on a permission for `tool`, as the cards show one.
inline Session permission(std::string tool, std::string input) {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = "bench";
    s.cwd = "/home/ayse/kod/pindle";
    s.title = "Pindle";
    s.state = SessionState::waiting;
    s.kind = Session::Kind::decision;
    s.decisionEvent = "PermissionRequest";
    s.request = "r1";
    s.toolName = std::move(tool);
    s.toolInput = std::move(input);
    return s;
}

}  // namespace pindle::bench
