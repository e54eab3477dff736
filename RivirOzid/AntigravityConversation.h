#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
// Bytes past which a conversation database, or its write-ahead log, is refused unread: many
// times a long conversation's, yet a copy in memory that costs little.
inline constexpr std::size_t databaseLimit = std::size_t{256} << 20;

// A conversation database opened read-only. SQLite never opens the agent's files by their names
// (its open waits on a FIFO): the file is opened like every outside file, a regular file (links
// followed) opened without waiting, refused past databaseLimit. With `Log::apply` it is copied
// into memory with the transactions committed to the write-ahead log beside it ("<file>-wal")
// laid over it, so the copy holds what a reader opening the file would see; with `Log::ignore`
// it is the file as it is on the disk, read in place through the descriptor we checked.
class Snapshot {
public:
    enum class Log { apply, ignore };
    Snapshot(const std::filesystem::path& file, Log log);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // The connection, or null when the file is missing, refused or not a database.
    sqlite3* db() const { return db_; }
    // The file or log that was refused and why ("not a regular file", "larger than … bytes",
    // …); an empty problem when nothing was. A refused log leaves the file read alone.
    const std::filesystem::path& refused() const { return refused_; }
    const std::string& problem() const { return problem_; }
    bool tooLarge() const { return tooLarge_; }

private:
    void openInPlace(const std::filesystem::path& file);

    std::string bytes_;  // the connection reads them in place
    int fd_ = -1;        // the checked file a connection in place reads through
    sqlite3* db_ = nullptr;
    std::filesystem::path refused_;
    std::string problem_;
    bool tooLarge_ = false;
};

// The database's bytes with the committed transactions of `log`, a write-ahead log of it, laid
// over them, as SQLite recovers a log: frames count from the start up to the last commit before
// the first frame that is torn, fails its checksum or is left over from an earlier generation
// of the log. A log that is not one, or has another page size, changes nothing. Nothing when the
// result would pass databaseLimit.
std::optional<std::string> withLog(std::string database, std::string_view log);

// The generations' events in table order; nothing for a database that cannot be read.
std::vector<TokenEvent> read(const std::string& path);

}  // namespace AntigravityConversation

}  // namespace pindle
