#pragma once
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>

// What others may put where the app reads: FIFOs that would hold a blocking reader, and the
// Turkish number format the app runs under.
namespace pindle::test {

// Keeps opening the FIFO for writing, writing `feed` and closing it again while it lives. A
// reader that opens the FIFO blocking is released (it reads the feed, then an end of file)
// instead of hanging the test, so a reader that waits on a FIFO fails its test (it gets the
// feed) rather than never finishing it.
class FifoReleaser {
public:
    explicit FifoReleaser(std::filesystem::path fifo, std::string feed = {})
        : fifo_(std::move(fifo)), feed_(std::move(feed)), thread_([this] { run(); }) {}
    ~FifoReleaser() {
        stop_ = true;
        thread_.join();
    }
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;

private:
    void run() {
        // A reader that closed first makes the write fail with EPIPE, not end the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_) {
            // Succeeds only while a reader has the FIFO open (or waits in its open).
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                if (!feed_.empty()) (void)!::write(fd, feed_.data(), feed_.size());
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::filesystem::path fifo_;
    std::string feed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs `work` on a thread of its own and gives its result and whether it had to be let go: a
// `work` still running long after any read would have ended is taken to wait in an open of the
// FIFO, which is then opened for writing and closed until it finishes. The test fails rather
// than hangs.
template <class Work>
auto runReleasingFifo(const std::filesystem::path& fifo, Work work) -> std::pair<decltype(work()), bool> {
    auto running = std::async(std::launch::async, std::move(work));
    bool released = false;
    if (running.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
        released = true;
        while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    return {running.get(), released};
}

// Numbers as the app's users have them: while it lives, LC_NUMERIC is Turkish (a comma before
// the decimals), as QCoreApplication sets it from the environment. The locale is built with the
// tests (see support/CMakeLists.txt). `active()` tells that the switch took effect.
class TurkishNumbers {
public:
    TurkishNumbers() {
        ::setenv("LOCPATH", PINDLE_TEST_LOCALES, 1);
        active_ = std::setlocale(LC_NUMERIC, "tr_TR.UTF-8") != nullptr;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        active_ = active_ && std::string(text) == "2,5";
    }
    ~TurkishNumbers() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    TurkishNumbers(const TurkishNumbers&) = delete;
    TurkishNumbers& operator=(const TurkishNumbers&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace pindle::test
