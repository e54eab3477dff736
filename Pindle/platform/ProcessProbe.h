#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "RivirOzid/ProcessAncestry.h"

namespace pindle {

// What probing a process id with signal 0 tells.
enum class ProcessStatus {
    alive,    // the process exists (and may be signalled)
    gone,     // there is no such process
    unknown,  // the probe failed otherwise, e.g. a process of another user
};

// Whether an agent's process still runs, without disturbing it.
class ProcessProbe {
public:
    virtual ~ProcessProbe() = default;
    virtual ProcessStatus probe(std::int32_t pid) const = 0;
    // Whether that very process still runs: gone too once it has ended and only waits for its
    // parent to collect it, or once a later process, of whatever account, has taken over its id.
    virtual ProcessStatus probe(const ProcessIdentity& process) const = 0;
};

// kill(pid, 0), and for a process's identity its start time besides. Ids below 1 name process
// groups or every process, never one process, so they answer unknown without a probe.
std::unique_ptr<ProcessProbe> systemProcessProbe();

}  // namespace pindle
