#include "RivirOzid/LimitsLog.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "RivirOzid/Files.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

namespace pindle::LimitsLog {

namespace {

const Regex& emailAddress() {
    static const Regex pattern("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+");
    return pattern;
}

void writeLine(int fd, std::string_view text) {
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

std::string timestamp(Date date) { return internetTimestamp(date); }

std::string maskEmails(std::string_view text) { return emailAddress().replaceAll(text, "<e-posta>"); }

std::string clean(std::string_view message) { return Text::replaceAll(maskEmails(message), "\n", " \u23CE "); }

std::string line(Date now, Provider provider, std::string_view message) {
    return timestamp(now) + " " + std::string(rawValue(provider)) + " " + clean(message) + "\n";
}

void append(const std::filesystem::path& file, Date now, Provider provider, std::string_view message) {
    if (Files::makePrivateFolder(file.parent_path())) return;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > rotateAbove) {
        std::filesystem::path old = file;
        old += ".old";
        std::filesystem::remove(old, error);
        std::filesystem::rename(file, old, error);
    }
    const std::string text = line(now, provider, message);
    // One write in append mode, so lines of probes on other threads never interleave.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return writeLine(fd, text);
    const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (created >= 0) writeLine(created, text);
}

}  // namespace pindle::LimitsLog
