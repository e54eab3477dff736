#pragma once
// A Qt application on a private X server for a whole test binary.
#include <functional>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

namespace pindle::test {

// `start` brings the server up and gives its display (empty when none could start); `stop` takes
// it down. The application goes before the server, since Qt ends the process when its X server
// disappears under it. It runs on X11 without a session bus (one started for this server would
// end with it and take the process down, as GIO does) and with GSettings kept in memory.
class QtOnX : public ::testing::Environment {
public:
    QtOnX(std::function<std::string()> start, std::function<void()> stop)
        : start_(std::move(start)), stop_(std::move(stop)) {}

    void SetUp() override {
        const std::string display = start_();
        if (display.empty()) return;
        qputenv("DISPLAY", display.c_str());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("QT_QPA_PLATFORM", "xcb");
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
        stop_();
    }

private:
    std::function<std::string()> start_;
    std::function<void()> stop_;
    int argc_ = 1;
    char name_[16] = "pindle-test";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

}  // namespace pindle::test
