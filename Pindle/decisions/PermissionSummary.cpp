#include "decisions/PermissionSummary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "RivirOzid/ShownText.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

using json = nlohmann::json;

constexpr std::size_t valueLimit = 300;  // characters of one listed value
const std::string minus = "\u2212";
const std::string middleDot = " \u00b7 ";

std::optional<std::string> firstText(const json& input, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (auto t = PermissionSummary::text(input, key)) return t;
    return std::nullopt;
}

std::optional<std::string> commonDetail(const json& input) {
    return firstText(input, {"description", "reason", "justification"});
}

std::optional<std::string> path(const json& input) {
    return firstText(input, {"file_path", "path", "notebook_path"});
}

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

std::optional<std::string> fileTarget(const json& input, std::string_view home) {
    const auto p = path(input);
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

std::string diff(const json& input) {
    std::string out;
    auto block = [&](std::string_view key, const std::string& mark) {
        const auto t = PermissionSummary::text(input, key);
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

std::optional<std::string> commandText(const json& input, std::string_view raw) {
    if (auto c = PermissionSummary::text(input, "command")) return c;
    if (const auto it = input.find("command"); it != input.end() && it->is_array()) {
        std::string joined;
        bool all = true;
        for (const json& part : *it) {
            if (!part.is_string()) {
                all = false;
                break;
            }
            if (!joined.empty()) joined += ' ';
            joined += part.get<std::string>();
        }
        if (all) return joined;
    }
    if (auto c = PermissionSummary::text(input, "cmd")) return c;
    return std::string(raw);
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

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Each space-separated word's first character upper case, the rest lower case, by the Turkish
// rules (i → İ, ı → I; İ → i, I → ı).
std::string capitalisedWords(const std::string& text) {
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QStringList words = QString::fromStdString(text).split(QLatin1Char(' '));
    for (QString& word : words) {
        if (word.isEmpty()) continue;
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        const qsizetype first = std::max<qsizetype>(characters.toNextBoundary(), 1);
        word = turkish.toUpper(word.left(first)) + turkish.toLower(word.mid(first));
    }
    return words.join(QLatin1Char(' ')).toStdString();
}

struct McpName {
    std::string server;
    std::string tool;
};

McpName mcpName(std::string_view name) {
    const std::string rest(name.substr(5));
    const std::size_t sep = rest.find("__");
    if (sep == std::string::npos) return {rest, ""};
    return {rest.substr(0, sep), rest.substr(sep + 2)};
}

std::string toolDisplay(const std::string& tool) { return replaced(tool, "_", " "); }

std::string serverDisplay(const std::string& server) {
    std::string s = replaced(server, "plugin_", "");
    s = replaced(replaced(s, "_", " "), "-", " ");
    return capitalisedWords(s);
}

std::string computerUseHeadline(const std::string& tool) {
    if (tool == "request_access") return "Uygulamaları kullanmak istiyor";
    if (tool.find("full_control") != std::string::npos) return "Ekranın tam kontrolünü istiyor";
    return "Bilgisayarı kullanmak istiyor" + middleDot + ShownText::isolated(toolDisplay(tool));
}

std::string listedValue(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// What the agent gave, made safe to show: the why is read as a message, the what and the code
// as code, where nothing hidden may pass unseen and blank lines cannot push the rest away.
PermissionSummary shown(PermissionSummary s) {
    if (s.detail) s.detail = ShownText::plain(*s.detail);
    if (s.target) s.target = ShownText::code(*s.target);
    if (s.code) s.code = ShownText::code(*s.code);
    if (s.code && !s.codeIsDiff) s.code = ShownText::collapsedBlankLines(*s.code);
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

std::optional<std::string> PermissionSummary::arguments(const json& input) {
    if (!input.is_object()) return std::nullopt;
    std::string out;
    // The object keeps its keys in byte order, which for UTF-8 is code point order.
    for (const auto& [key, value] : input.items()) {
        if (key == "reason" || key == "description") continue;
        std::string shown = listedValue(value);
        if (Text::characterCount(shown) > valueLimit)
            shown = Text::prefixCharacters(shown, valueLimit) + "\u2026";
        if (!out.empty()) out += '\n';
        out += key + ": " + shown;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

PermissionSummary PermissionSummary::make(std::string_view tool, const json& given,
                                          std::string_view raw, std::string_view home) {
    const json input = given.is_object() ? given : json::object();
    PermissionSummary s;
    if (oneOf(tool, {"Bash", "shell", "exec_command", "local_shell", "run_command"})) {
        s = {"terminal.fill", "Komut çalıştırmak istiyor", commonDetail(input), std::nullopt,
             commandText(input, raw), false};
    } else if (oneOf(tool, {"Edit", "MultiEdit", "apply_patch"})) {
        const std::string d = diff(input);
        std::optional<std::string> code = d.empty() ? firstText(input, {"patch", "input"}) : d;
        s = {"pencil.line", "Dosyayı düzenlemek istiyor", commonDetail(input), fileTarget(input, home),
             code, !d.empty()};
    } else if (oneOf(tool, {"Write", "NotebookEdit", "create_file"})) {
        s = {"doc.badge.plus",
             tool == "NotebookEdit" ? "Not defterini düzenlemek istiyor" : "Dosya yazmak istiyor",
             commonDetail(input), fileTarget(input, home), firstText(input, {"content", "new_source"}),
             false};
    } else if (tool == "Read") {
        s = {"doc.text.magnifyingglass", "Dosyayı okumak istiyor", commonDetail(input), path(input),
             std::nullopt, false};
    } else if (tool == "WebFetch") {
        s = {"globe", "Web sayfasını açmak istiyor", text(input, "prompt"), text(input, "url"),
             std::nullopt, false};
    } else if (tool == "WebSearch") {
        s = {"magnifyingglass", "Web'de aramak istiyor", std::nullopt, text(input, "query"),
             std::nullopt, false};
    } else if (tool.starts_with("mcp__")) {
        const McpName name = mcpName(tool);
        if (name.server.find("computer-use") != std::string::npos) {
            const auto apps = textList(input, "apps", ", ");
            s = {"macwindow.and.cursorarrow", computerUseHeadline(name.tool), commonDetail(input), apps,
                 apps ? std::nullopt : arguments(input), false};
        } else {
            s = {"puzzlepiece.extension.fill",
                 ShownText::isolated(serverDisplay(name.server)) + " aracını kullanmak istiyor",
                 commonDetail(input), toolDisplay(name.tool), arguments(input), false};
        }
    } else {
        s = {"hand.raised.fill", ShownText::isolated(tool) + " aracını kullanmak istiyor", commonDetail(input),
             path(input), arguments(input), false};
    }
    return shown(std::move(s));
}

json parsedToolInput(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return json::object();
    return parsed;
}

}  // namespace pindle
