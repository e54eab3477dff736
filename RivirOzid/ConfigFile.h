#pragma once
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// File handling shared by the writers of the agents' configuration files and the helper copy.
// These files belong to the user: nothing here follows a symbolic link it is about to replace,
// every file created is created with its final mode, and every replacement is atomic.
namespace pindle::ConfigFile {

// Parses strict JSON. Beyond the parser's own checks (whose parse_error passes on), refuses
// as InvalidJson a byte-order mark, a NUL byte (the parser stops reading at one), a number
// too large to hold and nesting deeper than anything a configuration needs.
nlohmann::json parseStrict(std::string_view text);
// parseStrict, and the top level must be an object (else InstallerError::invalidConfig).
nlohmann::json parseObject(std::string_view text);
// The same, where empty content or whitespace only counts as an empty object.
nlohmann::json parseObjectOrEmpty(std::string_view text);

bool isValidUtf8(std::string_view bytes);

// Whether the path itself is a symbolic link; false when that cannot be told.
bool isSymlink(const std::filesystem::path& path);

// The file's bytes; nothing when no file exists at the path. Refuses anything but a regular
// file (a folder reads as EISDIR) without blocking on it. Without followLinks a symbolic link
// fails with InstallerError::unsafePath. Other failures throw std::system_error.
std::optional<std::string> read(const std::filesystem::path& path, bool followLinks = false);

// Throws EACCES when the file may not be written: when access() says so, and also when the
// file's mode has no write bit at all, which the superuser's access() would overlook.
void requireWritable(const std::filesystem::path& path);

// A fresh random (version 4) UUID as upper-case text, 8-4-4-4-12.
std::string uuidText();

// Writes bytes to a new file, failing with EEXIST when the name is taken; the file has the
// given mode from its first byte, and is removed again when writing fails.
void createExclusive(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Writes the old bytes of a file to "<path>.pindle-backup-<ms since 1970>-<8 UUID digits>",
// mode 0600, and returns that path.
std::filesystem::path writeBackup(const std::filesystem::path& file, std::string_view bytes);

// Replaces the file atomically with a new one of the old file's permission bits (mode 0600 when
// there was none). `expected` is what the caller read
// from the file, or nothing when there was no file: right before the switch the file must
// still hold exactly those bytes (or still not exist), else InstallerError::concurrentChange.
void replace(const std::filesystem::path& file, std::string_view bytes,
             const std::optional<std::string>& expected);

}  // namespace pindle::ConfigFile
