#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

namespace pindle {

// Brings SIGINT, SIGTERM and SIGHUP into the event loop: the handler only writes the signal's number
// to one end of a socket pair, and a thread of the relay's own reads the other end and emits
// `received` on the main thread, where anything may be done. One instance per process.
//
// The signal goes to the main thread as a high-priority event, ahead of work queued after the
// batch the main thread is in.
//
// The thread also watches the main thread answer: a signal asks the process to end now, and a
// main thread stuck in a long job would hold it for as long as the job runs. A main thread
// that works through queued events (a burst of releases, say) is not stuck: each event it
// takes is progress, and the wait goes on while there is some. When the main thread has neither
// answered (started its quit path) nor taken an event for a whole grace period, the stuck path
// runs on the relay's thread; once answered, the quit path has `finishing` (again for as long as
// events move) to call settled() before the stuck path runs all the same.
class SignalRelay : public QObject {
    Q_OBJECT

public:
    explicit SignalRelay(QObject* parent = nullptr);
    ~SignalRelay() override;
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // `stuck` runs on the relay's thread with the signal's number; it may touch only what is
    // safe from any thread. Set before any signal arrives.
    void setStuckPath(std::function<void(int signal)> stuck, std::chrono::milliseconds grace,
                      std::chrono::milliseconds finishing);
    // Any thread: the main thread has started what the signal asks for; it is not stuck.
    void answering();
    // Any thread: the process has done what the signal asked for; the stuck path will not run.
    void settled();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void received(int signal);

protected:
    void customEvent(QEvent* event) override;

private:
    void watch();
    // Waits for answering() within the grace period, then for settled() within `finishing`, or for
    // the end of the relay; false when the main thread let either period pass without taking
    // any event.
    bool answered();
    // Waits until `done`, a period at a time, while the main thread takes events; false once a
    // whole period passed with neither.
    template <typename Done>
    bool waitWhileMoving(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds period, Done done);

    int fds_[2] = {-1, -1};
    std::function<void(int)> stuck_;
    std::chrono::milliseconds grace_{0};
    std::chrono::milliseconds finishing_{0};
    std::mutex lock_;
    std::condition_variable change_;
    bool answering_ = false;
    bool settled_ = false;
    bool ending_ = false;
    // Events the main thread has taken; read by the relay's thread.
    std::atomic<std::uint64_t> taken_{0};
    std::thread watcher_;
};

}  // namespace pindle
