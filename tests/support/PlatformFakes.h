#pragma once
// Fakes of the platform services whose interfaces have nothing to read but what the test tells
// them: they record what they are asked and report what the test sets.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "platform/GlobalPointer.h"
#include "platform/SleepInhibitor.h"
#include "platform/Terminal.h"
#include "platform/WakeSignal.h"

namespace pindle {

// Records every command it is asked to run; starts none while `starts` is false (a desktop
// without any terminal emulator).
class FakeTerminal final : public Terminal {
public:
    bool run(const std::vector<std::string>& command) override {
        commands.push_back(command);
        return starts;
    }

    bool starts = true;
    std::vector<std::vector<std::string>> commands;
};

// Records what it is asked; refuses while `refuse` is set.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    bool available() const override { return present; }
    std::optional<std::uint32_t> inhibit(const QString&, const QString& reason) override {
        reasons.push_back(reason);
        if (refuse) return std::nullopt;
        return nextID++;
    }
    void release(std::uint32_t id) override { released.push_back(id); }

    bool present = true;
    bool refuse = false;
    std::uint32_t nextID = 41;
    std::vector<QString> reasons;
    std::vector<std::uint32_t> released;
};

// Moves and presses when the test says so.
class FakeGlobalPointer final : public GlobalPointer {
public:
    using GlobalPointer::GlobalPointer;
    bool seesEverywhere() const override { return everywhere; }
    void move() { emit moved(); }
    void press(std::uint32_t serverTime = 0) { emit pressed(serverTime); }
    bool everywhere = true;
};

class FakeWakeSignal final : public WakeSignal {
public:
    void onWake(std::function<void()> woke) override { woke_ = std::move(woke); }
    // As if the computer had just woken.
    void wake() {
        if (woke_) woke_();
    }
    bool listening() const { return static_cast<bool>(woke_); }

private:
    std::function<void()> woke_;
};

}  // namespace pindle
