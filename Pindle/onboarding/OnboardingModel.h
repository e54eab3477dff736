#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "RivirOzid/Agent.h"
#include "RivirOzid/HookSetup.h"
#include "onboarding/OnboardingServices.h"
#include "onboarding/Permissions.h"

namespace pindle {

class Settings;
class SetupCheck;

// The five steps, stored by their number.
enum class OnboardingStep { welcome = 0, agents = 1, test = 2, permissions = 3, pet = 4 };

// The step numbered `raw`; none outside 0...4.
std::optional<OnboardingStep> onboardingStep(long long raw);

// Where an onboarding left half-way is remembered, so the next launch resumes there.
struct OnboardingProgress {
    Settings* defaults = nullptr;

    // The step an unfinished onboarding was left at; none when "onboardingStep" is missing, not
    // an integer or outside 0...4.
    static std::optional<OnboardingStep> savedStep(const Settings& settings);
    // Once the onboarding was completed, a window left half-way forgets its step and the reply
    // wish; before that nothing changes.
    static void clearIfDone(Settings& settings);
};

// What the onboarding window shows and does: the step, what the last scan found, what the user
// leaves out, what connecting gave, the permissions, and what the two buttons say and do. All
// system access goes through `services`; every change is announced with `changed`. Main
// thread only.
class OnboardingModel : public QObject {
    Q_OBJECT

public:
    // Starts at `step`, else at the saved step, else at the welcome; then enters it.
    OnboardingModel(OnboardingServices services, std::optional<OnboardingProgress> progress,
                    std::optional<OnboardingStep> step, SetupCheck& check,
                    QObject* parent = nullptr);

    // --- Published state ------------------------------------------------------------------
    OnboardingStep step() const { return step_; }
    const std::set<Agent>& detected() const { return detected_; }
    const std::set<Agent>& skipped() const { return skipped_; }
    const std::set<Agent>& tools() const { return tools_; }
    const std::map<Agent, HookSetup::State>& hooks() const { return hooks_; }
    const std::map<Agent, HookSetup::Outcome>& outcomes() const { return outcomes_; }
    bool busy() const { return busy_; }
    int codexWaiting() const { return codexWaiting_; }
    const std::map<OnboardingPermission, PermissionStatus>& permissions() const { return permissions_; }
    // A missing entry reads as off.
    PermissionStatus permission(OnboardingPermission permission) const;
    const std::set<OnboardingPermission>& asked() const { return asked_; }
    const std::optional<std::string>& loginError() const { return loginError_; }
    bool visible() const { return visible_; }
    void setVisible(bool value);

    const OnboardingServices& services() const { return services_; }
    SetupCheck& check() const { return check_; }
    const std::optional<OnboardingProgress>& progress() const { return progress_; }
    // Called once the last step is completed.
    void setFinished(std::function<void()> finished) { finished_ = std::move(finished); }

    // --- Derived --------------------------------------------------------------------------
    QString primaryTitle() const;
    std::optional<QString> secondaryTitle() const;
    // Agents still to connect, in hook-setup order.
    std::vector<Agent> pending() const;
    // Agents whose last connect did not fail.
    std::set<Agent> connected() const;
    bool isOn(Agent agent) const;
    bool canToggle(Agent agent) const;
    // Grok goes through Claude Code's hook entries while Claude Code is here.
    bool ridesOnClaude(Agent agent) const;
    bool pollsPermissions() const { return visible_ && step_ == OnboardingStep::permissions; }

    // --- Actions --------------------------------------------------------------------------
    void primary();
    void advance();
    void go(OnboardingStep step);
    void enterStep();
    void scan();
    void connect();
    void refreshPermissions();
    void request(OnboardingPermission permission);
    // Leaves the agent out of the connect, or takes it back; only while it can toggle.
    void toggle(Agent agent);

    // A launch by a person rather than by a test or a script: no argument after the program's
    // name begins with "--" and PINDLE_SOCKET is not set.
    static bool isNormalLaunch(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment);
    // Whether a launch opens the onboarding: never finished, or left unfinished at a step.
    static bool opensAtLaunch(long long onboardingDone, std::optional<OnboardingStep> savedStep);

signals:
    void changed();

private:
    Settings* defaults() const { return progress_ ? progress_->defaults : nullptr; }
    // The agents step with Codex detected and its hooks current: Codex's trust count matters.
    bool asksCodex() const;
    void connectDone(const std::vector<HookSetup::Outcome>& outcomes);

    std::set<Agent> detected_;
    std::set<Agent> skipped_;
    std::set<Agent> tools_;
    std::map<Agent, HookSetup::State> hooks_;
    std::map<Agent, HookSetup::Outcome> outcomes_;
    bool busy_ = false;
    int codexWaiting_ = 0;
    std::map<OnboardingPermission, PermissionStatus> permissions_;
    std::set<OnboardingPermission> asked_;
    std::optional<std::string> loginError_;
    bool visible_ = true;
    OnboardingServices services_;
    SetupCheck& check_;
    std::optional<OnboardingProgress> progress_;
    std::function<void()> finished_ = [] {};
    OnboardingStep step_ = OnboardingStep::welcome;
};

}  // namespace pindle
