#include "PanelTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cctype>


namespace pindle::test {

void ensureWidgetApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pindle-panel-test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, like the app's own.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

bool runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

std::string caseName(std::string text) {
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text;
}

}  // namespace pindle::test
