/*
 * Drives scripts through their task: an awaiter takes the TaskState from the coroutine's context,
 * a clock timer resumes the waiting handle, and resume() clears up once the root is done.
 */
#include "mascot/Script.h"

namespace pindle {

bool Sleep::await_suspend(Script::Handle waiting) {
    task = waiting.promise().context;
    // Returning false continues the script at once, and await_resume then throws if the task was
    // cancelled.
    if (!task || task->cancelled()) return false;
    task->wakeAfter(seconds, waiting);
    return true;
}

void Sleep::await_resume() const {
    if (task && task->cancelled()) throw Cancelled{};
}

bool CheckCancelled::await_suspend(Script::Handle waiting) noexcept {
    // Never stays suspended; this step exists only to reach the task through the promise.
    task = waiting.promise().context;
    return false;
}

void CheckCancelled::await_resume() const {
    if (task && task->cancelled()) throw Cancelled{};
}

TaskState::~TaskState() {
    if (timer_) clock_.cancel(*timer_);
    if (root_) root_.destroy();
}

void TaskState::cancel() {
    cancelled_ = true;
    // A running script stops at its next suspension point instead.
    if (running_ > 0 || !root_) return;
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
    destroyRoot();
}

void TaskState::resume(std::coroutine_handle<> handle) {
    // The script may drop the last Task that owns this state while it runs, so a reference is held
    // until the end.
    const std::shared_ptr<TaskState> keep = shared_from_this();
    ++running_;
    handle.resume();
    --running_;
    if (!root_ || !root_.done()) return;
    // The error lives in the coroutine's promise and must be copied out before the frame is
    // destroyed.
    const std::exception_ptr error = root_.promise().error;
    destroyRoot();
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // The ordinary end of a cancelled script.
    }
}

void TaskState::wakeAfter(double seconds, std::coroutine_handle<> handle) {
    timer_ = clock_.after(seconds, [weak = weak_from_this(), handle] {
        const std::shared_ptr<TaskState> state = weak.lock();
        if (!state) return;
        // Cleared before resuming, because the script may set its next timer during that call.
        state->timer_.reset();
        state->resume(handle);
    });
}

void TaskState::start() { resume(root_); }

void TaskState::destroyRoot() {
    Script::Handle root = root_;
    // Cleared first, so destructors running inside the frame already see the task as finished.
    root_ = {};
    root.destroy();
}

Task::Task(Clock& clock, Script script) {
    Script::Handle root = script.release();
    if (!root) return;
    state_ = std::make_shared<TaskState>(clock, root);
    root.promise().context = state_.get();
}

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Task::start() {
    const std::shared_ptr<TaskState> state = state_;
    if (state && !state->finished() && !state->cancelled()) state->start();
}

void Task::cancel() {
    if (const std::shared_ptr<TaskState> state = std::move(state_)) state->cancel();
}

}  // namespace pindle
