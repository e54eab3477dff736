#pragma once
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pindle {

namespace offMainThreadDetail {

// What the failure was, for the log line and the caller's own error.
inline std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Background work has no one to tell but standard error.
inline void report(const std::string& what) {
    std::fprintf(stderr, "pindle: background work failed: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace offMainThreadDetail

// Runs `work` on the shared thread pool, then `done(owner, result)` on the main thread, unless
// `owner` is gone by then. When `work` throws, the failure is logged and `recover` gives the
// result instead, so whoever waits for it always hears back; it is handed the failure itself
// when it takes a std::exception_ptr (to tell it in the user's words), else its description. The weak pointer is only
// copied off the main thread and only looked at on it, and the result travels through the
// application object, which outlives every owner.
template <typename Owner, typename Work, typename Done, typename Recover>
void offMainThread(Owner* owner, Work work, Done done, Recover recover) {
    QPointer<Owner> weak(owner);
    (void)QtConcurrent::run([weak, work = std::move(work), done = std::move(done),
                             recover = std::move(recover)]() mutable {
        using Result = std::decay_t<decltype(work())>;
        auto result = [&]() -> Result {
            try {
                return work();
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                const std::string what = offMainThreadDetail::describe(failure);
                offMainThreadDetail::report(what);
                if constexpr (std::is_invocable_v<Recover&, std::exception_ptr>)
                    return recover(failure);
                else
                    return recover(what);
            }
        }();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, done = std::move(done), result = std::move(result)]() mutable {
                if (Owner* alive = weak.data()) done(*alive, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace pindle
