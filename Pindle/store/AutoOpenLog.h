#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Agent.h"
#include "RivirOzid/LogFile.h"
#include "platform/Clock.h"
#include "store/LogBatches.h"

namespace pindle {

// autoopen.log: one line per verdict, opening, drop and related panel decision of the whole
// app, for reading after the fact why the panel did or did not open. Private to the user (0600),
// every control character in a line written as "?" (Text::withoutControls). Writing never fails
// towards the caller: any file-system error drops the line. The file is kept open and its folder
// judged once, both again only when they may have changed (OpenLog). Main thread only.
class AutoOpenLog {
public:
    // The file is rotated to one older generation at the first write that finds it larger.
    static constexpr std::uintmax_t rotateAbove = Logs::autoOpen.rotateAbove;
    // How long a batch gathers lines after its first, written in batches.
    static constexpr std::chrono::milliseconds gather{250};

    // Each line at once, on the caller's thread; or in batches on a thread of its own, which
    // costs the caller only the line's formatting (a crowd of cards writes no line each).
    enum class Writing { atOnce, inBatches };

    // No file: lines are formatted and dropped (for stores that must leave no trace).
    AutoOpenLog(std::optional<std::filesystem::path> file, const Clock& clock, Writing writing = Writing::atOnce);
    // What waits is written first.
    ~AutoOpenLog();
    AutoOpenLog(const AutoOpenLog&) = delete;
    AutoOpenLog& operator=(const AutoOpenLog&) = delete;

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // The line carries the time of the call, whenever it reaches the file.
    void write(std::string_view action, std::string_view reason, std::optional<Agent> agent,
               std::string_view sessionID, std::string_view event,
               std::optional<std::int64_t> turn, std::optional<std::string_view> message,
               std::string_view extra) const;
    // Waits until every line written so far is in the file (or dropped).
    void flush() const;
    // How many times the folder was judged and the file opened so far (after a flush, in batches).
    std::size_t folderJudgements() const;
    std::size_t fileOpens() const;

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
    std::unique_ptr<OpenLog> open_;  // none without a file
    std::unique_ptr<LogBatches> batches_;  // none written at once
};

}  // namespace pindle
