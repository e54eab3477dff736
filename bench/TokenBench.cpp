// Counts an agent's tokens in a log tree the way the app does, without the app:
//
//   bench_tokens --home DIR --agent claude|codex|grok|antigravity --session-start ISO
//                --week-start ISO --now ISO [--append FILE --append-bytes N]
//
// Prints one JSON line per count: the session and week totals, the files looked at and the
// count's wall-clock seconds. With --append it counts, appends about N bytes of complete lines
// copied from FILE to the tree's newest transcript, and counts again with the same ledger, so the
// second line shows what an incremental count costs. Each count's processor time (user and
// system) goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "RivirOzid/TokenLedger.h"

namespace {

using namespace pindle;

constexpr const char* usage =
    "bench_tokens --home DIR --agent claude|codex|grok|antigravity --session-start ISO --week-start ISO "
    "--now ISO [--append FILE --append-bytes N]";

nlohmann::ordered_json countJson(const TokenCount& count) {
    return {{"input", count.input}, {"cacheRead", count.cacheRead}, {"cacheWrite", count.cacheWrite}, {"output", count.output}};
}

double processorSeconds() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void count(TokenLedger& ledger, Agent agent, Date sessionStart, Date weekStart, Date now) {
    const double processor = processorSeconds();
    const auto started = std::chrono::steady_clock::now();
    const TokenTotals totals = ledger.totals(agent, sessionStart, weekStart, now);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "processor seconds %.4f\n", processorSeconds() - processor);
    const nlohmann::ordered_json line{{"session", countJson(totals.session.value_or(TokenCount{}))},
                                      {"week", countJson(totals.week.value_or(TokenCount{}))},
                                      {"files", totals.files},
                                      {"seconds", seconds}};
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

// The transcript modified last, the one an agent would be writing to (by name among equals).
std::string newestTranscript(const std::filesystem::path& root) {
    std::string newest;
    std::filesystem::file_time_type newestTime;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(root, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().extension() != ".jsonl" || !entries->is_regular_file()) continue;
        const auto time = entries->last_write_time();
        const std::string path = entries->path().string();
        if (newest.empty() || time > newestTime || (time == newestTime && path < newest)) {
            newest = path;
            newestTime = time;
        }
    }
    return newest;
}

// Whole lines of `source`, from its start and round again, as many as fit in `bytes`.
std::string linesOf(const std::string& source, unsigned long long bytes) {
    std::string out, line;
    for (;;) {
        std::ifstream in(source, std::ios::binary);
        bool any = false;
        while (std::getline(in, line) && !in.eof()) {
            any = true;
            if (out.size() + line.size() + 1 > bytes) return out;
            out += line;
            out += '\n';
        }
        if (!any) break;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine options(argc, argv, {"home", "agent", "session-start", "week-start", "now", "append", "append-bytes"},
                                     usage);
    const std::optional<Agent> agent = agentFromRaw(options.text("agent"));
    if (!agent) options.fail("unknown agent " + options.text("agent"));
    const std::filesystem::path home = options.text("home");
    const Date sessionStart = options.date("session-start");
    const Date weekStart = options.date("week-start");
    const Date now = options.date("now");
    TokenLedger ledger(TokenLedger::Roots::under(home, home / ".codex"));
    count(ledger, *agent, sessionStart, weekStart, now);

    const std::optional<std::string> source = options.optional("append");
    if (!source) return 0;
    if (*agent != Agent::claude && *agent != Agent::codex) options.fail("--append needs a transcript agent (claude or codex)");
    const std::string target = newestTranscript(*agent == Agent::claude ? ledger.roots().claude : ledger.roots().codex);
    if (target.empty()) options.fail("no transcript to append to under " + home.string());
    const std::string added = linesOf(*source, options.number("append-bytes", 1 << 20));
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, added.data(), added.size()) != static_cast<ssize_t>(added.size())) {
        std::fprintf(stderr, "cannot append to %s\n", target.c_str());
        return 1;
    }
    ::close(fd);
    count(ledger, *agent, sessionStart, weekStart, now);
    return 0;
}
