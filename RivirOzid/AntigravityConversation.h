#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/TokenCount.h"

struct sqlite3;

namespace pindle {

// Just enough of the protocol-buffer wire format to pick fields out of a message: varints
// and length-delimited fields are listed in wire order, fixed-width fields passed over, and
// anything else (groups, unknown wire types, damage) ends the decoding with what came before.
struct Proto {
    struct Field {
        std::int64_t number = 0;
        std::optional<std::uint64_t> value;  // varint fields
        std::optional<std::string> bytes;    // length-delimited fields
    };
    std::vector<Field> fields;

    Proto() = default;
    explicit Proto(std::string_view data);

    // The last length-delimited field `number`, decoded as a message.
    std::optional<Proto> message(std::int64_t number) const;
    // Every length-delimited field `number`, in wire order, decoded as messages.
    std::vector<Proto> messages(std::int64_t number) const;
    // The value of the last varint field `number`.
    std::optional<std::uint64_t> varint(std::int64_t number) const;
    // The bytes of the last length-delimited field `number` when they are UTF-8 text.
    std::optional<std::string> text(std::int64_t number) const;
};

// Token events from the conversation databases of Antigravity: one per model generation, dated
// by the step it belongs to. The databases are only ever read.
namespace AntigravityConversation {

// Step times at or before this (mid-2017, before the agent existed) are not real times.
inline constexpr std::uint64_t earliestStepTime = 1'500'000'000;
// How long a reading query waits for a writer's lock.
inline constexpr int busyTimeoutMs = 200;

// A handle on the database at `name` (a path, or a file URI with SQLITE_OPEN_URI) whose
// "steps" table can be queried; nothing otherwise.
sqlite3* open(const std::string& name, int flags);
// The file URI (of the absolute path, escaped) that opens `path` without locks or a
// write-ahead log: for a database another process is writing, read as it is on disk.
std::string immutableURI(const std::string& path);
// The generations' events in table order; nothing for a database that cannot be read.
std::vector<TokenEvent> read(const std::string& path);

}  // namespace AntigravityConversation

}  // namespace pindle
