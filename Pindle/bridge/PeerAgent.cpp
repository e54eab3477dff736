/*
 * Checks a hook's claim about its agent against the process tree. verify() turns the event's
 * fields into a claim, find() walks up from the peer's parent looking for it, and claimedHere()
 * stands in when that parent cannot be read. All process facts come through the given source.
 */
#include "bridge/PeerAgent.h"

#include "RivirOzid/LaunchInspector.h"

namespace pindle {

namespace {

using PeerAgent::Claim;

// Without a claimed start time the pid alone decides; with one, a later process that reuses the
// pid does not match.
bool isClaimed(const Claim& claim, const ProcessIdentity& process) {
    return process.pid == claim.pid && (!claim.started || process.started == *claim.started);
}

bool namesAgent(Agent agent, std::int32_t pid, const ProcessSource& source) {
    return LaunchInspector::agent(source.facts(pid).arguments) == agent;
}

// The claimed process itself, for a peer whose ancestors can no longer be walked.
std::optional<ProcessIdentity> claimedHere(Agent agent, const Claim& claim, const ProcessSource& source) {
    const std::optional<ProcessIdentity> process = ProcessAncestry::identity(claim.pid, source);
    if (!process || !isClaimed(claim, *process) || !namesAgent(agent, claim.pid, source)) return std::nullopt;
    return process;
}

}  // namespace

std::optional<ProcessIdentity> PeerAgent::find(Agent agent, const Claim& claim, std::int32_t peer,
                                               const ProcessSource& source) {
    if (claim.pid < 1) return std::nullopt;
    const std::optional<std::int32_t> parent = peer >= 1 ? source.parentID(peer) : std::nullopt;
    if (!parent || *parent < 1) return claimedHere(agent, claim, source);
    // The members the hook's own walk has, nearest first: the claimed one wherever it is, else
    // the nearest that is the agent by its arguments.
    std::optional<ProcessIdentity> named;
    std::int32_t pid = *parent;
    for (int looked = 1;; ++looked) {
        if (const std::optional<ProcessIdentity> process = ProcessAncestry::identity(pid, source)) {
            // The claimed process wins even when a nearer ancestor was already remembered in
            // `named`, which is why the walk goes on after finding one.
            if (isClaimed(claim, *process)) return process;
            if (!named && namesAgent(agent, pid, source)) named = process;
        }
        // An ancestor whose identity cannot be read is skipped, not the end of the walk. The walk
        // covers at most 12 processes, the parent included, and does not climb to pid 1, which is
        // looked at only as the direct parent.
        const std::optional<std::int32_t> next = source.parentID(pid);
        if (looked >= depth || !next || *next <= 1) return named;
        pid = *next;
    }
}

void PeerAgent::verify(HookEvent& event, std::int32_t peer, const ProcessSource& source) {
    if (!event.agentProcess && !event.pid) return;
    // When both fields are set, `agentProcess` makes the claim, since it also carries a start
    // time.
    const Claim claim = event.agentProcess ? Claim{event.agentProcess->pid, event.agentProcess->started}
                                           : Claim{*event.pid, std::nullopt};
    const std::optional<ProcessIdentity> agent = find(event.agent, claim, peer, source);
    // Only fields that were set are rewritten, both from the same result, so they cannot name
    // different processes afterwards.
    if (event.agentProcess) event.agentProcess = agent;
    if (event.pid) event.pid = agent ? std::optional(agent->pid) : std::nullopt;
}

}  // namespace pindle
