#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "RivirOzid/Date.h"
#include "RivirOzid/LogFile.h"
#include "RivirOzid/Provider.h"

// limits.log: one line per notable event of the limit probes, "<UTC time> <provider>
// <message>". E-mail addresses never reach the file, and a message is always one line.
namespace pindle::LimitsLog {

// Past this size the log becomes "<name>.old" (replacing the previous one) before a line is
// added.
inline constexpr std::uintmax_t rotateAbove = Logs::limits.rotateAbove;

// "2026-05-01T10:20:30Z": UTC, whole seconds.
std::string timestamp(Date date);
// Every e-mail address as "<e-posta>".
std::string maskEmails(std::string_view text);
// The message with every e-mail address as "<e-posta>", every line feed as " ⏎ " and every other
// control character (a tool's colours and titles among them) as "?" (Text::withoutControls).
std::string clean(std::string_view message);
// The whole line, line feed included.
std::string line(Date now, Provider provider, std::string_view message);

// Appends the line to the file with one write, creating the folder (private) and the file
// (0600) when missing; writes nothing into a folder of ours that is refused. Never fails: a log must not affect the probes. Any thread.
void append(const std::filesystem::path& file, Date now, Provider provider, std::string_view message);

}  // namespace pindle::LimitsLog
