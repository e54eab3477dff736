// A stand-in for an agent's desktop app, for the tests of the accessibility and key layers: one
// window with a message box. Return sends the box's text as a user message into the transcript
// named on the command line and empties the box; Shift-Return makes a new line.
//   ChatWindow <window class> <transcript>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ReplyBox final : public QPlainTextEdit {
public:
    explicit ReplyBox(QString transcript) : transcript_(std::move(transcript)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool send = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                          !(event->modifiers() & Qt::ShiftModifier);
        if (!send) return QPlainTextEdit::keyPressEvent(event);
        const QJsonObject message{{"role", "user"}, {"content", toPlainText()}};
        const QJsonObject line{{"type", "user"}, {"message", message}};
        QFile file(transcript_);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
        clear();
    }

private:
    QString transcript_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    // The second part of WM_CLASS, by which the app's window is found.
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sohbet")));
    auto* box = new ReplyBox(QString::fromLocal8Bit(argv[2]));
    layout->addWidget(box);
    window.resize(360, 240);
    window.show();
    return app.exec();
}
