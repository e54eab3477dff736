#pragma once

namespace pindle {

// The shared check whether Codex trusts the installed hooks. The store nudges it on every
// Codex event and at each tick while the panel is open; it decides itself whether to ask
// Codex again. Main thread only; no failure reaches the caller.
class CodexApproval {
public:
    virtual ~CodexApproval() = default;
    virtual void tick() = 0;
};

// Until the check of Codex's hook trust exists: one that never asks, so it reports nothing.
class IdleCodexApproval final : public CodexApproval {
public:
    void tick() override;
};

}  // namespace pindle
