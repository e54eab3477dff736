/*
 * Turns one answered decision into a line of JSON and appends it through LogFile; the two steps
 * are separate calls, so a text that cannot be encoded never reaches the file.
 */
#include "store/DecisionLog.h"

#include <nlohmann/json.hpp>

#include "RivirOzid/LogFile.h"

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
    // Only dump checks the UTF-8, so building the object can stay outside the try.
    try {
        return object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool append(const std::filesystem::path& file, std::string_view line) {
    return LogFile(file, Logs::decisions).append(line);
}

}  // namespace pindle::DecisionLog
