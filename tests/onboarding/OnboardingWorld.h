/*
 * A test fills in plain fields, hands the callbacks built from them to the onboarding, and
 * afterwards inspects the recorded calls. The callbacks hold a pointer to the struct, not copies
 * of its fields, so a field changed later shows up in the next call. For the same reason the
 * struct must outlive the callbacks and must not be moved or copied away while they are in use.
 */
#pragma once
// A fake machine for the onboarding: what it has installed and hooked, what the permissions
// read, and every request made of it. Asynchronous calls wait until the test answers them.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "onboarding/OnboardingServices.h"

namespace pindle::test {

struct OnboardingWorld {
    std::set<Agent> detected;
    std::map<Agent, HookSetup::State> states;  // missing: none
    std::set<Agent> tools{Agent::claude, Agent::codex, Agent::grok, Agent::antigravity};
    std::map<OnboardingPermission, PermissionStatus> permissions;  // missing: off
    std::optional<std::string> loginFailure;

    int scans = 0;
    // Pairs the agents of one call with the reply still owed for it. Nothing here invokes the
    // reply, so the test picks the moment and the outcome.
    std::vector<std::pair<std::vector<Agent>, OnboardingServices::Reply<std::vector<HookSetup::Outcome>>>>
        connects;
    std::vector<OnboardingServices::Reply<std::optional<int>>> codexQueries;
    std::vector<std::pair<OnboardingPermission, bool>> requests;
    std::vector<bool> loginChanges;
    int replyEnabled = 0;
    std::vector<std::string> pets;

    OnboardingServices services() {
        OnboardingServices s;
        s.detect = [this] {
            ++scans;
            return detected;
        };
        s.hooks = [this](Agent a) {
            const auto found = states.find(a);
            return found == states.end() ? HookSetup::State::none : found->second;
        };
        s.connect = [this](std::vector<Agent> agents,
                           OnboardingServices::Reply<std::vector<HookSetup::Outcome>> reply) {
            connects.emplace_back(std::move(agents), std::move(reply));
        };
        s.permission = [this](OnboardingPermission p) {
            const auto found = permissions.find(p);
            return found == permissions.end() ? PermissionStatus::off() : found->second;
        };
        s.request = [this](OnboardingPermission p, bool again) { requests.emplace_back(p, again); };
        // Moves reply from ready to on. From another status just the counter changes, so enabling
        // replies before the permission is granted has no visible effect.
        s.enableReply = [this] {
            ++replyEnabled;
            // The setting is what turns a granted reply permission on.
            if (permissions[OnboardingPermission::reply] == PermissionStatus::ready())
                permissions[OnboardingPermission::reply] = PermissionStatus::on();
        };
        // The attempt is recorded even when loginFailure is set, and the same failure is returned
        // until the test clears it.
        s.setLogin = [this](bool on) {
            loginChanges.push_back(on);
            return loginFailure;
        };
        s.pickPet = [this](const std::string& id) { pets.push_back(id); };
        s.codexWaiting = [this](OnboardingServices::Reply<std::optional<int>> reply) {
            codexQueries.push_back(std::move(reply));
        };
        s.tool = [this](Agent a) { return tools.contains(a); };
        return s;
    }
};

}  // namespace pindle::test
