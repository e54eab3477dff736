#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

namespace pindle {

namespace {

class QtPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override {
        // QGuiApplication::clipboard() is only valid under a GUI application object.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    }
};

}  // namespace

std::unique_ptr<Pasteboard> systemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

}  // namespace pindle
