/*
 * Decodes token usage from a SQLite conversation database whose blobs hold protocol-buffer
 * messages. read() opens a Snapshot, maps step numbers to times from the steps table, then turns
 * each gen_metadata row into at most one TokenEvent, dated through that map or else by the file's
 * modification time. Proto lists one level of fields up front and decodes a nested message when it
 * is asked for. The snapshot is declared before the statements that borrow its connection, so it
 * outlives them.
 */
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

// A cursor over borrowed bytes. position_ never passes the end of data_, so the subtractions in
// skip() and bytes() cannot wrap. A failed varint() may already have moved the cursor, so the
// caller has to stop there.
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
                // Nine bytes have filled bits 0 to 62, so just the low bit of the tenth still
                // fits; its bits 1 to 6 are dropped, not rejected.
                return value | (std::uint64_t{byte} & 1) << 63;
            }
            // For the bytes AC 02, the first gives 0x2c = 44 and the second adds 2 << 7 = 256,
            // making 300.
            value |= std::uint64_t{byte & 0x7fu} << (7 * index);
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }

    // False when fewer bytes remain.
    bool skip(std::uint64_t count) {
        // Compared with what remains, not as position_ + count, which a huge count from the data
        // could wrap round to a small number.
        if (count > data_.size() - position_) return false;
        position_ += count;
        return true;
    }

    // The view points into the reader's source and lasts no longer than it does.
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
        // A tag is the field number times eight plus the wire type: 34 is field 4, type 2. Below 8
        // the field number would be 0, which the format does not allow.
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
            // Not listed, but the bytes must still be stepped over, or the next tag would be read
            // from the middle of this value.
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
            // Copied, so a Proto stays usable after the blob it came from is gone; SQLite may free
            // that on the next step.
            fields.push_back({number, std::nullopt, std::string(*bytes)});
            break;
        }
        default:
            return;
        }
    }
}

// Searches from the back, so a repeated field's last occurrence wins, and passes over varint
// fields with the same number. Damaged bytes still give a Proto, perhaps with no fields, so a
// result does not mean the message was whole.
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
            // An invalid last occurrence gives nothing; earlier ones are not tried instead.
            if (!Text::isValidUtf8(*field->bytes)) return std::nullopt;
            return field->bytes;
        }
    }
    return std::nullopt;
}

namespace AntigravityConversation {

namespace {

// Owns one prepared statement. When preparing fails, for instance because a table is missing, the
// pointer stays null and step() is false at once, so a loop over the rows runs zero times.
// integer() and blob() may be called only after step() returned true.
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
        // The pointer is fetched before the size, the order SQLite advises, and is good until the
        // next step() or the destructor.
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
    // With one sign removed, a second one fails here: "+-5" leaves "-5", whose first character is
    // no digit.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes the minus sign itself, not a plus sign.
    const std::string_view number = negative ? std::string_view(*text) : digits;
    std::int64_t value = 0;
    // The minus sign is parsed with the digits so that -9223372036854775808 fits; its digits alone
    // would be out of range.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Maps idx to the time in field 1 of the message in field 1 of metadata. Steps without a plausible
// time are left out, so that generation() uses its fallback for them.
std::map<std::int64_t, Date> stepTimes(sqlite3* db) {
    std::map<std::int64_t, Date> times;
    Statement rows(db, "SELECT idx, metadata FROM steps");
    while (rows.step()) {
        const std::optional<Proto> timing = Proto(rows.blob(1)).message(1);
        if (!timing) continue;
        const std::optional<std::uint64_t> seconds = timing->varint(1);
        if (!seconds || *seconds <= earliestStepTime) continue;
        // Should an idx occur twice, the row read later replaces the earlier time.
        times[rows.integer(0)] = Date::fromUnixSeconds(static_cast<double>(*seconds));
    }
    return times;
}

// The fallback date for events without a step time; the current time when the file cannot be
// queried.
Date modificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Date::now();
    return Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// An absent field counts as 0. A value of 2^63 or more is held at 2^63 - 1, since the plain cast
// would turn it negative.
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
    // A generation that spent nothing makes no event.
    if (spent.sum() < 1) return std::nullopt;
    std::optional<std::int64_t> step;
    for (const Proto& entry : record->messages(20)) {
        // The last matching entry decides, even if its text is no number: step is then emptied
        // again and the fallback date applies.
        if (entry.text(1) == "last_step_index") step = decimal(entry.text(2));
    }
    // Both a missing step number and one absent from the map end up as steps.end(), which selects
    // the fallback.
    const auto found = step ? steps.find(*step) : steps.end();
    return TokenEvent{found != steps.end() ? found->second : fallback, spent};
}

}  // namespace

std::vector<TokenEvent> read(const std::string& path) {
    const Snapshot snapshot(path, Snapshot::Log::apply);
    // Just the size refusal is logged; a missing file or another problem passes silently.
    if (snapshot.tooLarge()) Files::logRefusal(snapshot.refused(), snapshot.problem());
    sqlite3* db = snapshot.db();
    // Opening does not prove the bytes are a database. This first query makes SQLite read them,
    // and fails too when there is no steps table.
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
