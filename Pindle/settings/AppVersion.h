#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pindle {

// The version text the build was given, or "geliştirme" for a development build.
const std::string& appVersion();
// The build number the build was given; none for a development build.
std::optional<std::int64_t> appBuild();

}  // namespace pindle
