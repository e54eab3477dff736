// A coroutine that runs in steps on one thread, for work that waits between its steps (an
// animation's sleeps, a send's pauses for another app):
//
//     Coroutine<int> count(Pauses& pauses) { co_await pauses.next(); co_return 3; }
//     Coroutine<int> work = count(pauses);
//     std::optional<int> result = work.resume();   // up to the first pause
//
// It starts suspended and runs whenever its driver resumes it: the owner through resume() (which
// goes on in the innermost coroutine awaited), or a coroutine that awaits it, which goes on
// where it was once the awaited one ends. The
// driver's `Context` (what its awaiters need: a clock, a cancel flag) is handed down to every
// coroutine awaited inside. An exception that leaves the body is kept and thrown again where
// the result is taken. Destroying the object ends the coroutine where it stands, destroying
// its locals and whatever it awaits at the time.
#pragma once
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pindle {

template <typename Result = void, typename Context = void>
class Coroutine;

namespace coroutine_detail {

// Which coroutine of a nest is waiting: the owner's resume() goes on there, not at the top.
struct Link {
    std::coroutine_handle<> self;
    Link* inner = nullptr;  // the coroutine this one awaits now
    Link* outer = nullptr;  // the coroutine awaiting this one
};

template <typename Context>
struct PromiseBase : Link {
    // The driver's context, handed on to the coroutines awaited inside.
    Context* context = nullptr;
    // The coroutine awaiting this one; none: it was resumed by its owner.
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    // At its end the awaiting coroutine goes on; without one, control returns to the owner.
    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            if (Link* outer = done.promise().outer) outer->inner = nullptr;
            const std::coroutine_handle<> next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <typename Result, typename Context>
struct Promise : PromiseBase<Context> {
    std::optional<Result> result;
    Coroutine<Result, Context> get_return_object();
    void return_value(Result value) { result = std::move(value); }
};

template <typename Context>
struct Promise<void, Context> : PromiseBase<Context> {
    Coroutine<void, Context> get_return_object();
    void return_void() {}
};

}  // namespace coroutine_detail

template <typename Result, typename Context>
class [[nodiscard]] Coroutine {
public:
    using promise_type = coroutine_detail::Promise<Result, Context>;
    using Handle = std::coroutine_handle<promise_type>;
    // What resume() gives: the result once the coroutine has ended (for a void one, true).
    using Outcome = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;

    Coroutine() = default;
    explicit Coroutine(Handle handle) : handle_(handle) {}
    Coroutine(Coroutine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Coroutine& operator=(Coroutine&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;
    ~Coroutine() { reset(); }

    explicit operator bool() const { return static_cast<bool>(handle_); }

    // Runs up to the next pause or the end. Once it has ended the frame is released and its
    // result given (an exception from the body is thrown here).
    Outcome resume() {
        const coroutine_detail::Link* waiting = &handle_.promise();
        while (waiting->inner) waiting = waiting->inner;
        if (waiting == &handle_.promise())
            handle_.resume();
        else
            waiting->self.resume();
        if (!handle_.done()) return Outcome{};
        const Handle done = std::exchange(handle_, {});
        promise_type& promise = done.promise();
        if (promise.error) {
            const std::exception_ptr error = promise.error;
            done.destroy();
            std::rethrow_exception(error);
        }
        if constexpr (std::is_void_v<Result>) {
            done.destroy();
            return true;
        } else {
            std::optional<Result> result = std::move(promise.result);
            done.destroy();
            return result;
        }
    }

    // Ends the coroutine where it stands.
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    // Hands the frame to a driver of its own, which destroys it when done.
    Handle release() { return std::exchange(handle_, {}); }

    // Awaiting a coroutine runs it inside the awaiting one, under the same context.
    bool await_ready() const noexcept { return !handle_; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept {
        promise_type& promise = handle_.promise();
        if constexpr (requires { parent.promise().context; }) promise.context = parent.promise().context;
        promise.continuation = parent;
        promise.self = handle_;
        if constexpr (std::is_base_of_v<coroutine_detail::Link, Promise>) {
            promise.outer = &parent.promise();
            parent.promise().inner = &promise;
        }
        return handle_;
    }
    Result await_resume() const {
        if constexpr (std::is_void_v<Result>) {
            if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
        } else {
            if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
            return std::move(*handle_.promise().result);
        }
    }

private:
    Handle handle_;
};

namespace coroutine_detail {

template <typename Result, typename Context>
Coroutine<Result, Context> Promise<Result, Context>::get_return_object() {
    return Coroutine<Result, Context>(std::coroutine_handle<Promise>::from_promise(*this));
}

template <typename Context>
Coroutine<void, Context> Promise<void, Context>::get_return_object() {
    return Coroutine<void, Context>(std::coroutine_handle<Promise>::from_promise(*this));
}

}  // namespace coroutine_detail

}  // namespace pindle
