#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "RivirOzid/TokenCount.h"

// What the agents' own logs say they spent: one line of a Claude Code or Codex transcript,
// or a Grok session's usage file, to token events. Malformed input gives nothing, never an
// error.
namespace pindle::AgentLogs {

// Shorter lines cannot hold a usage record.
inline constexpr std::size_t minimumLineLength = 21;
// Byte strings a line must hold, every one, before it is worth parsing.
inline constexpr std::array<std::string_view, 2> claudeNeedles{"\"usage\"", "\"assistant\""};
inline constexpr std::array<std::string_view, 1> codexNeedles{"\"token_count\""};

struct ClaudeRecord {
    std::string_view id;  // the message's id; valid until the parser's next call
    Date time;
    TokenCount count;
};

// A JSON parser that keeps its buffers from one line to the next, so one serves a whole
// count. Not for use by two threads at once.
class LineParser {
public:
    // Readable bytes that must follow a line in memory for it to be parsed in place.
    static constexpr std::size_t padding = 64;

    LineParser();
    ~LineParser();
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;

    // An assistant message's id, time and usage; nothing for any other line, a synthetic
    // message or one that spent nothing. `padded`: at least `padding` readable bytes follow
    // the line, so it is not copied.
    std::optional<ClaudeRecord> claude(std::string_view line, bool padded = false);
    // A token_count event: the session's running totals at that moment.
    std::optional<TokenEvent> codex(std::string_view line, bool padded = false);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

// Every turn of a Grok session's usage.json that spent something, in file order.
std::vector<TokenEvent> grokTurns(std::string_view contents);

// The key under which a Claude message is remembered: FNV-1a (64-bit) of its id's bytes.
std::uint64_t messageKey(std::string_view id);

}  // namespace pindle::AgentLogs
