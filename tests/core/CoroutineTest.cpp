/*
 * Checks that a coroutine does nothing until resumed, gives an empty result while paused, and
 * hands out its value or exception on the resume that finishes it. Small coroutines write to a log
 * as they run, so a test can compare it with the expected order. The log comes in through the
 * promise's context pointer, which must be set before the first resume, or by reference, and then
 * it has to outlive the frame.
 */
#include "RivirOzid/Coroutine.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <vector>

namespace pindle {
namespace {

// Suspends until the owner resumes again.
struct Pause {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// What the driver hands down: here, where the steps are written.
struct Journal {
    std::vector<std::string> lines;
};

// Goes on at once with the context of the coroutine it is awaited in.
struct Here {
    Journal* journal = nullptr;
    bool await_ready() const noexcept { return false; }
    // The handle has to be typed, as std::coroutine_handle<> gives no access to the promise.
    // Returning false continues the coroutine without giving control back to the caller of
    // resume().
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiting) noexcept {
        journal = waiting.promise().context;
        return false;
    }
    Journal* await_resume() const noexcept { return journal; }
};

// Notes when the frame holding it is destroyed.
struct Guard {
    std::vector<std::string>& log;
    std::string name;
    ~Guard() { log.push_back("~" + name); }
};

using Step = Coroutine<int, Journal>;

// The name is taken by value, so the frame keeps its own copy across the pause.
Step child(std::string name, int value, bool pause) {
    Journal* journal = co_await Here{};
    journal->lines.push_back(name + " start");
    if (pause) co_await Pause{};
    journal->lines.push_back(name + " end");
    co_return value;
}

// With 2 from the pausing child and 3 from the other, the result is 2 * 10 + 3 = 23; swapped
// values would give 32.
Step parent() {
    Journal* journal = co_await Here{};
    journal->lines.push_back("parent start");
    const int a = co_await child("a", 2, true);
    const int b = co_await child("b", 3, false);
    journal->lines.push_back("parent end");
    co_return a * 10 + b;
}

Coroutine<void, Journal> failing(bool pause) {
    if (pause) co_await Pause{};
    throw std::runtime_error("broke");
    co_return;
}

Step catching() {
    Journal* journal = co_await Here{};
    try {
        co_await failing(true);
    } catch (const std::runtime_error& error) {
        journal->lines.push_back(std::string("caught ") + error.what());
    }
    co_return 7;
}

// Takes pauses + 1 resumes to finish: with 2, the first two stop in the loop and the third returns
// 2.
Coroutine<int> guarded(std::vector<std::string>& log, std::string name, int pauses) {
    Guard guard{log, name};
    for (int i = 0; i < pauses; ++i) co_await Pause{};
    co_return pauses;
}

Coroutine<int> outer(std::vector<std::string>& log) {
    Guard guard{log, "outer"};
    co_return co_await guarded(log, "inner", 2);
}

TEST(CoroutineTest, RunsOnlyWhenResumedNestedOnesInsideUnderTheSameContext) {
    Journal journal;
    Step released = parent();
    // release() gives up the frame, so only the owner built below destroys it. In between, the
    // handle is used to set the context that Here reads.
    auto handle = released.release();
    handle.promise().context = &journal;
    Step step(handle);
    ASSERT_TRUE(step);
    EXPECT_TRUE(journal.lines.empty());

    EXPECT_EQ(step.resume(), std::nullopt);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"parent start", "a start"}));
    EXPECT_EQ(step.resume(), std::optional<int>(23));
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"parent start", "a start", "a end", "b start", "b end", "parent end"}));
    EXPECT_FALSE(step) << "the frame is released with its result";
}

TEST(CoroutineTest, AnExceptionIsThrownWhereTheResultIsTaken) {
    struct Case {
        const char* name;
        bool pause;
        int resumesBefore;
    };
    for (const Case& c : {Case{"at once", false, 0}, Case{"after a pause", true, 1}}) {
        SCOPED_TRACE(c.name);
        Coroutine<void, Journal> work = failing(c.pause);
        for (int i = 0; i < c.resumesBefore; ++i) EXPECT_FALSE(work.resume());
        EXPECT_THROW(work.resume(), std::runtime_error);
        EXPECT_FALSE(work);
    }
    // Awaited, the exception reaches the awaiting coroutine, which may go on.
    Journal journal;
    auto handle = catching().release();
    handle.promise().context = &journal;
    Step step(handle);
    // The first resume stops at the pause inside failing(); the second throws there and runs the
    // handler.
    EXPECT_EQ(step.resume(), std::nullopt);
    EXPECT_EQ(step.resume(), std::optional<int>(7));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"caught broke"}));
}

TEST(CoroutineTest, DestroyingEndsItWhereItStandsWithWhatItAwaits) {
    struct Case {
        const char* name;
        int resumes;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"never started", 0, {}},
        {"inside the awaited one", 1, {"~inner", "~outer"}},
        {"still inside it", 2, {"~inner", "~outer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        {
            Coroutine<int> work = outer(log);
            for (int i = 0; i < c.resumes; ++i) EXPECT_EQ(work.resume(), std::nullopt);
            // Suspended frames keep their guards. A frame never started has not built one yet,
            // hence the empty log expected in the first case.
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(log, c.log);
    }
    // Run to the end, the frames go as it ends; reset() and assigning another end it too.
    std::vector<std::string> log;
    Coroutine<int> work = outer(log);
    EXPECT_EQ(work.resume(), std::nullopt);
    EXPECT_EQ(work.resume(), std::nullopt);
    EXPECT_EQ(work.resume(), std::optional<int>(2));
    EXPECT_EQ(log, (std::vector<std::string>{"~inner", "~outer"}));
    log.clear();
    work = guarded(log, "first", 1);
    // Without this resume the body would not have begun, and there would be no guard to report its
    // end.
    work.resume();
    // The new coroutine has not started, so the one entry comes from the frame being replaced.
    work = guarded(log, "second", 1);
    EXPECT_EQ(log, (std::vector<std::string>{"~first"}));
    EXPECT_EQ(work.resume(), std::nullopt);
    work.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"~first", "~second"}));
    EXPECT_FALSE(work);
}

}  // namespace
}  // namespace pindle
