#include "RivirOzid/AntigravityConversation.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

#include "RivirOzid/Files.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

class WireReader {
public:
    explicit WireReader(std::string_view data) : data_(data) {}
    bool atEnd() const { return position_ >= data_.size(); }

    // Seven bits a byte, least significant first, at most ten bytes of which the tenth may
    // only add bit 63.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (position_ >= data_.size()) return std::nullopt;
            const auto byte = static_cast<unsigned char>(data_[position_++]);
            if (index == 9) {
                if (byte & 0x80) return std::nullopt;
                return value | (std::uint64_t{byte} & 1) << 63;
            }
            value |= std::uint64_t{byte & 0x7fu} << (7 * index);
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }

    // False when fewer bytes remain.
    bool skip(std::uint64_t count) {
        if (count > data_.size() - position_) return false;
        position_ += count;
        return true;
    }

    std::optional<std::string_view> bytes(std::uint64_t count) {
        if (count > data_.size() - position_) return std::nullopt;
        const std::string_view taken = data_.substr(position_, count);
        position_ += count;
        return taken;
    }

private:
    std::string_view data_;
    std::size_t position_ = 0;
};

}  // namespace

Proto::Proto(std::string_view data) {
    WireReader reader(data);
    while (!reader.atEnd()) {
        const std::optional<std::uint64_t> tag = reader.varint();
        if (!tag || *tag < 8) return;
        const auto number = static_cast<std::int64_t>(*tag >> 3);
        switch (*tag & 7) {
        case 0: {
            const std::optional<std::uint64_t> value = reader.varint();
            if (!value) return;
            fields.push_back({number, value, std::nullopt});
            break;
        }
        case 1:
            if (!reader.skip(8)) return;
            break;
        case 5:
            if (!reader.skip(4)) return;
            break;
        case 2: {
            const std::optional<std::uint64_t> length = reader.varint();
            if (!length || *length >= (std::uint64_t{1} << 63)) return;
            const std::optional<std::string_view> bytes = reader.bytes(*length);
            if (!bytes) return;
            fields.push_back({number, std::nullopt, std::string(*bytes)});
            break;
        }
        default:
            return;
        }
    }
}

std::optional<Proto> Proto::message(std::int64_t number) const {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        if (field->number == number && field->bytes) return Proto(*field->bytes);
    }
    return std::nullopt;
}

std::vector<Proto> Proto::messages(std::int64_t number) const {
    std::vector<Proto> found;
    for (const Field& field : fields) {
        if (field.number == number && field.bytes) found.emplace_back(*field.bytes);
    }
    return found;
}

std::optional<std::uint64_t> Proto::varint(std::int64_t number) const {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        if (field->number == number && field->value) return field->value;
    }
    return std::nullopt;
}

std::optional<std::string> Proto::text(std::int64_t number) const {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        if (field->number == number && field->bytes) {
            if (!Text::isValidUtf8(*field->bytes)) return std::nullopt;
            return field->bytes;
        }
    }
    return std::nullopt;
}

namespace AntigravityConversation {

namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool step() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // A NULL blob reads as empty.
    std::string_view blob(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string_view();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// An optional sign and one or more ASCII digits, nothing else, within the 64-bit range.
std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes the minus sign itself, not a plus sign.
    const std::string_view number = negative ? std::string_view(*text) : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::map<std::int64_t, Date> stepTimes(sqlite3* db) {
    std::map<std::int64_t, Date> times;
    Statement rows(db, "SELECT idx, metadata FROM steps");
    while (rows.step()) {
        const std::optional<Proto> timing = Proto(rows.blob(1)).message(1);
        if (!timing) continue;
        const std::optional<std::uint64_t> seconds = timing->varint(1);
        if (!seconds || *seconds <= earliestStepTime) continue;
        times[rows.integer(0)] = Date::fromUnixSeconds(static_cast<double>(*seconds));
    }
    return times;
}

Date modificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Date::now();
    return Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

std::int64_t count(const Proto& usage, std::int64_t number) {
    const std::uint64_t value = usage.varint(number).value_or(0);
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

std::optional<TokenEvent> generation(std::string_view data, const std::map<std::int64_t, Date>& steps,
                                     Date fallback) {
    const std::optional<Proto> record = Proto(data).message(1);
    if (!record) return std::nullopt;
    const std::optional<Proto> usage = record->message(4);
    if (!usage) return std::nullopt;
    const TokenCount spent{count(*usage, 2), count(*usage, 5), 0, count(*usage, 3)};
    if (spent.sum() < 1) return std::nullopt;
    std::optional<std::int64_t> step;
    for (const Proto& entry : record->messages(20)) {
        if (entry.text(1) == "last_step_index") step = decimal(entry.text(2));
    }
    const auto found = step ? steps.find(*step) : steps.end();
    return TokenEvent{found != steps.end() ? found->second : fallback, spent};
}

}  // namespace

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t index = 4; index-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

// The log's running checksum: pairs of 32-bit words, in the byte order its magic number names.
void addChecksum(std::string_view data, bool bigEndianWords, std::uint32_t (&sums)[2]) {
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
        const std::uint32_t first = bigEndianWords ? bigEndian(data, at) : littleEndian(data, at);
        const std::uint32_t second = bigEndianWords ? bigEndian(data, at + 4) : littleEndian(data, at + 4);
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

constexpr std::uint32_t logMagic = 0x377f0682;  // the low bit names big-endian checksums
constexpr std::uint32_t logVersion = 3007000;
constexpr std::size_t logHeaderBytes = 32;
constexpr std::size_t frameHeaderBytes = 24;
constexpr std::size_t databaseHeaderBytes = 100;

}  // namespace

std::optional<std::string> withLog(std::string database, std::string_view log) {
    if (log.size() < logHeaderBytes) return database;
    const std::uint32_t magic = bigEndian(log, 0);
    const std::uint32_t pageSize = bigEndian(log, 8);
    if ((magic & ~1u) != logMagic || bigEndian(log, 4) != logVersion || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0)
        return database;
    if (!database.empty()) {
        if (database.size() < databaseHeaderBytes) return database;
        const std::uint32_t stated = bigEndian(database, 14) & 0xffff;  // bytes 16 and 17
        if ((stated == 1 ? 65536 : stated) != pageSize) return database;
    }
    const bool bigEndianWords = (magic & 1) != 0;
    std::uint32_t sums[2] = {0, 0};
    addChecksum(log.substr(0, 24), bigEndianWords, sums);
    if (sums[0] != bigEndian(log, 24) || sums[1] != bigEndian(log, 28)) return database;

    // The frames of whole transactions, and the database's size in pages after the last one.
    const std::size_t frameBytes = frameHeaderBytes + pageSize;
    std::size_t committedEnd = logHeaderBytes;
    std::uint32_t pages = 0;
    for (std::size_t at = logHeaderBytes; log.size() - at >= frameBytes; at += frameBytes) {
        const std::string_view frame = log.substr(at, frameBytes);
        if (bigEndian(frame, 0) == 0 || bigEndian(frame, 8) != bigEndian(log, 16) ||
            bigEndian(frame, 12) != bigEndian(log, 20))
            break;
        addChecksum(frame.substr(0, 8), bigEndianWords, sums);
        addChecksum(frame.substr(frameHeaderBytes), bigEndianWords, sums);
        if (sums[0] != bigEndian(frame, 16) || sums[1] != bigEndian(frame, 20)) break;
        if (const std::uint32_t size = bigEndian(frame, 4)) {
            committedEnd = at + frameBytes;
            pages = size;
        }
    }
    if (committedEnd == logHeaderBytes) return database;
    if (std::uint64_t{pages} * pageSize > databaseLimit) return std::nullopt;
    database.resize(std::size_t{pages} * pageSize);
    for (std::size_t at = logHeaderBytes; at < committedEnd; at += frameBytes) {
        const std::uint32_t page = bigEndian(log, at);
        if (page > pages) continue;  // cut off by the last commit
        database.replace(std::size_t{page - 1} * pageSize, pageSize, log.substr(at + frameHeaderBytes, pageSize));
    }
    return database;
}

Snapshot::Snapshot(const std::filesystem::path& file, Log log) {
    const auto refuse = [this](const std::filesystem::path& name, const Files::Contents& contents) {
        refused_ = name;
        problem_ = contents.problem;
        tooLarge_ = contents.tooLarge;
    };
    // The log before the file: a checkpoint in between leaves the file newer than the log's
    // frames, never older, and laying them over it again changes nothing.
    std::string logBytes;
    if (log == Log::apply) {
        const std::filesystem::path logFile = file.string() + "-wal";
        Files::Contents contents = Files::read(logFile, databaseLimit, Files::Links::follow);
        if (contents.status == Files::Contents::Status::unreadable) refuse(logFile, contents);
        logBytes = std::move(contents.bytes);
    }
    Files::Contents contents = Files::read(file, databaseLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) {
        if (contents.status == Files::Contents::Status::unreadable) refuse(file, contents);
        return;
    }
    std::optional<std::string> bytes = withLog(std::move(contents.bytes), logBytes);
    if (!bytes) {
        refused_ = file;
        problem_ = "larger than " + std::to_string(databaseLimit) + " bytes with its log";
        tooLarge_ = true;
        return;
    }
    bytes_ = std::move(*bytes);
    if (bytes_.empty()) return;
    // The copy has no log of its own: marked as a log's database, SQLite would look for one.
    if (bytes_.size() >= databaseHeaderBytes)
        for (const std::size_t at : {18, 19})
            if (bytes_[at] == 2) bytes_[at] = 1;
    sqlite3* db = nullptr;
    const auto size = static_cast<sqlite3_int64>(bytes_.size());
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || !db ||
        sqlite3_deserialize(db, "main", reinterpret_cast<unsigned char*>(bytes_.data()), size, size,
                            SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return;
    }
    db_ = db;
}

Snapshot::~Snapshot() { sqlite3_close_v2(db_); }

std::vector<TokenEvent> read(const std::string& path) {
    const Snapshot snapshot(path, Snapshot::Log::apply);
    if (snapshot.tooLarge()) Files::logRefusal(snapshot.refused(), snapshot.problem());
    sqlite3* db = snapshot.db();
    if (!db || sqlite3_exec(db, "SELECT 1 FROM steps LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) return {};
    const std::map<std::int64_t, Date> steps = stepTimes(db);
    const Date fallback = modificationTime(path);
    std::vector<TokenEvent> events;
    Statement rows(db, "SELECT data FROM gen_metadata");
    while (rows.step()) {
        if (std::optional<TokenEvent> event = generation(rows.blob(0), steps, fallback)) events.push_back(*event);
    }
    return events;
}

}  // namespace AntigravityConversation

}  // namespace pindle
