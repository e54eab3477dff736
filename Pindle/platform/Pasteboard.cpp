/*
 * Carries plain text and typed bytes between the program and the desktop's clipboard by way of
 * QClipboard, and counts how often the clipboard changed. Each read or write looks the clipboard
 * up anew, while the counter hangs on a signal connected in the constructor. The object must
 * therefore be made after the GUI application object, or its count stays at zero.
 */
#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>

namespace pindle {

namespace {

QClipboard* clipboard() {
    // QGuiApplication::clipboard() is only valid under a GUI application object.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard() {
        if (QClipboard* board = clipboard())
            watch_ = QObject::connect(board, &QClipboard::changed, [this](QClipboard::Mode mode) {
                // The signal also comes for the mouse selection, which is not the clipboard and
                // must not move the count.
                if (mode == QClipboard::Clipboard) ++changes_;
            });
    }
    // The lambda holds `this` and the connection has no receiver whose end would cut it.
    ~QtPasteboard() override { QObject::disconnect(watch_); }
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    void setText(const std::string& text) override {
        if (QClipboard* board = clipboard())
            board->setText(QString::fromStdString(text), QClipboard::Clipboard);
    }

    std::vector<PasteboardItem> items() override {
        QClipboard* board = clipboard();
        const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
        if (!data) return {};
        const QStringList formats = data->formats();
        if (formats.isEmpty()) return {};
        PasteboardItem item;
        for (const QString& format : formats) {
            const QByteArray bytes = data->data(format);
            item.emplace_back(format.toStdString(), bytes.toStdString());
        }
        return {item};
    }

    void clear() override {
        if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
    }

    void write(const std::vector<PasteboardItem>& items) override {
        QClipboard* board = clipboard();
        if (!board || items.empty()) return;
        auto* data = new QMimeData;
        for (const PasteboardItem& item : items)
            for (const auto& [type, bytes] : item) {
                const QString format = QString::fromStdString(type);
                // Items {text/plain: a} and {text/plain: b, text/html: c} end up as text/plain: a
                // with text/html: c.
                if (!data->hasFormat(format)) data->setData(format, QByteArray::fromStdString(bytes));
            }
        board->setMimeData(data, QClipboard::Clipboard);  // takes ownership
    }

    std::int64_t changeCount() override { return changes_; }

private:
    QMetaObject::Connection watch_;
    std::int64_t changes_ = 0;
};

}  // namespace

std::unique_ptr<Pasteboard> systemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

}  // namespace pindle
