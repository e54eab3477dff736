#pragma once
#include <string>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace pindle {

// What the app shows when the desktop could not open one of its links (no browser, no
// program for the link's scheme): that it did not open, and the address, selected, to copy
// into a browser by hand. It closes itself; the app never waits for it.
class UnopenedLinkDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* title = "Bağlantı açılamadı";
    static constexpr const char* explanation =
        "Bu masaüstünde bağlantıyı açacak bir tarayıcı ya da program bulunamadı. Adresi kopyalayıp "
        "tarayıcına yapıştır:";
    static constexpr const char* copyTitle = "Adresi kopyala";
    static constexpr const char* copiedTitle = "Kopyalandı";

    explicit UnopenedLinkDialog(const std::string& url, QWidget* parent = nullptr);

    QString address() const;
    QPushButton& copyButton() { return *copy_; }

private:
    QLineEdit* address_ = nullptr;
    QPushButton* copy_ = nullptr;
};

// Shows a new dialog for `url`, above the app's windows; each failed link gets its own.
void showUnopenedLink(const std::string& url);

}  // namespace pindle
