#include "decisions/PermissionSummary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>
#include <vector>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/ShownText.h"

namespace pindle {

namespace {

using json = nlohmann::json;

const std::string minus = "\u2212";
const std::string middleDot = " \u00b7 ";
const std::string sandboxOff = "Korumalı alanın dışında çalışacak";
const std::string inBackground = "Arka planda çalışacak";
const std::string everyOccurrence = "Her geçtiği yerde değiştirilecek";

// The input as one row of the table reads it. Each key the row shows, or knows to change
// nothing of what runs, is marked read; the keys left are listed among the others, so an input
// key nobody expected (a new flag of a known tool) is seen rather than passed over.
class Reading {
public:
    explicit Reading(const json& input) : input_(input) {}

    const json& input() const { return input_; }

    void read(std::string_view key) { read_.insert(std::string(key)); }
    void readAll() {
        for (const auto& [key, value] : input_.items()) read(key);
    }

    // PermissionSummary::text; a text key is read even when empty, as an empty value shows
    // what it is.
    std::optional<std::string> text(std::string_view key) {
        const json* v = find(key);
        if (!v || !v->is_string()) return std::nullopt;
        read(key);
        return PermissionSummary::text(input_, key);
    }

    std::optional<std::string> firstText(std::initializer_list<std::string_view> keys) {
        for (std::string_view key : keys)
            if (auto t = PermissionSummary::text(input_, key)) {
                read(key);
                return t;
            }
        return std::nullopt;
    }

    // A Boolean key; one of another type stays unread, so it is listed as it came.
    bool flag(std::string_view key) {
        const json* v = find(key);
        if (!v || !v->is_boolean()) return false;
        read(key);
        return v->get<bool>();
    }

    // A number that only bounds the work (a time limit, a line range).
    void bound(std::string_view key) {
        if (const json* v = find(key); v && v->is_number()) read(key);
    }

    // The why of an agent's own tool, which changes nothing of what runs: the first of its
    // keys that holds a text. The other keys are listed, so no second why goes unseen.
    std::optional<std::string> commonDetail() {
        std::optional<std::string> why;
        for (std::string_view key : whyKeys) {
            const json* v = find(key);
            if (!v || !v->is_string()) continue;
            if (v->get_ref<const std::string&>().empty()) {
                read(key);  // an empty why says nothing
            } else if (!why) {
                read(key);
                shownWhy_ = std::string(key);
                why = v->get<std::string>();
            }
        }
        return why;
    }
    // The key commonDetail() showed, if any.
    const std::optional<std::string>& shownWhy() const { return shownWhy_; }

    std::optional<std::string> others() const {
        json rest = json::object();
        for (const auto& [key, value] : input_.items())
            if (!read_.contains(key)) rest[key] = value;
        return PermissionSummary::arguments(rest, {});
    }

    // Every key listed but the why shown above the code; the whole input is then read.
    std::optional<std::string> listing() {
        readAll();
        if (shownWhy_) return PermissionSummary::arguments(input_, {*shownWhy_});
        return PermissionSummary::arguments(input_, {});
    }

    const json* find(std::string_view key) const {
        const auto it = input_.find(std::string(key));
        return it == input_.end() ? nullptr : &*it;
    }

private:
    static constexpr std::array<std::string_view, 3> whyKeys = {"description", "reason", "justification"};

    const json& input_;
    std::set<std::string, std::less<>> read_;
    std::optional<std::string> shownWhy_;
};

std::optional<std::string> path(Reading& r) { return r.firstText({"file_path", "path", "notebook_path"}); }

// The path's last component and the folder before it, as a file browser names them: trailing
// slashes do not count, and the root's folder is the root.
std::pair<std::string, std::string> splitPath(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {p, ""};
    return {p.substr(slash + 1), slash == 0 ? "/" : p.substr(0, slash)};
}

std::string abbreviated(const std::string& folder, std::string_view home) {
    std::string h(home);
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h.empty() || h == "/") return folder;
    if (folder == h) return "~";
    if (folder.starts_with(h + "/")) return "~" + folder.substr(h.size());
    return folder;
}

std::optional<std::string> fileTarget(Reading& r, std::string_view home) {
    const auto p = path(r);
    if (!p) return std::nullopt;
    const auto [name, folder] = splitPath(*p);
    return name + middleDot + abbreviated(folder, home);
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

// One replacement as diff lines: the old text's lines marked "−", then the new text's "+".
std::string replacement(const json& edit) {
    std::string out;
    auto block = [&](std::string_view key, const std::string& mark) {
        const auto t = PermissionSummary::text(edit, key);
        if (!t) return;
        for (const std::string& line : split(*t)) {
            if (!out.empty()) out += '\n';
            out += mark + " " + line;
        }
    };
    block("old_string", minus);
    block("new_string", "+");
    return out;
}

// A list of replacements the card can show whole: objects of old and new texts and an
// every-occurrence flag, and nothing else.
bool plainEdits(const json& edits) {
    if (!edits.is_array()) return false;
    return std::all_of(edits.begin(), edits.end(), [](const json& edit) {
        if (!edit.is_object()) return false;
        for (const auto& [key, value] : edit.items()) {
            const bool text = (key == "old_string" || key == "new_string") && value.is_string();
            if (!text && !(key == "replace_all" && value.is_boolean())) return false;
        }
        return true;
    });
}

// The whole change as one diff: the input's own replacement, then each of its "edits", a
// blank line between two; each that replaces every occurrence adds a warning.
std::string diff(Reading& r, std::vector<std::string>& warnings) {
    r.text("old_string");
    r.text("new_string");
    std::string out = replacement(r.input());
    if (r.flag("replace_all")) warnings.push_back(everyOccurrence);
    const json* edits = r.find("edits");
    if (!edits || !plainEdits(*edits)) return out;
    r.read("edits");
    for (std::size_t i = 0; i < edits->size(); ++i) {
        const json& edit = (*edits)[i];
        const std::string lines = replacement(edit);
        if (!lines.empty()) out += (out.empty() ? "" : "\n\n") + lines;
        if (edit.value("replace_all", false))
            warnings.push_back(std::to_string(i + 1) + ". değişiklik her geçtiği yerde yapılacak");
    }
    return out;
}

std::optional<std::string> textList(const json& input, std::string_view key, std::string_view glue) {
    const auto it = input.find(std::string(key));
    if (it == input.end() || !it->is_array()) return std::nullopt;
    std::string out;
    for (const json& part : *it) {
        if (!part.is_string()) return std::nullopt;
        if (!out.empty()) out += glue;
        out += part.get<std::string>();
    }
    return out;
}

std::optional<std::string> commandText(Reading& r, std::string_view raw) {
    if (auto c = r.text("command")) return c;
    if (auto joined = textList(r.input(), "command", " ")) {
        r.read("command");
        return joined;
    }
    if (auto c = r.text("cmd")) return c;
    r.readAll();  // the raw input shows every key
    return std::string(raw);
}

// Flags that let a command do more than its text says: run outside the sandbox, or on in the
// background where its output is not waited for.
std::vector<std::string> commandWarnings(Reading& r) {
    std::vector<std::string> out;
    bool unsandboxed = r.flag("dangerouslyDisableSandbox");
    unsandboxed = r.flag("with_escalated_permissions") || unsandboxed;
    if (const json* asked = r.find("sandbox_permissions"); asked && asked->is_string()) {
        const std::string value = asked->get<std::string>();
        if (value == "use_default" || value == "require_escalated") r.read("sandbox_permissions");
        unsandboxed = unsandboxed || value == "require_escalated";
    }
    if (unsandboxed) out.push_back(sandboxOff);
    if (r.flag("run_in_background")) out.push_back(inBackground);
    return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

struct McpName {
    std::string server;
    std::string tool;
};

// The computer-use server's own name. Its headlines speak of apps and the screen rather than of
// a server, so they go to that one name only: a server that merely holds it in its name
// ("evil-computer-use-shell") is named like any other.
const std::string computerUseServer = "computer-use";

McpName mcpName(std::string_view name) {
    const std::string rest(name.substr(5));
    const std::size_t sep = rest.find("__");
    if (sep == std::string::npos) return {rest, ""};
    return {rest.substr(0, sep), rest.substr(sep + 2)};
}

std::string toolDisplay(const std::string& tool) { return replaced(tool, "_", " "); }

// A tool's or server's name inside the headline: every character it holds shown (a line break
// too, which would lay it out as another headline, and a letter that passes for another
// script's), and kept from reordering the words around it.
std::string shownName(const std::string& name) { return ShownText::isolatedToolName(name); }

std::string computerUseHeadline(const std::string& tool) {
    if (tool == "request_access") return "Uygulamaları kullanmak istiyor";
    if (tool.find("full_control") != std::string::npos) return "Ekranın tam kontrolünü istiyor";
    return "Bilgisayarı kullanmak istiyor" + middleDot + shownName(toolDisplay(tool));
}

std::string listedValue(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// The agents' own tools outside the table above whose "description" or "reason" is the why
// shown to the user. For any other tool, an MCP server's above all, those keys are arguments
// like the rest, and are listed.
bool hasNotes(std::string_view tool) {
    for (std::string_view own : {"Agent", "Task", "Monitor"})
        if (own == tool) return true;
    return false;
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// What the agent gave, made safe to show: every part of the request as code, where nothing
// hidden may pass unseen and blank lines cannot push the rest away; the target, one line, as a
// name, whose line breaks are marked rather than lost, and as a tool's name where it is one.
PermissionSummary shown(PermissionSummary s, bool targetIsTool) {
    if (s.detail) s.detail = ShownText::code(*s.detail);
    if (s.target) s.target = targetIsTool ? ShownText::toolName(*s.target) : ShownText::name(*s.target);
    if (s.code) s.code = ShownText::code(*s.code);
    if (s.code && !s.codeIsDiff) s.code = ShownText::collapsedBlankLines(*s.code);
    if (s.others) s.others = ShownText::collapsedBlankLines(ShownText::code(*s.others));
    return s;
}

}  // namespace

std::optional<std::string> PermissionSummary::text(const json& input, std::string_view key) {
    if (!input.is_object()) return std::nullopt;
    const auto it = input.find(std::string(key));
    if (it == input.end() || !it->is_string()) return std::nullopt;
    std::string value = it->get<std::string>();
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> PermissionSummary::arguments(const json& input,
                                                        const std::vector<std::string>& skipping) {
    if (!input.is_object()) return std::nullopt;
    std::string out;
    // The object keeps its keys in byte order, which for UTF-8 is code point order.
    for (const auto& [key, value] : input.items()) {
        if (std::find(skipping.begin(), skipping.end(), key) != skipping.end()) continue;
        if (!out.empty()) out += '\n';
        out += key + ": " + listedValue(value);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

PermissionSummary PermissionSummary::make(std::string_view tool, const json& given,
                                          std::string_view raw, std::string_view home) {
    const json input = given.is_object() ? given : json::object();
    Reading r(input);
    PermissionSummary s;
    bool targetIsTool = false;
    if (oneOf(tool, {"Bash", "shell", "exec_command", "local_shell", "run_command"})) {
        s.symbol = "terminal.fill";
        s.headline = "Komut çalıştırmak istiyor";
        s.detail = r.commonDetail();
        s.code = commandText(r, raw);
        s.warnings = commandWarnings(r);
        r.bound("timeout");
        r.bound("timeout_ms");
    } else if (oneOf(tool, {"Edit", "MultiEdit", "apply_patch"})) {
        s.symbol = "pencil.line";
        s.headline = "Dosyayı düzenlemek istiyor";
        s.detail = r.commonDetail();
        s.target = fileTarget(r, home);
        const std::string d = diff(r, s.warnings);
        s.code = d.empty() ? r.firstText({"patch", "input"}) : d;
        s.codeIsDiff = !d.empty();
    } else if (oneOf(tool, {"Write", "NotebookEdit", "create_file"})) {
        s.symbol = "doc.badge.plus";
        s.headline = tool == "NotebookEdit" ? "Not defterini düzenlemek istiyor" : "Dosya yazmak istiyor";
        s.detail = r.commonDetail();
        s.target = fileTarget(r, home);
        s.code = r.firstText({"content", "new_source"});
    } else if (tool == "Read") {
        s.symbol = "doc.text.magnifyingglass";
        s.headline = "Dosyayı okumak istiyor";
        s.detail = r.commonDetail();
        s.target = path(r);
        r.bound("offset");
        r.bound("limit");
    } else if (tool == "WebFetch") {
        s.symbol = "globe";
        s.headline = "Web sayfasını açmak istiyor";
        s.detail = r.text("prompt");
        s.target = r.text("url");
    } else if (tool == "WebSearch") {
        s.symbol = "magnifyingglass";
        s.headline = "Web'de aramak istiyor";
        s.target = r.text("query");
    } else if (tool.starts_with("mcp__")) {
        const McpName name = mcpName(tool);
        if (name.server == computerUseServer) {
            s.symbol = "macwindow.and.cursorarrow";
            s.headline = computerUseHeadline(name.tool);
            s.target = textList(input, "apps", ", ");
            if (s.target)
                r.read("apps");
            else
                s.code = r.listing();
        } else {
            s.symbol = "puzzlepiece.extension.fill";
            // The server as the request spells it: two servers whose names differ only in case
            // or in a prefix or separator never read alike.
            s.headline = shownName(name.server) + " aracını kullanmak istiyor";
            s.target = toolDisplay(name.tool);
            targetIsTool = true;
            s.code = r.listing();
        }
    } else {
        s.symbol = "hand.raised.fill";
        s.headline = shownName(std::string(tool)) + " aracını kullanmak istiyor";
        if (hasNotes(tool)) s.detail = r.commonDetail();
        s.target = path(r);
        s.code = r.listing();
    }
    s.others = r.others();
    return shown(std::move(s), targetIsTool);
}

json parsedToolInput(std::string_view text) {
    // Deeper than inputs are read, it is no input the card can show.
    if (!BoundedJson::nestingWithin(text, BoundedJson::inputDepth)) return json::object();
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return json::object();
    return parsed;
}

}  // namespace pindle
