#pragma once
// An onboarding model on a fake machine with its own settings and setup check, for the tests
// of the model and of what its screens say.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "OnboardingWorld.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/SetupCheck.h"
#include "settings/Settings.h"

namespace pindle::test {

inline HookSetup::Outcome changed(Agent agent) { return {agent, HookSetup::Outcome::Changed{}}; }
inline HookSetup::Outcome failed(Agent agent, std::string text) {
    return {agent, HookSetup::Outcome::Failed{std::move(text)}};
}

class OnboardingFixture : public ::testing::Test {
protected:
    // A new model on the same machine, at `step` (none: where the settings say).
    OnboardingModel& model(std::optional<OnboardingStep> step = std::nullopt, bool withProgress = true) {
        model_ = std::make_unique<OnboardingModel>(
            world.services(),
            withProgress ? std::optional<OnboardingProgress>(OnboardingProgress{&settings}) : std::nullopt,
            step, check);
        return *model_;
    }
    // Answers the oldest connect with these outcomes.
    void answerConnect(const std::vector<HookSetup::Outcome>& outcomes) {
        ASSERT_FALSE(world.connects.empty());
        auto reply = std::move(world.connects.front().second);
        world.connects.erase(world.connects.begin());
        reply(outcomes);
    }

    TempDir dir;
    Settings settings{dir / "settings.json"};
    ManualClock clock;
    FakeSetupWorld setupWorld;
    SetupCheck check{setupWorld.services(), AgentActions{}, settings, clock};
    OnboardingWorld world;
    std::unique_ptr<OnboardingModel> model_;
};

}  // namespace pindle::test
