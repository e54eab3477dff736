#pragma once
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/TokenCount.h"

// Realistic Claude Code and Codex log trees for the token ledger's tests and benchmark, made
// the same way from the same seed on every machine, with the totals a correct count must find.
namespace pindle {

// Readable counts in test failures.
inline void PrintTo(const TokenCount& count, std::ostream* out) {
    *out << "{input " << count.input << ", cacheRead " << count.cacheRead << ", cacheWrite " << count.cacheWrite
         << ", output " << count.output << "}";
}

}  // namespace pindle

namespace pindle::test {

struct LogTreeOptions {
    std::uint64_t seed = 1;
    std::uint64_t claudeBytes = 0;  // about this many bytes of Claude transcripts
    std::uint64_t codexBytes = 0;   // and of Codex session logs
    Date now;                       // sessions are spread over the ten days before it
};

// What one generated file holds, as the agents meant it.
struct GeneratedLog {
    Agent agent = Agent::claude;
    std::string path;
    Date modified;
    // Claude: one entry per line that spends, keyed by message id; the last line of an id
    // is what it cost. Codex: the running totals in file order.
    struct Spend {
        std::string id;
        TokenEvent event;
    };
    std::vector<Spend> spends;
};

struct ExpectedCount {
    TokenCount session;
    TokenCount week;
    std::int64_t files = 0;

    bool operator==(const ExpectedCount&) const = default;
};

class LogTree {
public:
    // Writes the tree under `home` (.claude/projects and .codex/sessions).
    LogTree(const std::filesystem::path& home, const LogTreeOptions& options);

    const std::vector<GeneratedLog>& logs() const { return logs_; }
    std::uint64_t bytes() const { return bytes_; }

    // The totals a fresh count with these windows must give.
    ExpectedCount expected(Agent agent, Date sessionStart, Date weekStart, Date now) const;

private:
    std::vector<GeneratedLog> logs_;
    std::uint64_t bytes_ = 0;
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a time given in whole milliseconds since 1970.
std::string isoMilliseconds(std::int64_t unixMilliseconds);

}  // namespace pindle::test
