// The reply box: Return sends the text as typed, Shift-Return and a composition under way do
// not, it grows from 24 to 66 units and tells its height only when it moved, and it takes
// the keyboard only when asked.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "PanelTestSupport.h"
#include "decisions/RealMessageSender.h"
#include "decisions/ReplyInput.h"
#include "platform/KeyboardFocus.h"

namespace pindle {
namespace {

class FakeKeyboard : public KeyboardFocus {
public:
    void take(QWindow*) override { ++takes; }
    void giveBack(QWindow*) override { ++givebacks; }
    int takes = 0;
    int givebacks = 0;
};

struct Box {
    Box() : input((test::ensureWidgetApp(), keyboard), 1) {}
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, key == Qt::Key_Return || key == Qt::Key_Enter ? "\r" : "");
        QCoreApplication::sendEvent(&input, &down);
    }
    FakeKeyboard keyboard;
    ReplyInput input;
};

TEST(ReplyInputTest, BeforeASendToAnotherAppTheBoxGivesUpTheKeyboard) {
    test::ensureWidgetApp();
    FakeKeyboard keyboard;
    QWidget window;
    auto* input = new ReplyInput(keyboard, 1, &window);
    window.resize(300, 80);
    window.show();
    window.activateWindow();
    input->takeFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 2000));
    QSignalSpy focus(input, &ReplyInput::focusChanged);
    QInputMethodEvent composing("ş", {});
    QCoreApplication::sendEvent(input, &composing);

    endOwnEditing();

    EXPECT_FALSE(input->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(focus.count(), 1);
    EXPECT_FALSE(focus.at(0).at(0).toBool());
    // Ending editing with no box in use changes nothing.
    endOwnEditing();
    EXPECT_EQ(focus.count(), 1);
}

TEST(ReplyInputTest, HeightGrowsWithTheTextBetweenItsBounds) {
    struct Row {
        double used, want;
    };
    for (const Row& r : {Row{0, 24}, Row{15, 24}, Row{15.2, 25}, Row{48, 57}, Row{57, 66}, Row{58, 66}, Row{400, 66}})
        EXPECT_EQ(ReplyInput::boxHeight(r.used), r.want) << r.used;
    EXPECT_FALSE(ReplyInput::heightMoved(24, 25));
    EXPECT_TRUE(ReplyInput::heightMoved(24, 25.5));
    EXPECT_TRUE(ReplyInput::heightMoved(66, 24));
}

TEST(ReplyInputTest, ReturnSendsExactlyWhatWasTyped) {
    Box box;
    QSignalSpy sent(&box.input, &ReplyInput::submitted);
    box.input.showText(" abc ");
    box.press(Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), " abc ");
    // Sending leaves the text to the owner of the draft.
    EXPECT_EQ(box.input.toPlainText(), " abc ");
    box.press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sent.count(), 2);
    box.press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.count(), 3);
}

TEST(ReplyInputTest, ShiftReturnStartsANewLine) {
    Box box;
    QSignalSpy sent(&box.input, &ReplyInput::submitted);
    QSignalSpy edited(&box.input, &ReplyInput::edited);
    box.input.showText("bir");
    box.press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(box.input.toPlainText(), "bir\n");
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), "bir\n");
}

TEST(ReplyInputTest, ReturnDuringACompositionIsTheInputMethods) {
    Box box;
    QSignalSpy sent(&box.input, &ReplyInput::submitted);
    QInputMethodEvent composing("ş", {});
    QCoreApplication::sendEvent(&box.input, &composing);
    box.press(Qt::Key_Return);
    EXPECT_EQ(sent.count(), 0);
    QInputMethodEvent committed;
    committed.setCommitString("ş");
    QCoreApplication::sendEvent(&box.input, &committed);
    box.press(Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    // The Return of the composition went to the box's own handling, not out.
    EXPECT_EQ(sent.at(0).at(0).toString(), box.input.toPlainText());
    EXPECT_TRUE(box.input.toPlainText().endsWith("ş"));
}

TEST(ReplyInputTest, DraftFromTheStoreShowsAndDisablingLocksTheBox) {
    Box box;
    QSignalSpy edited(&box.input, &ReplyInput::edited);
    box.input.showText("taslak");
    EXPECT_EQ(box.input.toPlainText(), "taslak");
    EXPECT_EQ(edited.count(), 0);  // the store's own text is not told back to it
    box.input.setUsable(false);
    EXPECT_TRUE(box.input.isReadOnly());
    EXPECT_FALSE(box.input.isEnabled());
    box.input.takeFocus();
    EXPECT_EQ(box.keyboard.takes, 0);
    box.input.setUsable(true);
    EXPECT_FALSE(box.input.isReadOnly());
    box.input.takeFocus();
    EXPECT_EQ(box.keyboard.takes, 1);
    EXPECT_EQ(box.input.textCursor().position(), 6);  // the caret at the end
}

}  // namespace
}  // namespace pindle
