#pragma once
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace pindle {

// A coroutine that runs a long operation in steps on the main thread: it starts suspended,
// runs whenever its owner resumes it, and keeps its result until the owner takes it. The
// owner decides when it resumes (a timer after a pause); destroying the object ends the
// operation wherever it stands.
template <typename Result>
class Steps {
public:
    struct promise_type {
        std::optional<Result> result;

        Steps get_return_object() {
            return Steps(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_value(Result value) { result = std::move(value); }
        void unhandled_exception() { std::terminate(); }
    };

    Steps() = default;
    Steps(Steps&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Steps& operator=(Steps&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    ~Steps() { reset(); }

    explicit operator bool() const { return static_cast<bool>(handle_); }

    // Runs up to the next pause or the end; the result once it has ended.
    std::optional<Result> resume() {
        handle_.resume();
        if (!handle_.done()) return std::nullopt;
        std::optional<Result> result = std::move(handle_.promise().result);
        reset();
        return result;
    }

    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

private:
    explicit Steps(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace pindle
