#include "platform/LoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <system_error>

#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"

namespace pindle::LoginItem {

namespace {

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// One Exec argument: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes; '%' doubled. Then the backslashes are escaped once more, as every
// string value of a desktop entry is.
std::string execArgument(std::string_view argument) {
    std::string quoted;
    const bool quote = argument.find_first_of(reserved) != std::string_view::npos;
    for (char c : argument) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (quote) quoted = '"' + quoted + '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// A string value with its escapes (\s \n \t \r \\) resolved.
std::string unescapeValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': text += ' '; break;
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            default: text += value[i]; break;
        }
    }
    return text;
}

// The keys of the [Desktop Entry] group.
std::optional<std::string> groupValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup || !line.starts_with(key)) continue;
        std::string_view rest = std::string_view(line).substr(key.size());
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        if (!rest.starts_with('=')) continue;
        rest.remove_prefix(1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        return std::string(rest);
    }
    return std::nullopt;
}

// The user is told the fault table's Turkish text about `object`; the C library's own
// description, in the desktop's language, goes to the log.
std::string failure(FaultObject object, const std::filesystem::path& path, std::error_code code) {
    std::fprintf(stderr, "pindle: login item: %s: %s\n", path.c_str(), code.message().c_str());
    std::fflush(stderr);
    return faultText(object, code, path);
}

}  // namespace

std::optional<std::string> execValue(const std::string& executable) {
    if (executable.empty() || hasControl(executable)) return std::nullopt;
    return execArgument(executable);
}

std::optional<std::string> entryText(const std::string& executable) {
    const std::optional<std::string> exec = execValue(executable);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pindle\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> execProgram(const std::string& exec) {
    const std::string line = unescapeValue(exec);
    std::string program;
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return std::nullopt;
    if (line[i] != '"') {
        while (i < line.size() && line[i] != ' ') program += line[i++];
    } else {
        for (++i;; ++i) {
            if (i == line.size()) return std::nullopt;  // no closing quote
            if (line[i] == '"') break;
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            program += line[i];
        }
    }
    std::string unpercented;
    for (std::size_t j = 0; j < program.size(); ++j) {
        unpercented += program[j];
        if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') ++j;
    }
    return unpercented;
}

bool registered(const std::filesystem::path& entry, const std::string& executable) {
    // The user may have replaced or linked the entry: a regular file of sane size, never a wait.
    constexpr std::size_t entryLimit = 1024 * 1024;
    const Files::Contents contents = Files::read(entry, entryLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) return false;
    const std::string& text = contents.bytes;
    if (groupValue(text, "Hidden") == "true") return false;
    if (groupValue(text, "X-GNOME-Autostart-enabled") == "false") return false;
    const std::optional<std::string> exec = groupValue(text, "Exec");
    return exec && execProgram(*exec) == executable;
}

std::optional<std::string> set(bool on, const std::filesystem::path& entry,
                               const std::string& executable) {
    if (!on) {
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return failure(FaultObject::loginItem, entry, {errno, std::generic_category()});
        return std::nullopt;
    }
    const std::optional<std::string> text = entryText(executable);
    if (!text) return "Başlangıç kaydı yazılamadı: uygulamanın yolu geçersiz.";
    if (const auto failed = Files::makeFolders(entry.parent_path(), 0755))
        return failure(FaultObject::folder, failed->path, failed->code);

    // Replaced in one step: a half-written entry never starts anything.
    if (const auto failed = Files::writeAtomically(entry, *text))
        return failure(FaultObject::loginItem, entry, failed->code);
    return std::nullopt;
}

}  // namespace pindle::LoginItem
