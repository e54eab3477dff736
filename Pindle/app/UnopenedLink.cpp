/*
 * Builds a dialog whose buttons copy the address or close it, and shows it without a parent and
 * without waiting, so it has to outlive the call that made it.
 */
#include "app/UnopenedLink.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pindle {

UnopenedLinkDialog::UnopenedLinkDialog(const std::string& url, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pindle"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8(title));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* text = new QLabel(QString::fromUtf8(explanation));
    text->setWordWrap(true);
    layout->addWidget(text);

    // A read-only field rather than a label: the whole address is selected at once and any part
    // of a long one can be scrolled to.
    address_ = new QLineEdit(QString::fromStdString(url));
    address_->setReadOnly(true);
    address_->setMinimumWidth(420);
    address_->selectAll();
    layout->addWidget(address_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    copy_ = new QPushButton(QString::fromUtf8(copyTitle));
    auto* close = new QPushButton(QStringLiteral("Tamam"));
    // Enter in the address field then closes the dialog instead of pressing the copy button.
    close->setDefault(true);
    buttons->addWidget(copy_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, [this] {
        // Takes the field's whole text, whatever part is selected by now; the button's new title
        // stays until the dialog closes.
        QGuiApplication::clipboard()->setText(address_->text());
        copy_->setText(QString::fromUtf8(copiedTitle));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString UnopenedLinkDialog::address() const { return address_->text(); }

void showUnopenedLink(const std::string& url) {
    auto* dialog = new UnopenedLinkDialog(url);
    // show() returns while the dialog is still open and no pointer to it is kept, so closing must
    // also free it; accept() does so too under this attribute.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace pindle
