#pragma once
#include <QObject>

class QSocketNotifier;

namespace pindle {

// Brings SIGINT, SIGTERM and SIGHUP into the event loop: the handler only writes the signal's number
// to one end of a socket pair, and a notifier on the other end emits `received` on the main
// thread, where anything may be done. One instance per process.
class SignalRelay : public QObject {
    Q_OBJECT

public:
    explicit SignalRelay(QObject* parent = nullptr);
    ~SignalRelay() override;
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

signals:
    void received(int signal);

private:
    void drain();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pindle
