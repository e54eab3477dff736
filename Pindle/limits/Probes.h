#pragma once
#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Accounts.h"
#include "RivirOzid/Limits.h"
#include "limits/Confinement.h"
#include "limits/ToolRunner.h"

// The four limit probes: each runs its agent's own tool (or reads what the agent keeps on
// disk) and returns the provider's figures or how it failed, writing its lines to the limits
// log. They block their thread for the whole run, so callers run them as background work.
namespace pindle::Probes {

// Where the probes look and write, and what they run under.
struct Setting {
    std::string home;
    std::optional<std::string> path;           // the app's PATH
    std::filesystem::path log;                 // limits.log
    std::filesystem::path claudeDump;          // the last unreadable Claude answer
    std::filesystem::path workFolder;          // Claude's working folder
    std::filesystem::path claudeState;         // Claude Code's .claude.json
    std::filesystem::path codexHome;           // CODEX_HOME, else ~/.codex
    std::string appVersion;
    std::string zone;                          // time zone of dates read and shown; empty: the system's
    // For the Antigravity and Grok tools. What this machine offers is found by a trial run of
    // bubblewrap, so it is looked up where the probes run, never on the main thread.
    Confinement confinement;
    // Where the groups of Grok's downloaded builds are looked up: the system's.
    Accounts::Source accounts;
    std::function<Date()> now = [] { return Date::now(); };
    // Turns true when nobody waits for the result any more (the app quits): a running tool is
    // cut off at once, and nothing of that run is logged.
    std::shared_ptr<const std::atomic<bool>> stop;

    // This user's places and the process's PATH; the confinement is the environment's alone.
    static Setting standard(std::string appVersion);
};

ProbeResult claude(const Setting& setting);
ProbeResult antigravity(const Setting& setting);
ProbeResult codex(const Setting& setting);
ProbeResult grok(const Setting& setting);
ProbeResult fetch(Provider provider, const Setting& setting);
// What a probe that threw gives instead: its error, the failure written to the limits log
// (with the current time, never the setting's clock, which may be what failed).
ProbeResult failed(Provider provider, const Setting& setting, std::string_view what);
// The problem text of such an error.
inline constexpr std::string_view failedText = "Limit okuması beklenmedik biçimde bitti";

// What a finished run of the Claude or Antigravity tool gives, with its log lines (and for
// Claude the dump of an answer that cannot be read, and the state file's snapshot after it).
ProbeResult claudeFromRun(const Setting& setting, const ToolRun& run);
ProbeResult antigravityFromRun(const Setting& setting, const ToolRun& run);

// What Codex's limits read when nothing holds them yet.
inline constexpr std::string_view noRecordText = "Henüz kayıt yok";
// Codex's session-log fallback and its two helpers. No logs at all is no record yet, or a
// sign-out where Codex itself said so (`signedOut`): a new login simply has no logs.
ProbeResult codexSessionLimits(const Setting& setting, bool signedOut = false);
// Every ".jsonl" regular file below the folder (through links), newest first (equal times keep
// their order): a FIFO or a device of that name is no log.
std::vector<std::filesystem::path> codexSessionFiles(const std::filesystem::path& folder);
// The last line of the file's final two million bytes that holds `needle`; nothing when the
// file cannot be read or that part is not UTF-8. Only a regular file is read, and a FIFO
// swapped in after the listing is never waited on.
std::optional<std::string> lastLine(const std::filesystem::path& file, std::string_view needle);

}  // namespace pindle::Probes
