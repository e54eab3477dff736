#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Agent.h"
#include "RivirOzid/LogFile.h"
#include "platform/Clock.h"

namespace pindle {

// autoopen.log: one line per verdict, opening, drop and related panel decision of the whole
// app, for reading after the fact why the panel did or did not open. Private to the user (0600),
// every control character in a line written as "?" (Text::withoutControls). Writing never fails
// towards the caller: any file-system error drops the line. Main thread only.
class AutoOpenLog {
public:
    // The file is rotated to one older generation at the first write that finds it larger.
    static constexpr std::uintmax_t rotateAbove = Logs::autoOpen.rotateAbove;

    // No file: lines are formatted and dropped (for stores that must leave no trace).
    AutoOpenLog(std::optional<std::filesystem::path> file, const Clock& clock);

    const std::optional<std::filesystem::path>& file() const { return file_; }

    void write(std::string_view action, std::string_view reason, std::optional<Agent> agent,
               std::string_view sessionID, std::string_view event,
               std::optional<std::int64_t> turn, std::optional<std::string_view> message,
               std::string_view extra) const;

    static std::string line(Date now, std::string_view action, std::string_view reason,
                            std::optional<Agent> agent, std::string_view sessionID,
                            std::string_view event, std::optional<std::int64_t> turn,
                            std::optional<std::string_view> message, std::string_view extra);
    // 2026-05-04T09:30:12.345Z
    static std::string timestamp(Date date);
    // Eight lowercase hex digits of the low 32 bits of the message's 64-bit FNV-1a hash.
    static std::string messageHash(std::string_view message);

private:
    std::optional<std::filesystem::path> file_;
    const Clock& clock_;
};

}  // namespace pindle
