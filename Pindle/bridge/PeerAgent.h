#pragma once
#include <cstdint>
#include <optional>

#include "RivirOzid/Agent.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/ProcessAncestry.h"

namespace pindle {

// Which agent process a hook's event comes from, as this process can check it itself. A hook
// names its agent by the numbers of its own pid namespace, which mean another process here (or
// none) when the agent runs in a namespace of its own (a sandboxed editor's terminal, a
// container). The connection's peer credentials name the hook's process in this namespace, and
// the agent is one of its ancestors: that is what counts, never the number the hook wrote.
namespace PeerAgent {

// Ancestors looked at, from the hook's parent on: as many as the hook itself walks.
inline constexpr int depth = 12;

// What the hook says of its agent: the process id, and its start time when it gave one.
struct Claim {
    std::int32_t pid = 0;
    std::optional<std::uint64_t> started;
};

// The agent process of the hook `peer` (0: unknown), as `source` sees it:
// - while the peer can be read: the claimed process (the same id and, when claimed, the same
//   start time) when it is one of the peer's ancestors, else the nearest ancestor whose
//   arguments name `agent`, as the hook's own walk finds it. A claim that names no ancestor
//   counts for nothing.
// - a hook that delivered its event and ended before it was looked at leaves no ancestors to
//   walk: the claim then stands only when it names a live process here, started when claimed,
//   whose arguments name `agent`. A number from another namespace does not pass that.
// Nothing when no such process is found.
std::optional<ProcessIdentity> find(Agent agent, const Claim& claim, std::int32_t peer,
                                    const ProcessSource& source);

// The event's claims (`agentProcess`, and `pid`, which an older hook sends alone) replaced by
// what find() verifies of them; a claim that is not verified is dropped. An event that claims
// nothing is left alone.
void verify(HookEvent& event, std::int32_t peer,
            const ProcessSource& source = ProcessAncestry::systemProcesses());

}  // namespace PeerAgent

}  // namespace pindle
