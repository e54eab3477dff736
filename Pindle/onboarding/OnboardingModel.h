#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pindle {

class Settings;

namespace OnboardingModel {

// A launch by a person rather than by a test or a script: no argument after the program's
// name begins with "--" and PINDLE_SOCKET is not set.
bool isNormalLaunch(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment);

// Whether a launch opens the onboarding: never finished, or left unfinished at a step.
bool opensAtLaunch(long long onboardingDone, std::optional<int> savedStep);

}  // namespace OnboardingModel

namespace OnboardingProgress {

// The step an unfinished onboarding was left at; none when "onboardingStep" is missing, not
// an integer or outside 0...4.
std::optional<int> savedStep(const Settings& settings);

}  // namespace OnboardingProgress

}  // namespace pindle
