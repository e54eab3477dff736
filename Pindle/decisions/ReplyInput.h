#pragma once
#include <QTextEdit>

namespace pindle {

class KeyboardFocus;

// The box a reply is typed in: a real text box, so the desktop's input method, the clipboard,
// undo and every letter work as anywhere else. Return sends, Shift-Return starts a new line,
// and the box grows with its text from 24 to 66 units, then scrolls. It takes the keyboard
// for the panel only when asked to (a click, the card's request) and gives it back when it
// loses it.
class ReplyInput : public QTextEdit {
    Q_OBJECT

public:
    static constexpr double minHeight = 24;
    static constexpr double maxHeight = 66;
    static constexpr double fontSize = 12.5;
    static constexpr double insetY = 4.5;

    // `scale` is the panel's, units to points.
    ReplyInput(KeyboardFocus& keyboard, double scale, QWidget* parent = nullptr);

    // The box's height for text laid out `used` units high.
    static double boxHeight(double used);
    // A new height is worth telling only when it moved by more than a unit.
    static bool heightMoved(double told, double measured);

    // Shows `text` unless the box already holds it (a draft cleared or replaced elsewhere).
    void showText(const QString& text);
    void setUsable(bool usable);
    // Takes the keyboard for the panel, then puts the caret at the end of the text.
    void takeFocus();
    double measuredHeight() const;

signals:
    void edited(const QString& text);
    void submitted(const QString& text);
    void focusChanged(bool focused);
    // The box wants this many units of height.
    void heightWanted(double units);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void measure();

    KeyboardFocus& keyboard_;
    double scale_;
    bool composing_ = false;
    double told_ = minHeight;
};

}  // namespace pindle
