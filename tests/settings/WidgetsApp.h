#pragma once
// The process's application object with widgets (offscreen), made once: the settings' views and
// the status menu need it, and the first test of a binary to run makes it for all of them.
#include <QApplication>

namespace pindle::test {

inline void ensureWidgets() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace pindle::test
