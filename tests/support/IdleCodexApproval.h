#pragma once
#include "onboarding/CodexApproval.h"

namespace pindle {

// A check that never asks Codex, for stores whose tests and benchmarks need none.
class IdleCodexApproval final : public CodexApproval {
public:
    IdleCodexApproval() : CodexApproval(Services{}) {}
    void tick() override {}
};

}  // namespace pindle
