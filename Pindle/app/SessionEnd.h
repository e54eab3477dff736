#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

namespace pindle {

class ShutdownWatch;
class SignalRelay;

// Every way a run ends from outside reaches the app's quit path, so the sessions are saved
// when the user logs out or shuts down: SIGINT, SIGTERM and SIGHUP, logind's announced
// shutdown, and the display server going away under the app (Qt then ends the process at
// once, so the quit path runs on the way out). The desktop session's end arrives as Qt's own
// quit request. One per process.
class SessionEnd : public QObject {
    Q_OBJECT

public:
    // `quitPath` runs when the process ends without a regular quit; it must be safe to run
    // more than once.
    explicit SessionEnd(std::function<void()> quitPath, QObject* parent = nullptr);
    ~SessionEnd() override;

    // How long a signal waits for the main thread to start its quit path before `stuck` runs.
    static constexpr std::chrono::milliseconds grace{1500};
    // How long a quit path that started may take (it applies what the bridge received, saves,
    // then closes the bridge) before `stuck` runs all the same.
    static constexpr std::chrono::milliseconds finishing{10000};
    // `stuck` runs off the main thread when a signal found the main thread busy for `grace`
    // (a long job the event loop waits for): it ends the process itself, touching only what
    // is safe from any thread. `why` names the signal.
    void setStuckPath(std::function<void(const QString& why)> stuck);
    // Any thread: the quit path has started; the main thread is not stuck.
    void answering();
    // Any thread: the quit path is done; the stuck path will not run.
    void settled();

signals:
    // Something outside asked the app to quit; says what.
    void quitRequested(const QString& why);

private:
    std::unique_ptr<SignalRelay> relay_;
    std::unique_ptr<ShutdownWatch> shutdown_;
};

}  // namespace pindle
