#pragma once
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QVBoxLayout;

// The grouped form of the settings panes: sections with a header, their rows in a rounded box
// separated by thin lines, and a small note under it. They follow the desktop's palette.
namespace pindle {

class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& header = {}, QWidget* parent = nullptr);

    // A row as wide as the box.
    void addRow(QWidget* row);
    // A row with a label on the left and `content` on the right; returns the label.
    QLabel* addLabelledRow(const QString& label, QWidget* content);
    void setFooter(const QString& text);
    // Removes every row (a section that rebuilds itself when its model changes).
    void clearRows();

    QLabel* header() const { return header_; }
    QLabel* footer() const { return footer_; }
    int rowCount() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line between two shown rows only: rows that hide take theirs along.
    void placeLines();

    std::vector<std::pair<QFrame*, QWidget*>> lined_;  // each row with the line above it
    QLabel* header_;
    QFrame* box_;
    QVBoxLayout* boxLayout_;
    QLabel* footer_;
    int rows_ = 0;
};

// A small explanatory text, in the quieter text colour unless one is given.
// A label that shows its text as it is, never as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* settingsNote(const QString& text, QWidget* parent = nullptr);
QLabel* settingsNote(const QString& text, const QColor& colour, QWidget* parent = nullptr);

// A note of words someone else wrote (a release's notes): it wraps at spaces like any note, and
// a word wider than the note breaks between its characters instead of widening the window.
class WrappingNote : public QLabel {
public:
    explicit WrappingNote(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    // The lines drawn at `width` when a word is wider than that; none when the note wraps at
    // its spaces alone.
    std::vector<QString> brokenLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool wordsFit(int width) const;
};

}  // namespace pindle
