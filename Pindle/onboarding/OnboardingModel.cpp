#include "onboarding/OnboardingModel.h"

#include <algorithm>

#include "settings/Settings.h"

namespace pindle {

bool OnboardingModel::isNormalLaunch(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    if (environment.contains("PINDLE_SOCKET")) return false;
    return std::none_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                        arguments.end(), [](const std::string& a) { return a.starts_with("--"); });
}

bool OnboardingModel::opensAtLaunch(long long onboardingDone, std::optional<int> savedStep) {
    return onboardingDone < 1 || savedStep.has_value();
}

std::optional<int> OnboardingProgress::savedStep(const Settings& settings) {
    const QVariant step = settings.value(SettingKey::onboardingStep);
    if (!step.isValid()) return std::nullopt;
    return static_cast<int>(step.toLongLong());
}

}  // namespace pindle
