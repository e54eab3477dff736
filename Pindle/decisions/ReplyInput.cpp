/*
 * Runs the reply text box: typing, showText and key handling change the document, and measure()
 * turns its laid-out height into the height the owner is asked for. Sizes are kept in panel units
 * and multiplied by scale_ only where Qt needs real ones. Signals carry everything outward: the
 * text on each edit or submit, focus changes and the wanted height. composing_ links the input
 * method handler to the key handler, so Return can be told apart during a composition.
 */
#include "decisions/ReplyInput.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include "ui/TextStyle.h"
#include "platform/KeyboardFocus.h"

namespace pindle {

ReplyInput::ReplyInput(KeyboardFocus& keyboard, double scale, QWidget* parent)
    : QTextEdit(parent), keyboard_(keyboard), scale_(scale) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // A scroller only once the box has stopped growing.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFocusPolicy(Qt::ClickFocus);
    QPalette p = palette();
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    QFont f = TextStyle::deviceFont(fontSize * scale, TextStyle::regular, logicalDpiY());
    setFont(f);
    document()->setDefaultFont(f);
    // No document margin, because boxHeight() adds the vertical insets itself and would otherwise
    // count extra space.
    document()->setDocumentMargin(0);
    const int inset = static_cast<int>(std::round(insetY * scale));
    setViewportMargins(0, inset, 0, inset);
    connect(this, &QTextEdit::textChanged, this, [this] {
        emit edited(toPlainText());
        measure();
    });
}

double ReplyInput::boxHeight(double used) {
    // For example, 30.2 used units round up to 31 and give 40 with both insets; 10 gives 19,
    // raised to 24; 60 gives 69, cut to 66.
    return std::min(std::max(std::ceil(used) + 2 * insetY, minHeight), maxHeight);
}

bool ReplyInput::heightMoved(double told, double measured) { return std::abs(told - measured) > 1; }

void ReplyInput::showText(const QString& text) {
    if (toPlainText() == text) return;
    // Blocks textChanged too, so text set from outside is not reported as an edit and measure()
    // must be called by hand. Its heightWanted still gets out, since the timer fires after this
    // blocker is gone.
    const QSignalBlocker quiet(this);
    setPlainText(text);
    moveCursor(QTextCursor::End);
    measure();
}

void ReplyInput::setUsable(bool usable) {
    if (usable == isEnabled() && usable != isReadOnly()) return;
    setReadOnly(!usable);
    setTextInteractionFlags(usable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    setEnabled(usable);
}

void ReplyInput::takeFocus() {
    if (!isEnabled()) return;
    keyboard_.take(window()->windowHandle());
    setFocus(Qt::MouseFocusReason);
    moveCursor(QTextCursor::End);
}

double ReplyInput::measuredHeight() const {
    const double used = document()->documentLayout()->documentSize().height() / scale_;
    return boxHeight(used);
}

void ReplyInput::measure() {
    const double h = measuredHeight();
    setVerticalScrollBarPolicy(h >= maxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Compares with the last height told, not the last measured, so small steps add up: from 24,
    // 25 stays silent and 26 is told.
    if (!heightMoved(told_, h)) return;
    told_ = h;
    // Told after this turn, never while the panel lays itself out.
    QTimer::singleShot(0, this, [this, h] { emit heightWanted(h); });
}

void ReplyInput::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // During a composition Return goes on to QTextEdit instead of submitting a half-composed
    // reply.
    if (enter && !composing_) {
        if (event->modifiers() & Qt::ShiftModifier)
            textCursor().insertText(QStringLiteral("\n"));
        else
            emit submitted(toPlainText());
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void ReplyInput::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

void ReplyInput::mousePressEvent(QMouseEvent* event) {
    if (isEnabled()) keyboard_.take(window()->windowHandle());
    QTextEdit::mousePressEvent(event);
}

void ReplyInput::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void ReplyInput::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    // A flag left set here would keep the next Return from submitting.
    composing_ = false;
    emit focusChanged(false);
}

}  // namespace pindle
