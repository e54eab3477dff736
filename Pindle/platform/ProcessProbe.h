#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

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
};

// kill(pid, 0). Ids below 1 name process groups or every process, never one process, so
// they answer unknown without a probe.
std::unique_ptr<ProcessProbe> systemProcessProbe();

}  // namespace pindle
