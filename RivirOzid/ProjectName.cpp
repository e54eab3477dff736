#include "RivirOzid/ProjectName.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

namespace pindle::ProjectName {

namespace {

constexpr std::string_view heading = "## Where you are";

const Regex& projectPattern() {
    static const Regex pattern(
        R"re(## Where you are\s*\n\s*Project: "((?:[^"\\\n]|\\.){1,120})" \(id: `([A-Za-z0-9_-]{1,80})`\))re");
    return pattern;
}

// White space and line breaks: the space separators, line and paragraph separators, U+0009
// to U+000D and U+0085.
bool isBlank(UChar32 c) {
    if (c < 0) return false;
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isBlank(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (!isBlank(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The last path component, as a file URL made from the path gives it: a trailing "/" is
// ignored, and the root is "/". A component that draws nothing (zero-width or blank
// characters only) would name no row, so it is passed over as the empty one after a trailing
// "/" is; a path of nothing else is named like the root, or not at all when relative.
std::string lastComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view component = path.substr(start, end - start);
        if (!Text::drawsNothing(component)) return std::string(component);
        if (slash == std::string_view::npos) return "";
        end = slash;
    }
    return path.empty() ? "" : "/";
}

std::vector<std::string> systemPrompts(const nlohmann::json& attachment) {
    const auto found = attachment.find("systemPrompt");
    if (found == attachment.end()) return {};
    if (found->is_string()) return {found->get<std::string>()};
    if (!found->is_array() ||
        !std::all_of(found->begin(), found->end(), [](const nlohmann::json& v) { return v.is_string(); }))
        return {};
    return found->get<std::vector<std::string>>();
}

}  // namespace

std::optional<DesktopProject> project(std::string_view systemPrompt) {
    const auto groups = projectPattern().firstMatch(systemPrompt);
    if (!groups || groups->size() < 3 || !(*groups)[1] || !(*groups)[2]) return std::nullopt;
    std::string name = *(*groups)[1];
    replaceAll(name, "\\\"", "\"");
    name = trimmed(name);
    if (name.empty()) return std::nullopt;
    return DesktopProject{std::move(name), *(*groups)[2]};
}

Scan scanPrefix(std::string_view transcriptPrefix) {
    constexpr std::string_view marker = "\"prompt_snapshot\"";
    bool anyLine = false;
    bool snapshotSeen = false;
    std::size_t start = 0;
    while (start <= transcriptPrefix.size()) {
        std::size_t end = transcriptPrefix.find('\n', start);
        if (end == std::string_view::npos) end = transcriptPrefix.size();
        const std::string_view line = transcriptPrefix.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        anyLine = true;
        // Cheap byte tests first: a large transcript is parsed only where a snapshot can be.
        if (line.size() <= 32 || line.find(marker) == std::string_view::npos) continue;
        const nlohmann::json object = BoundedJson::parseInput(line);
        if (!object.is_object()) continue;
        const auto attachment = object.find("attachment");
        if (attachment == object.end() || !attachment->is_object()) continue;
        const auto type = attachment->find("type");
        if (type == attachment->end() || *type != "prompt_snapshot") continue;
        for (const std::string& prompt : systemPrompts(*attachment)) {
            if (prompt.find(heading) == std::string::npos) continue;
            if (auto found = project(prompt)) return Scan::found(std::move(*found));
        }
        snapshotSeen = true;
    }
    if (!anyLine) return Scan::unknown();
    return snapshotSeen ? Scan::none() : Scan::unknown();
}

Scan scan(const std::filesystem::path& transcript) {
    if (transcript.empty()) return Scan::unknown();
    const std::optional<AgentFiles::Head> head = AgentFiles::readHead(transcript, scanLimit);
    if (!head || head->readError || head->bytes.empty()) return Scan::unknown();
    Scan result = scanPrefix(head->bytes);
    // A file that filled the whole limit without a snapshot near its start is not looked at
    // again; a shorter one may still receive its snapshot.
    if (result.kind == Scan::Kind::unknown && head->bytes.size() == scanLimit) return Scan::none();
    return result;
}

std::string folder(std::string_view cwd, const std::optional<std::string>& origin) {
    if (cwd.empty()) return origin ? lastComponent(*origin) : "";
    for (std::string_view marker : {std::string_view("/.claude/worktrees/"), std::string_view("/.codex/worktrees/")}) {
        const std::size_t at = cwd.find(marker);
        if (at != std::string_view::npos && at > 0) return lastComponent(cwd.substr(0, at));
    }
    if (origin && !origin->empty() && *origin != "/") {
        const std::string prefix = origin->ends_with("/") ? *origin : *origin + "/";
        if (cwd.starts_with(prefix)) return lastComponent(*origin);
    }
    return lastComponent(cwd);
}

std::string display(const std::optional<std::string>& desktopProject, std::string_view cwd,
                    const std::optional<std::string>& origin) {
    if (desktopProject) {
        std::string name = trimmed(*desktopProject);
        if (!Text::drawsNothing(name)) return name;
    }
    return folder(cwd, origin);
}

std::string claudeTranscript(const std::filesystem::path& home, std::string_view cwd,
                             std::string_view sessionID) {
    if (cwd.empty() || sessionID.empty()) return "";
    static const Regex plainID("^[A-Za-z0-9-]{1,64}$");
    if (!plainID.matchesWhole(sessionID)) return "";
    std::string projectFolder;
    const auto* bytes = reinterpret_cast<const uint8_t*>(cwd.data());
    const auto length = static_cast<int32_t>(cwd.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        projectFolder += keep ? static_cast<char>(c) : '-';
    }
    return (home / ".claude/projects" / projectFolder / (std::string(sessionID) + ".jsonl")).string();
}

}  // namespace pindle::ProjectName
