#include "RivirOzid/ProjectName.h"

#include <vector>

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

// Reads a transcript line for the one thing a scan needs, the system prompts of a snapshot
// attachment, and builds nothing else: a line of a million numbers costs one pass and no
// allocation. Arrays and objects nested past BoundedJson::inputDepth end the read, and the line
// is passed over as one that does not parse.
class SnapshotReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The prompts of the line when it is an object whose "attachment" is a "prompt_snapshot";
    // an empty list when its "systemPrompt" is neither a string nor a list of strings.
    std::optional<std::vector<std::string>> prompts() const {
        if (!attachmentType || *attachmentType != "prompt_snapshot") return std::nullopt;
        if (!promptsValid) return std::vector<std::string>{};
        return promptList;
    }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth_ == 2 && inAttachment_ && key_ == "type") attachmentType = text;
        if (depth_ == 2 && inAttachment_ && key_ == "systemPrompt") {
            promptList = {text};
            promptsValid = true;
        }
        if (depth_ == 3 && inPromptList_) promptList.push_back(text);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // Only the keys of the line's own object and of its attachment matter.
        if (depth_ == 1) {
            key_ = name;
            if (name == "attachment") resetAttachment();
        } else if (depth_ == 2 && inAttachment_) {
            key_ = name;
            if (name == "systemPrompt") resetPrompts();
            if (name == "type") attachmentType.reset();
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool outerIsObject = false;

private:
    bool value() {
        // A scalar in the prompt list spoils it; any scalar of its own ends a prompt list too.
        if (depth_ == 3 && inPromptList_) promptsValid = false;
        if (depth_ == 2 && inAttachment_ && key_ == "type") attachmentType.reset();
        if (depth_ == 2 && inAttachment_ && key_ == "systemPrompt") resetPrompts();
        if (depth_ == 1 && key_ == "attachment") resetAttachment();
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0) outerIsObject = object;
        if (depth_ == 1 && key_ == "attachment") {
            resetAttachment();
            inAttachment_ = object;
        }
        if (depth_ == 2 && inAttachment_ && key_ == "type") attachmentType.reset();
        if (depth_ == 2 && inAttachment_ && key_ == "systemPrompt") {
            resetPrompts();
            inPromptList_ = !object;
            promptsValid = !object;
        }
        if (depth_ == 3 && inPromptList_) promptsValid = false;
        ++depth_;
        return depth_ <= BoundedJson::inputDepth;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) inAttachment_ = false;
        if (depth_ == 2) inPromptList_ = false;
        return true;
    }
    void resetAttachment() {
        inAttachment_ = false;
        attachmentType.reset();
        resetPrompts();
    }
    void resetPrompts() {
        promptList.clear();
        promptsValid = false;
        inPromptList_ = false;
    }

    int depth_ = 0;
    std::string key_;
    bool inAttachment_ = false;
    bool inPromptList_ = false;
    std::optional<std::string> attachmentType;
    std::vector<std::string> promptList;
    bool promptsValid = false;
};

// The system prompts of a snapshot line; nothing for any other line or one that does not parse.
std::optional<std::vector<std::string>> snapshotPrompts(std::string_view line) {
    SnapshotReader reader;
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
    if (!reader.outerIsObject) return std::nullopt;
    return reader.prompts();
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

Scan scanLine(std::string_view line) {
    constexpr std::string_view marker = "\"prompt_snapshot\"";
    // Cheap byte tests first: a large transcript is parsed only where a snapshot can be.
    if (line.size() <= 32 || line.find(marker) == std::string_view::npos) return Scan::unknown();
    const std::optional<std::vector<std::string>> prompts = snapshotPrompts(line);
    if (!prompts) return Scan::unknown();
    for (const std::string& prompt : *prompts) {
        if (prompt.find(heading) == std::string::npos) continue;
        if (auto found = project(prompt)) return Scan::found(std::move(*found));
    }
    return Scan::none();
}

Scan scanPrefix(std::string_view transcriptPrefix) {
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
        const Scan found = scanLine(line);
        if (found.kind == Scan::Kind::project) return found;
        if (found.kind == Scan::Kind::unknown) continue;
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
