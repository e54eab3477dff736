/*
 * Finds the first usable address in a line and cuts the line into three consecutive pieces. From
 * each "://", split grows the scheme leftwards and the authority rightwards, and moves on to the
 * next mark when there is no scheme or host. The user part and host then pass through separate
 * shorteners, so the pieces joined give back the line unless one of those cut something.
 */
#include "RivirOzid/WebAddress.h"

#include <vector>

#include "RivirOzid/Text.h"

namespace pindle::WebAddress {

namespace {

constexpr std::string_view ellipsis = "\u2026";

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool schemeCharacter(char c) { return letter(c) || digit(c) || c == '+' || c == '-' || c == '.'; }
bool endsHost(char c) {
    return c == '/' || c == '\\' || c == '?' || c == '#' || c == ' ' || (c >= '\t' && c <= '\r');
}
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string shownUser(std::string_view user) {
    const std::vector<std::string_view> characters = Text::characters(user);
    if (characters.size() <= userLimit) return std::string(user);
    std::string out;
    // An odd limit would give its extra character to the front; with 32, a user part of 40
    // characters keeps 0 to 15 and 24 to 39.
    const std::size_t front = (userLimit + 1) / 2;
    for (std::size_t i = 0; i < front; ++i) out += characters[i];
    out += ellipsis;
    for (std::size_t i = characters.size() - userLimit / 2; i < characters.size(); ++i) out += characters[i];
    return out;
}

std::string shownHost(std::string_view host) {
    if (host.size() <= hostLimit) return std::string(host);
    std::size_t from = host.size() - hostLimit;
    // A cut right after a dot already starts a whole label. Otherwise the partial label is
    // dropped, unless no later dot has text after it.
    if (host[from - 1] != '.') {
        const std::size_t dot = host.find('.', from);
        if (dot != std::string_view::npos && dot + 1 < host.size()) from = dot + 1;
    }
    while (from < host.size() && continuationByte(host[from])) ++from;
    return std::string(ellipsis) + std::string(host.substr(from));
}

}  // namespace

std::optional<Parts> split(std::string_view line) {
    for (std::size_t mark = line.find("://"); mark != std::string_view::npos; mark = line.find("://", mark + 1)) {
        std::size_t start = mark;
        while (start > 0 && schemeCharacter(line[start - 1])) --start;
        while (start < mark && !letter(line[start])) ++start;
        if (start == mark) continue;
        std::size_t end = mark + 3;
        while (end < line.size() && !endsHost(line[end])) ++end;
        const std::string_view authority = line.substr(mark + 3, end - mark - 3);
        const std::size_t at = authority.rfind('@');
        const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
        if (host.empty()) continue;
        Parts parts;
        parts.lead = std::string(line.substr(0, start));
        parts.origin = std::string(line.substr(start, mark + 3 - start));
        if (at != std::string_view::npos) parts.origin += shownUser(authority.substr(0, at)) + "@";
        parts.origin += shownHost(host);
        parts.rest = std::string(line.substr(end));
        return parts;
    }
    return std::nullopt;
}

}  // namespace pindle::WebAddress
