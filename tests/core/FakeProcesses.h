/*
 * Keeps a process table in memory, so that code walking from a process to its ancestors can be
 * tested on processes that do not exist. A test chains the adding calls, as each returns the
 * object, then hands it over as a ProcessSource. Parent and facts share one map; terminals and
 * start times have their own, all keyed by pid. PrintTo stands in the namespace of ProcessFacts
 * because GoogleTest finds it by argument-dependent lookup.
 */
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "RivirOzid/ProcessAncestry.h"

namespace pindle {

// Readable failure messages.
inline void PrintTo(const ProcessFacts& facts, std::ostream* os) {
    *os << "pid " << facts.pid << " args [";
    for (const auto& a : facts.arguments) *os << '"' << a << "\" ";
    *os << "] env {";
    for (const auto& [k, v] : facts.environment) *os << k << "=" << v << " ";
    *os << "}";
}

}  // namespace pindle

namespace pindle::test {

// A process table for launch-inspection tests: pid → parent and facts.
class FakeProcesses final : public ProcessSource {
public:
    FakeProcesses& add(std::int32_t pid, std::int32_t parent, std::vector<std::string> arguments,
                       std::map<std::string, std::string> environment = {}) {
        // Adding a pid again replaces its parent and facts, but leaves a terminal or start time
        // given earlier.
        table_[pid] = {parent, ProcessFacts{std::move(arguments), std::move(environment), pid}};
        return *this;
    }
    // A process whose record is there but whose arguments and environment cannot be read.
    FakeProcesses& addUnreadable(std::int32_t pid, std::int32_t parent) {
        table_[pid] = {parent, ProcessFacts{}};
        return *this;
    }

    std::optional<std::int32_t> parentID(std::int32_t pid) const override {
        auto it = table_.find(pid);
        if (it == table_.end()) return std::nullopt;
        return it->second.first;
    }
    ProcessFacts facts(std::int32_t pid) const override {
        auto it = table_.find(pid);
        return it == table_.end() ? ProcessFacts{} : it->second.second;
    }
    // Looks in its own map only, so a pid may have a terminal without ever being added.
    std::optional<std::string> terminal(std::int32_t pid) const override {
        auto it = terminals_.find(pid);
        if (it == terminals_.end()) return std::nullopt;
        return it->second;
    }
    FakeProcesses& withTerminal(std::int32_t pid, std::string device) {
        terminals_[pid] = std::move(device);
        return *this;
    }
    // The process runs, started at that time; without one it reads as ended.
    std::optional<ProcessIdentity> identity(std::int32_t pid) const override {
        auto it = started_.find(pid);
        // Both maps must know the pid: startedAt without add still yields nullopt.
        if (it == started_.end() || !table_.contains(pid)) return std::nullopt;
        return ProcessIdentity{pid, it->second};
    }
    FakeProcesses& startedAt(std::int32_t pid, std::uint64_t ticks) {
        started_[pid] = ticks;
        return *this;
    }

private:
    std::map<std::int32_t, std::pair<std::int32_t, ProcessFacts>> table_;
    std::map<std::int32_t, std::string> terminals_;
    std::map<std::int32_t, std::uint64_t> started_;
};

}  // namespace pindle::test
