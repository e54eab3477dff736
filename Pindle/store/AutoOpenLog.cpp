/*
 * Turns each panel decision into one line of text and appends it to the log file. write stamps and
 * formats the line on the calling thread, through line, timestamp and messageHash, then gives it
 * to the batch writer if there is one, else straight to the open file. Without a file both are
 * null and the finished line is dropped.
 */
#include "store/AutoOpenLog.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "RivirOzid/LogFile.h"
#include "RivirOzid/Text.h"

namespace pindle {

AutoOpenLog::AutoOpenLog(std::optional<std::filesystem::path> file, const Clock& clock, Writing writing)
    : file_(std::move(file)), clock_(clock) {
    if (!file_) return;
    // Made before the batch writer, whose callback keeps a bare pointer to it, and must outlive
    // that writer.
    open_ = std::make_unique<OpenLog>(LogFile(*file_, Logs::autoOpen));
    if (writing == Writing::inBatches)
        batches_ = std::make_unique<LogBatches>([open = open_.get()](std::string_view lines) { (void)open->append(lines); },
                                                gather);
}

AutoOpenLog::~AutoOpenLog() {
    // The writer's thread ends, with everything it was given written, before the file it writes.
    batches_.reset();
}

void AutoOpenLog::flush() const {
    if (batches_) batches_->flush();
}

std::size_t AutoOpenLog::folderJudgements() const { return open_ ? open_->judgements() : 0; }

std::size_t AutoOpenLog::fileOpens() const { return open_ ? open_->opens() : 0; }

std::string AutoOpenLog::timestamp(Date date) {
    // Rounded to whole milliseconds before the split, so 1.9996 s becomes 2.000 and the fraction
    // cannot reach 1000.
    const long long ms = std::llround(date.unixSeconds() * 1000.0);
    long long seconds = ms / 1000;
    long long fraction = ms % 1000;
    // Division truncates towards zero, so a time before 1970 leaves a negative fraction: -500 ms
    // splits into 0 and -500, corrected to -1 s and 500, which prints as 23:59:59.500.
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, fraction);
    return buffer;
}

std::string AutoOpenLog::messageHash(std::string_view message) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Read as unsigned, so a byte above 0x7f is not sign-extended into the upper bits of the hash.
    for (unsigned char byte : message) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(hash & 0xffffffffULL));
    return buffer;
}

std::string AutoOpenLog::line(Date now, std::string_view action, std::string_view reason,
                              std::optional<Agent> agent, std::string_view sessionID,
                              std::string_view event, std::optional<std::int64_t> turn,
                              std::optional<std::string_view> message, std::string_view extra) {
    std::string out = timestamp(now);
    out += ' ';
    out += action;
    out += " reason=";
    out += reason;
    if (agent) {
        out += " agent=";
        out += rawValue(*agent);
    }
    if (!sessionID.empty()) {
        out += " session=";
        out += sessionID;
    }
    if (!event.empty()) {
        out += " event=";
        out += event;
    }
    if (turn) out += " turn=" + std::to_string(*turn);
    // An empty message still gets its hash, 84222325, whereas an empty session, event or extra is
    // left out.
    if (message) out += " msg=" + messageHash(*message);
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    // Session ids, event names and hosts come from the agents: no escape or bidirectional
    // control of theirs reaches whoever reads the log in a terminal.
    return Text::withoutControls(out);
}

void AutoOpenLog::write(std::string_view action, std::string_view reason,
                        std::optional<Agent> agent, std::string_view sessionID,
                        std::string_view event, std::optional<std::int64_t> turn,
                        std::optional<std::string_view> message, std::string_view extra) const {
    // The newline is added after line has replaced the control characters, or it would be replaced
    // too.
    const std::string text =
        line(clock_.now(), action, reason, agent, sessionID, event, turn, message, extra) + "\n";
    // Tested first because open_ is set in both modes: appending here directly would overtake
    // lines still waiting in the batch.
    if (batches_)
        batches_->add(text);
    else if (open_)
        (void)open_->append(text);
}

}  // namespace pindle
