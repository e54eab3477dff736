/*
 * Helpers for the panel tests: they put stub provider programs in the home directory, compare and
 * paint content, start Qt and wait on its event loop. Waiting needs an application object, which
 * ensureWidgetApp supplies.
 */
#include "PanelTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "limits/ProviderTable.h"
#include "support/Patience.h"


namespace pindle::test {

void installClaudeAndCodex() {
    const std::filesystem::path bin = std::filesystem::path(std::getenv("HOME")) / ".local/bin";
    std::filesystem::create_directories(bin);
    for (const char* name : {"claude", "codex"}) {
        // The temporary stream closes at the end of this statement, so the file exists before its
        // permissions are set.
        std::ofstream(bin / name) << "#!/bin/sh\n";
        std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    }
    ProviderTable::rescanInstalled();
}

bool samePiece(const ContentPiece& a, const ContentPiece& b) {
    return a.height == b.height && a.layers == b.layers && a.hits == b.hits && a.scrolls == b.scrolls &&
           a.swipes == b.swipes && a.moving == b.moving && a.editors == b.editors;
}

QImage painted(const std::vector<Layer>& layers, QSizeF size, double scale) {
    // Rounds up so that a fractional edge keeps its pixels: 101 units at scale 1.4 give 141.4,
    // hence 142 pixels.
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    DisplayList list;
    list.transform = QTransform::fromScale(scale, scale);
    list.layers = layers;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintDisplayList(painter, list);
    return image;
}

void ensureWidgetApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive this call.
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
    const int limit = patientMs(ms);
    while (!done() && timer.elapsed() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more, so a condition met by the last events still counts after the time is up.
    return done();
}

std::string caseName(std::string text) {
    // Distinct texts can end up alike: "a-b" and "a b" both give a_b.
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text;
}

}  // namespace pindle::test
