#include "settings/AppVersion.h"

#include <string_view>

#include "RivirOzid/Release.h"

namespace pindle {

namespace {

// Set by the build (CMake's project version and build number); empty in a development build.
#ifndef PINDLE_VERSION
#define PINDLE_VERSION ""
#endif
#ifndef PINDLE_BUILD_NUMBER
#define PINDLE_BUILD_NUMBER ""
#endif

constexpr std::string_view givenVersion = PINDLE_VERSION;
constexpr std::string_view givenBuild = PINDLE_BUILD_NUMBER;

}  // namespace

const std::string& appVersion() {
    static const std::string version = givenVersion.empty() ? "geliştirme" : std::string(givenVersion);
    return version;
}

std::optional<std::int64_t> appBuild() { return ReleaseFeed::buildNumber(givenBuild); }

std::string versionLine(const std::string& version, bool preRelease) {
    return "Sürüm " + version + (preRelease ? " · ön sürüm" : "");
}

}  // namespace pindle
