#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pindle {

// A project of the Claude desktop application, as its system prompt names it.
struct DesktopProject {
    std::string name;
    std::string id;

    bool operator==(const DesktopProject&) const = default;
};

// The project name every session card shows.
namespace ProjectName {

// The outcome of looking for a desktop project in a transcript.
struct Scan {
    enum class Kind {
        project,  // found
        none,     // final: this transcript has no desktop project
        unknown,  // not decided yet: scan again once the file has grown
    };

    Kind kind = Kind::unknown;
    std::optional<DesktopProject> project;  // set exactly for Kind::project

    static Scan found(DesktopProject project) { return {Kind::project, std::move(project)}; }
    static Scan none() { return {Kind::none, std::nullopt}; }
    static Scan unknown() { return {Kind::unknown, std::nullopt}; }

    bool operator==(const Scan&) const = default;
};

// The most bytes of a transcript that a scan reads.
inline constexpr std::size_t scanLimit = 2097152;

std::optional<DesktopProject> project(std::string_view systemPrompt);
// One line of a transcript: the project its snapshot names, `none` for a snapshot that names
// none, `unknown` for any other line. Builds nothing of the line but the snapshot's prompts.
Scan scanLine(std::string_view line);
// The first bytes of a transcript (JSON Lines).
Scan scanPrefix(std::string_view transcriptPrefix);
// Reads at most `scanLimit` bytes of the transcript at the path.
Scan scan(const std::filesystem::path& transcript);
// The last component of the working folder, or of the folder holding the agents' worktrees,
// or of the origin when the working folder lies inside it.
std::string folder(std::string_view cwd, const std::optional<std::string>& origin);
std::string display(const std::optional<std::string>& desktopProject, std::string_view cwd,
                    const std::optional<std::string>& origin);
// Where Claude Code keeps a session's transcript; empty when the session id is not a plain id.
std::string claudeTranscript(const std::filesystem::path& home, std::string_view cwd,
                             std::string_view sessionID);

}  // namespace ProjectName

}  // namespace pindle
