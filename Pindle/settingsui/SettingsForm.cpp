/*
 * Builds the grouped look of the settings panes: sections that stack rows with lines between them,
 * and labels that show plain text. A section puts a line above every row and then decides which
 * lines show, again whenever a row is hidden or shown. WrappingNote leaves its text to QLabel as
 * long as each word fits; otherwise brokenLines computes the lines, and both the height and the
 * painting use them, so the two agree.
 */
#include "settingsui/SettingsForm.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace pindle {

namespace {

// A font sized in pixels reports a point size of -1, so it is scaled in pixels instead: 13 px at
// 0.9 gives 11. The floor of 1 is there because Qt refuses a pixel size of 0.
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
    // A hidden header takes no room in the layout, not even the spacing after it.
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

// Takes ownership of the row by moving it into the box. The row gets its line even when it is the
// first; placeLines keeps that one hidden.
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
    // These two events tell of the row's own state and come even while the section is off screen,
    // when no plain Show event would. Only rows are watched, so showing a line does not lead back
    // here.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) placeLines();
    return QWidget::eventFilter(watched, event);
}

void SettingsSection::placeLines() {
    bool above = false;
    for (auto& [line, row] : lined_) {
        // isVisible() would also be false whenever a parent is hidden, which says nothing about
        // the row. With rows shown, hidden, shown, only the third row's line appears: the first
        // has nothing above it and the second is hidden.
        const bool shown = !row->isHidden();
        line->setVisible(shown && above);
        above = above || shown;
    }
}

// The row owns both the label and `content`, so clearRows deletes them and the returned pointer is
// dead after that.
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
    // Emptied first, because it holds plain pointers to the widgets deleted below and placeLines
    // would walk them.
    lined_.clear();
    while (QLayoutItem* item = boxLayout_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, the widget first while the
        // item can still name it. Deletion is immediate: do not call this from a signal one of the
        // rows is still sending.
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
    // settingsNote left the label on the PlaceholderText role; without this switch the colour just
    // set would not be used.
    note->setForegroundRole(QPalette::WindowText);
    return note;
}

WrappingNote::WrappingNote(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(smaller(font(), 0.9));
    setForegroundRole(QPalette::PlaceholderText);
}

// With word wrap on, QLabel's minimum width is that of its widest word. The call names QLabel
// because our own override is capped and would hide a long word.
bool WrappingNote::wordsFit(int width) const { return QLabel::minimumSizeHint().width() <= width; }

std::vector<QString> WrappingNote::brokenLines(int width) const {
    std::vector<QString> lines;
    const int room = width - contentsMargins().left() - contentsMargins().right();
    // No lines means that QLabel does the work, both when the words fit and when the margins leave
    // no room.
    if (wordsFit(width) || room <= 0) return lines;
    QTextLayout layout(text(), font(), const_cast<WrappingNote*>(this));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // In a fixed-width font with room for 12 characters, a word of 30 comes out as pieces of
        // 12, 12 and 6.
        lines.push_back(text().mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

QSize WrappingNote::minimumSizeHint() const {
    const QSize words = QLabel::minimumSizeHint();
    // A few characters: narrower than that, nothing reads.
    return {std::min(words.width(), fontMetrics().averageCharWidth() * 8), words.height()};
}

QSize WrappingNote::sizeHint() const {
    const QSize natural = QLabel::sizeHint();
    // A plain note's own preferred width, however long a word runs.
    const int preferred = fontMetrics().averageCharWidth() * 80;
    if (natural.width() <= preferred) return natural;
    // The natural height belonged to the wider shape, so it is computed again for the narrower
    // one.
    return {preferred, heightForWidth(preferred)};
}

int WrappingNote::heightForWidth(int width) const {
    const std::vector<QString> lines = brokenLines(width);
    if (lines.empty()) return QLabel::heightForWidth(width);
    return static_cast<int>(lines.size()) * fontMetrics().lineSpacing() + contentsMargins().top() +
           contentsMargins().bottom();
}

void WrappingNote::paintEvent(QPaintEvent* event) {
    const std::vector<QString> lines = brokenLines(width());
    if (lines.empty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Takes the same role QLabel would draw with, so a note keeps its colour when it changes to
    // broken lines.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    const QRect area = contentsRect();
    const int height = static_cast<int>(lines.size()) * fontMetrics().lineSpacing();
    int y = area.top() + ((alignment() & Qt::AlignVCenter) ? std::max(0, (area.height() - height) / 2) : 0);
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace pindle
