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

// Answers from a table; ids not in it are alive. Records every id asked about.
class FakeProcessProbe final : public ProcessProbe {
public:
    ProcessStatus probe(std::int32_t pid) const override {
        probed.push_back(pid);
        auto it = answers.find(pid);
        return it == answers.end() ? ProcessStatus::alive : it->second;
    }

    std::map<std::int32_t, ProcessStatus> answers;
    mutable std::vector<std::int32_t> probed;
};

}  // namespace pindle
