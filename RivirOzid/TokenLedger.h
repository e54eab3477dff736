#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/LineReader.h"
#include "RivirOzid/MessageTable.h"
#include "RivirOzid/TokenCount.h"

namespace pindle {

// How many tokens each agent spent in a session window and a week window, counted from what
// the agents leave on disk: Claude Code's and Codex's JSONL transcripts, Grok's per-session
// usage.json and Antigravity's conversation databases. It never writes to them. What it learns
// stays in memory, so each later count reads only what was appended (transcripts) or files
// that changed (the rest). A count blocks the calling thread; run it in the background.
class TokenLedger {
public:
    // Where each agent keeps its records.
    struct Roots {
        std::filesystem::path claude;                     // ~/.claude/projects
        std::filesystem::path codex;                      // sessions in the Codex home
        std::filesystem::path grok;                       // ~/.grok/sessions
        std::array<std::filesystem::path, 2> antigravity; // the app's and the CLI's conversations

        // The roots under a home folder, with Codex's home given apart.
        static Roots under(const std::filesystem::path& home, const std::filesystem::path& codexHome);
    };

    // Records older than this, files unchanged for longer, are out of every window.
    static constexpr double memory = 691'200;  // eight days, in seconds
    // Bytes past which a Grok usage.json is refused: one session's turns take a few kilobytes.
    static constexpr std::size_t usageFileLimit = 16 * 1024 * 1024;

    explicit TokenLedger(Roots roots);

    // The one ledger of the app, on the user's home folder.
    static TokenLedger& shared();
    // $CODEX_HOME when set, else ~/.codex; read anew on each call.
    static std::filesystem::path codexHome();

    // The agent's totals from `sessionStart` and from `weekStart` on (no upper end), for
    // `now`. Both windows are always present. Never fails: what cannot be read is left out.
    TokenTotals totals(Agent agent, Date sessionStart, Date weekStart, Date now);

    const Roots& roots() const { return roots_; }

private:
    using FileState = LineReader::FileState;
    using Paths = std::vector<std::string>;
    // Discovered files with the size they had when listed.
    struct Listing {
        Paths paths;
        std::vector<std::uint64_t> sizes;
    };
    // Takes a file's name (without its folder).
    using NameTest = std::function<bool(std::string_view name)>;

    struct Snapshot {
        std::string signature;
        std::vector<TokenEvent> events;
    };

    TokenTotals countTranscripts(Agent agent, Date sessionStart, Date weekStart, Date now);
    void readTranscripts(Agent agent, const Listing& found);
    TokenTotals claudeTotals(Date sessionStart, Date weekStart, Date now);
    TokenTotals codexTotals(const Paths& paths, Date sessionStart, Date weekStart);
    std::pair<std::vector<TokenEvent>, std::int64_t> grokEvents(Date now);
    std::pair<std::vector<TokenEvent>, std::int64_t> antigravityEvents(Date now);
    const std::vector<TokenEvent>& snapshot(const std::string& path,
                                            const std::function<std::vector<TokenEvent>()>& parse);
    void forget(const std::filesystem::path& root, const Paths& keeping);

    static Listing discover(const std::filesystem::path& root, const NameTest& keep, Date now);

    std::mutex lock_;
    std::unordered_map<std::string, FileState> files_;
    MessageTable claudeMessages_;
    std::unordered_map<std::string, Snapshot> snapshots_;
    const Roots roots_;
};

// "<time>/<size>" of a file: its modification time in seconds since 1970, written as the
// shortest decimal that reads back the same and always with a fraction ("12.5", "12.0"), and
// its size in bytes; "0.0/-1" when it cannot be read. Two equal stamps mean the file most
// likely did not change.
std::string fileStamp(const std::string& path);

}  // namespace pindle
