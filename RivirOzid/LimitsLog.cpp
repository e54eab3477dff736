#include "RivirOzid/LimitsLog.h"

#include <algorithm>

#include "RivirOzid/LogFile.h"
#include "RivirOzid/Text.h"

namespace pindle::LimitsLog {

namespace {

bool isAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// What may stand before the "@" of an address, and after it.
bool isLocalPart(char c) { return isAlphanumeric(c) || std::string_view("._%+-").find(c) != std::string_view::npos; }
bool isDomainPart(char c) { return isAlphanumeric(c) || c == '.' || c == '-'; }

}  // namespace

std::string timestamp(Date date) { return internetTimestamp(date); }

// An address is the longest run of local-part characters before an "@" and of domain characters
// after it, looked for from where the previous one ended. Each "@" is looked at once and each
// character walked over at most twice, so a long text costs a single pass.
std::string maskEmails(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    std::size_t from = 0;  // the end of the previous address, or the start
    std::size_t at = text.find('@');
    while (at != std::string_view::npos) {
        std::size_t start = at;
        while (start > from && isLocalPart(text[start - 1])) --start;
        std::size_t end = at + 1;
        while (end < text.size() && isDomainPart(text[end])) ++end;
        if (start < at && end > at + 1) {
            masked.append(text.substr(from, start - from)).append("<e-posta>");
            from = end;
        }
        at = text.find('@', std::max(at + 1, from));
    }
    return masked.append(text.substr(from));
}

std::string clean(std::string_view message) {
    return Text::withoutControls(Text::replaceAll(maskEmails(message), "\n", " \u23CE "));
}

std::string line(Date now, Provider provider, std::string_view message) {
    return timestamp(now) + " " + std::string(rawValue(provider)) + " " + clean(message) + "\n";
}

void append(const std::filesystem::path& file, Date now, Provider provider, std::string_view message) {
    (void)LogFile(file, Logs::limits).append(line(now, provider, message));
}

}  // namespace pindle::LimitsLog
