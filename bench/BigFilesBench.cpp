// What the agents' big files and a chatty tool cost the app: memory and processor time.
//
//   bench_big_files --what claude-state|settings|mask|claude-output|titles --way old|new
//                   [--megabytes N] [--kilobytes N] [--sessions N]
//
// claude-state: the Claude cache fallback on a generated .claude.json of N MB (old: the file
//               read and parsed whole, refused past 64 MiB; new: the failed probe's own scan).
// settings:     the hook check and install on a generated Claude settings.json of N MB (new:
//               the allocator's free memory handed back afterwards, as the app does).
// mask:         the e-mail masking of N KB of letters without "@" (old: the address pattern).
// claude-output: a failed Claude probe whose tool printed N KB of letters.
// titles:       the custom-title reads of N untitled sessions with N MB transcripts each, at a
//               first refresh and at a refresh after one line was appended to each (old: the
//               last 256 KB of each read again every time).
// Prints one JSON line: peak and kept memory (resident, in MB, over the baseline before the
// work) and processor seconds.
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "Memory.h"
#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/HookSetup.h"
#include "RivirOzid/ClaudeUsage.h"
#include "RivirOzid/LimitsLog.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/TranscriptTitles.h"
#include "limits/Probes.h"

namespace {

using namespace pindle;
using bench::statusMegabytes;
namespace fs = std::filesystem;

constexpr const char* usage =
    "bench_big_files --what claude-state|settings|mask|claude-output|titles --way old|new [--megabytes N] "
    "[--kilobytes N] [--sessions N]";

double processorSeconds() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts the peak anew at the current resident size.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Measure {
    double baseline = statusMegabytes("VmRSS");
    double processor = processorSeconds();
    Measure() { resetPeak(); }
    nlohmann::ordered_json done() const {
        return {{"peakMB", statusMegabytes("VmHWM") - baseline},
                {"keptMB", statusMegabytes("VmRSS") - baseline},
                {"processorSeconds", processorSeconds() - processor}};
    }
};

// An object with many small members, the way a long-used agent's state file grows.
void writeBigObject(std::ofstream& out, std::size_t bytes) {
    out << "{";
    std::size_t written = 0;
    for (std::size_t i = 0; written < bytes; ++i) {
        const std::string item = (i ? "," : "") + std::string("\"/home/dev/project-") + std::to_string(i) +
                                 "\":{\"history\":[{\"display\":\"bir istem metni " + std::to_string(i) +
                                 "\",\"pastedContents\":{}}],\"allowedTools\":[],\"lastCost\":0.25}";
        out << item;
        written += item.size();
    }
    out << "}";
}

fs::path scratch() {
    const fs::path folder = fs::temp_directory_path() / ("bench-big-files-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

Probes::Setting probeSetting(const fs::path& folder) {
    Probes::Setting setting;
    setting.home = folder.string();
    setting.log = folder / "limits.log";
    setting.claudeDump = folder / "logs" / "claude-usage.txt";
    setting.claudeState = folder / ".claude.json";
    setting.now = [] { return Date::fromUnixSeconds(1700000000); };
    return setting;
}

nlohmann::ordered_json claudeState(const fs::path& folder, std::size_t megabytes, bool old) {
    const Probes::Setting setting = probeSetting(folder);
    {
        std::ofstream out(setting.claudeState);
        out << "{\"numStartups\":12,\"projects\":";
        writeBigObject(out, megabytes << 20);
        out << ",\"oauthAccount\":{\"accountUuid\":\"a\"},\"cachedUsageUtilization\":{\"fetchedAtMs\":1699999000000,"
               "\"accountUuid\":\"a\",\"utilization\":{\"five_hour\":{\"utilization\":12}}}}";
    }
    const Measure measure;
    bool found = false;
    if (old) {
        if (const std::optional<std::string> bytes = AgentFiles::readAll(setting.claudeState)) {
            const nlohmann::json state = nlohmann::json::parse(*bytes, nullptr, false);
            found = state.is_object() && ClaudeUsage::cachedLimits(state, setting.now());
        }
    } else {
        found = std::holds_alternative<AgentLimits>(Probes::claudeFromRun(setting, ToolRun{}));
    }
    nlohmann::ordered_json line = measure.done();
    line["found"] = found;
    return line;
}

nlohmann::ordered_json settings(const fs::path& folder, std::size_t megabytes, bool old) {
    fs::create_directories(folder / ".claude");
    {
        std::ofstream out(folder / ".claude" / "settings.json");
        out << "{\"permissions\":{\"allow\":[]},\"extra\":";
        writeBigObject(out, megabytes << 20);
        out << "}";
    }
    // Any executable stands in for the hook program that the install copies into place.
    const HookSetup setup(folder, folder / "support" / "pindle-hook", fs::path("/bin/true"));
    const Measure measure;
    const HookSetup::State before = setup.state(Agent::claude);
    const std::vector<HookSetup::Outcome> outcomes = setup.change({Agent::claude}, true);
    const HookSetup::State after = setup.state(Agent::claude);
    if (!old) (void)::malloc_trim(0);
    nlohmann::ordered_json line = measure.done();
    line["before"] = static_cast<int>(before);
    line["after"] = static_cast<int>(after);
    line["failure"] = outcomes.empty() ? "no outcome" : outcomes[0].failure().value_or("");
    return line;
}

nlohmann::ordered_json mask(std::size_t kilobytes, bool old) {
    const std::string letters(kilobytes << 10, 'a');
    const Regex pattern("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+");
    const Measure measure;
    const std::string masked = old ? pattern.replaceAll(letters, "<e-posta>") : LimitsLog::maskEmails(letters);
    nlohmann::ordered_json line = measure.done();
    line["same"] = masked == letters;
    return line;
}

nlohmann::ordered_json claudeOutput(const fs::path& folder, std::size_t kilobytes) {
    ToolRun run;
    run.output.assign(kilobytes << 10, 'a');
    run.status = 1;
    const Measure measure;
    const ProbeResult result = Probes::claudeFromRun(probeSetting(folder), run);
    nlohmann::ordered_json line = measure.done();
    line["failed"] = std::holds_alternative<LimitError>(result);
    return line;
}

std::size_t readTitles(const std::vector<fs::path>& transcripts, TranscriptTitles* kept) {
    std::size_t found = 0;
    for (const fs::path& transcript : transcripts)
        if (kept) {
            if (kept->read(transcript)) ++found;
        } else if (auto tail = AgentFiles::readTail(transcript, 262144); tail && TitleResolver::customTitle(*tail)) {
            ++found;
        }
    return found;
}

nlohmann::ordered_json titles(const fs::path& folder, std::size_t sessions, std::size_t megabytes, bool old) {
    const std::string line =
        R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Tamam, bakıyorum."}]}})"
        "\n";
    std::vector<fs::path> transcripts;
    for (std::size_t i = 0; i < sessions; ++i) {
        transcripts.push_back(folder / ("session-" + std::to_string(i) + ".jsonl"));
        std::ofstream out(transcripts.back());
        for (std::size_t written = 0; written < (megabytes << 20); written += line.size()) out << line;
    }
    TranscriptTitles kept;
    TranscriptTitles* reader = old ? nullptr : &kept;
    Measure first;
    std::size_t found = readTitles(transcripts, reader);
    nlohmann::ordered_json result{{"first", first.done()}};
    for (const fs::path& transcript : transcripts) std::ofstream(transcript, std::ios::app) << line;
    Measure next;
    found += readTitles(transcripts, reader);
    result["next"] = next.done();
    if (!old) result["bytesRead"] = kept.bytesRead();
    result["found"] = found;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine options(argc, argv, {"what", "way", "megabytes", "kilobytes", "sessions"}, usage);
    const std::string what = options.text("what");
    const bool old = options.text("way") == "old";
    const fs::path folder = scratch();
    nlohmann::ordered_json line;
    if (what == "claude-state")
        line = claudeState(folder, options.number("megabytes", 60), old);
    else if (what == "settings")
        line = settings(folder, options.number("megabytes", 39), old);
    else if (what == "mask")
        line = mask(options.number("kilobytes", 100), old);
    else if (what == "claude-output")
        line = claudeOutput(folder, options.number("kilobytes", 100));
    else if (what == "titles")
        line = titles(folder, options.number("sessions", 300), options.number("megabytes", 2), old);
    else
        options.fail("unknown --what " + what);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    line = nlohmann::ordered_json{{"what", what}, {"way", old ? "old" : "new"}, {"result", line}};
    std::printf("%s\n", line.dump().c_str());
    return 0;
}
