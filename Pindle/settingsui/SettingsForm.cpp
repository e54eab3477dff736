#include "settingsui/SettingsForm.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pindle {

namespace {

QFont smaller(QFont font, double factor) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
    return font;
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}  // namespace

SettingsSection::SettingsSection(const QString& header, QWidget* parent)
    : QWidget(parent),
      header_(new QLabel(header, this)),
      box_(new QFrame(this)),
      boxLayout_(new QVBoxLayout(box_)),
      footer_(settingsNote({}, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    header_->setTextFormat(Qt::PlainText);
    QFont bold = header_->font();
    bold.setWeight(QFont::DemiBold);
    header_->setFont(bold);
    header_->setVisible(!header.isEmpty());
    box_->setFrameShape(QFrame::StyledPanel);
    box_->setBackgroundRole(QPalette::Base);
    box_->setAutoFillBackground(true);
    boxLayout_->setContentsMargins(12, 8, 12, 8);
    boxLayout_->setSpacing(8);
    footer_->hide();
    layout->addWidget(header_);
    layout->addWidget(box_);
    layout->addWidget(footer_);
}

void SettingsSection::addRow(QWidget* row) {
    QFrame* line = separator(box_);
    boxLayout_->addWidget(line);
    row->setParent(box_);
    boxLayout_->addWidget(row);
    lined_.emplace_back(line, row);
    row->installEventFilter(this);
    ++rows_;
    placeLines();
}

bool SettingsSection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) placeLines();
    return QWidget::eventFilter(watched, event);
}

void SettingsSection::placeLines() {
    bool above = false;
    for (auto& [line, row] : lined_) {
        const bool shown = !row->isHidden();
        line->setVisible(shown && above);
        above = above || shown;
    }
}

QLabel* SettingsSection::addLabelledRow(const QString& label, QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    content->setParent(row);
    layout->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    addRow(row);
    return text;
}

void SettingsSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

void SettingsSection::clearRows() {
    lined_.clear();
    while (QLayoutItem* item = boxLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_ = 0;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* settingsNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    // Notes carry feed notes, paths and error messages: never read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(smaller(note->font(), 0.9));
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

QLabel* settingsNote(const QString& text, const QColor& colour, QWidget* parent) {
    QLabel* note = settingsNote(text, parent);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, colour);
    note->setPalette(palette);
    note->setForegroundRole(QPalette::WindowText);
    return note;
}

}  // namespace pindle
