// Writes a realistic Claude Code and Codex log tree for bench_tokens, the same from the same
// seed, and prints the totals a correct count of it must give, one JSON line per agent:
//
//   gen_log_tree --home DIR --seed N --claude-mb M --codex-mb M --now ISO
//                --session-start ISO --week-start ISO
#include <cstdio>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "support/LogTree.h"

int main(int argc, char** argv) {
    using namespace pindle;
    const bench::CommandLine options(argc, argv, {"home", "seed", "claude-mb", "codex-mb", "now", "session-start", "week-start"},
                                     "gen_log_tree --home DIR --seed N --claude-mb M --codex-mb M --now ISO "
                                     "--session-start ISO --week-start ISO");
    test::LogTreeOptions tree;
    tree.seed = options.number("seed", 1);
    tree.claudeBytes = options.number("claude-mb", 0) << 20;
    tree.codexBytes = options.number("codex-mb", 0) << 20;
    tree.now = options.date("now");
    const test::LogTree written(options.text("home"), tree);
    for (const Agent agent : {Agent::claude, Agent::codex}) {
        const test::ExpectedCount expected =
            written.expected(agent, options.date("session-start"), options.date("week-start"), tree.now);
        const auto json = [](const TokenCount& c) {
            return nlohmann::ordered_json{{"input", c.input}, {"cacheRead", c.cacheRead}, {"cacheWrite", c.cacheWrite}, {"output", c.output}};
        };
        const nlohmann::ordered_json line{{"agent", std::string(rawValue(agent))},
                                          {"session", json(expected.session)},
                                          {"week", json(expected.week)},
                                          {"files", expected.files}};
        std::printf("%s\n", line.dump().c_str());
    }
    std::fprintf(stderr, "%llu bytes written\n", static_cast<unsigned long long>(written.bytes()));
    return 0;
}
