// Cancellable animation scripts written as coroutines: a script sleeps on the app's clock and
// awaits other scripts; a Task runs one script and cancels it when told or when it goes.
//
//     Script wave(Clock& clock) { clip = "wave"; co_await sleep(0.1); ... }
//     Task task(clock, wave(clock));
//     task.start();
//
// Cancelling a suspended task destroys its coroutines at once, so nothing after the pending
// sleep runs. A task that cancels itself while it runs (its script replaced its own slot) stops
// at its next suspension point: the awaiting expression throws Cancelled, which unwinds the
// script without further effects and ends the task.
#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "RivirOzid/Coroutine.h"
#include "platform/Clock.h"

namespace pindle {

// The stop of a cancelled script; only Task's driver catches it.
struct Cancelled {};

class TaskState;

// A script runs inside its task, which its awaiters reach through the coroutine's context.
using Script = Coroutine<void, TaskState>;

// Suspends the script for `seconds` on its task's clock.
struct Sleep {
    double seconds;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(Script::Handle waiting);
    void await_resume() const;

    TaskState* task = nullptr;
};
inline Sleep sleep(double seconds) { return Sleep{seconds}; }

// Throws Cancelled when the script's task was cancelled; otherwise goes on at once.
struct CheckCancelled {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Script::Handle waiting) noexcept;
    void await_resume() const;

    TaskState* task = nullptr;
};
inline CheckCancelled checkCancelled() { return {}; }

// Suspends the script until the work that `begin` starts hands its result to the reply it was
// given (on the task's thread); the script then goes on with that result. A reply that comes
// at once, inside `begin`, goes on without suspending; one that comes after the task was
// cancelled is dropped.
//
//     const bool started = co_await answer<bool>([&](auto reply) { stream.start(..., reply); });
template <typename T>
struct Answer {
    std::function<void(std::function<void(T)>)> begin;

    struct Pending {
        std::optional<T> value;
        std::weak_ptr<TaskState> task;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    TaskState* task = nullptr;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(Script::Handle waiting);
    T await_resume();
};
template <typename T>
Answer<T> answer(std::function<void(std::function<void(T)>)> begin) {
    return Answer<T>{std::move(begin)};
}

// Shared by a task's handle, its pending timer and the scripts it runs.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    TaskState(Clock& clock, Script::Handle root) : clock_(clock), root_(root) {}
    ~TaskState();

    bool cancelled() const { return cancelled_; }
    bool finished() const { return !root_; }
    void cancel();
    // Runs `handle` (the root at the start, else the script waiting on a timer) until the task
    // suspends or ends.
    void resume(std::coroutine_handle<> handle);
    void start();
    void wakeAfter(double seconds, std::coroutine_handle<> handle);

private:
    void destroyRoot();

    Clock& clock_;
    Script::Handle root_;
    bool cancelled_ = false;
    int running_ = 0;
    std::optional<Clock::TimerID> timer_;
};

// The owner of one running script. Moving keeps the script; destroying or reassigning cancels it.
class Task {
public:
    Task() = default;
    Task(Clock& clock, Script script);
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept;
    ~Task() { cancel(); }

    // Runs the script until its first suspension. The task may be replaced meanwhile by the
    // script itself, so this touches nothing of the handle after starting.
    void start();
    void cancel();
    bool running() const { return state_ && !state_->finished(); }

private:
    std::shared_ptr<TaskState> state_;
};

template <typename T>
bool Answer<T>::await_suspend(Script::Handle waiting) {
    task = waiting.promise().context;
    if (!task || task->cancelled()) return false;
    pending->task = task->weak_from_this();
    std::weak_ptr<Pending> weak = pending;
    begin([weak](T value) {
        const std::shared_ptr<Pending> p = weak.lock();
        if (!p || p->value) return;
        p->value = std::move(value);
        if (!p->waiting) return;  // answered inside begin: the script has not suspended
        const std::shared_ptr<TaskState> state = p->task.lock();
        if (state && !state->finished() && !state->cancelled()) state->resume(p->waiting);
    });
    if (pending->value) return false;
    pending->waiting = waiting;
    return true;
}

template <typename T>
T Answer<T>::await_resume() {
    if (!task || task->cancelled() || !pending->value) throw Cancelled{};
    return std::move(*pending->value);
}

}  // namespace pindle
