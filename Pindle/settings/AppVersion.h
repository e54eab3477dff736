#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pindle {

// The version text the build was given, or "geliştirme" for a development build.
const std::string& appVersion();
// The build number the build was given; none for a development build.
std::optional<std::int64_t> appBuild();
// How the app's identity shows `version`: "Sürüm 0.1.0", and "Sürüm 0.1.0 · ön sürüm" where
// the pre-release is named too.
std::string versionLine(const std::string& version, bool preRelease);

}  // namespace pindle
