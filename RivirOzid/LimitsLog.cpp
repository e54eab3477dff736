#include "RivirOzid/LimitsLog.h"

#include "RivirOzid/LogFile.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

namespace pindle::LimitsLog {

namespace {

const Regex& emailAddress() {
    static const Regex pattern("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+");
    return pattern;
}

}  // namespace

std::string timestamp(Date date) { return internetTimestamp(date); }

std::string maskEmails(std::string_view text) { return emailAddress().replaceAll(text, "<e-posta>"); }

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
