#include "store/DecisionLog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace pindle::DecisionLog {

std::string timestamp(Date at) { return internetTimestamp(at); }

std::optional<std::string> line(std::string_view request, Agent agent, std::string_view action,
                                Date at) {
    const nlohmann::json object = {
        {"request", std::string(request)},
        {"agent", std::string(rawValue(agent))},
        {"action", std::string(action)},
        {"timestamp", timestamp(at)},
    };
    try {
        return object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool append(const std::filesystem::path& file, std::string_view line) {
    // Created with its final mode in the same call, and opened for appending only, so that no
    // earlier line can be overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const bool whole = written == static_cast<ssize_t>(line.size());
    ::close(fd);
    return whole;
}

}  // namespace pindle::DecisionLog
