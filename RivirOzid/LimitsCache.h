#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Limits.h"

// The cache file limits.json: the last readings of each provider, so that they show at once
// after a restart. One JSON object of provider raw value to record; dates are seconds since
// 2001 as numbers.
namespace pindle::LimitsCache {

using Readings = std::map<Provider, AgentLimits>;

// The readings in the file's bytes. A record without "asOf" or under a key that names no
// provider is skipped; the problem and hint of the others are dropped, as they belonged to the
// run that wrote them. Anything malformed anywhere (a missing required key, a wrong type, not
// an object) makes the whole file count as empty.
Readings decode(std::string_view bytes);
// Bytes past which the file is not read: the four records take a few hundred bytes, so
// anything near this was not written by us, and reading it whole would cost the start-up.
inline constexpr std::size_t sizeLimit = 1024 * 1024;
// The same from a file; a file that cannot be read is empty. A file larger than `sizeLimit`
// is refused from its size, with a line on standard error, before anything is read.
Readings load(const std::filesystem::path& file);

// The readings worth keeping: measured and with a session or weekly window. Nothing when
// they cannot be written as JSON (a number that is not finite, text that is not UTF-8).
std::optional<std::string> encode(const Readings& readings);
// Writes what encode() gives to the file, atomically and 0600, creating its folder; nothing is
// written when a folder of ours on the way is refused (Files::makePrivateFolder). Failures
// are swallowed: the live figures in memory are what counts.
void save(const std::filesystem::path& file, const Readings& readings);

}  // namespace pindle::LimitsCache
