#pragma once
#include <filesystem>

namespace pindle::HelperInstall {

// "$home/Library/Application Support/Pindle/bin/pindle-hook": the stable path the hook
// commands name.
std::filesystem::path stableURL(const std::filesystem::path& home);

// The hook executable shipped with the app: beside the app's own executable.
std::filesystem::path bundledURL(const std::filesystem::path& appDirectory);

// Copies the hook executable to the destination with mode 0755, through a temporary file in
// the destination's folder renamed over it, so an agent starting it meanwhile runs either the
// old or the new file. Returns false, writing nothing, when the destination is already a
// regular file of mode 0755 with the same bytes. Throws std::system_error (or, when the
// final rename fails, std::runtime_error with the system's text).
bool sync(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pindle::HelperInstall
