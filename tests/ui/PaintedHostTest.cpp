// The painted host: which events reach its controls and what they do to the pointer's and the
// keyboard's control, the presses, and the events left to the window.
#include "ui/PaintedHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/WidgetsApp.h"

namespace pindle {
namespace {

// Three buttons in a row; the middle one cannot be used unless told.
class ThreeButtons : public PaintedHost {
public:
    // The callbacks capture this and read the rectangles and flags each time they run, so a test
    // can change enabled on a live host. The base is constructed before those members, so they
    // hold no values yet while its constructor runs.
    explicit ThreeButtons(PaintedControls::AtEnd atEnd, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::Window)
        : PaintedHost({.controls =
                           [this] {
                               return std::vector<PaintedControls::Control>{
                                   {"a", a, enabled[0]}, {"b", b, enabled[1]}, {"c", c, enabled[2]}};
                           },
                       .at = [this](QPointF point) -> std::optional<std::string> {
                           // A disabled button falls through to nullopt, so the pointer over it
                           // finds no control at all.
                           if (enabled[0] && a.contains(point)) return "a";
                           if (enabled[1] && b.contains(point)) return "b";
                           if (enabled[2] && c.contains(point)) return "c";
                           return std::nullopt;
                       },
                       .press = [this](const std::string& id) { log.push_back("press " + id); },
                       .changed = [this] { update(); }},
                      atEnd, QPainter::Antialiasing, parent, flags) {
        resize(300, 100);
        // Needed for the tests' own moves too: they carry no pressed button, and QApplication does
        // not deliver such a move to a widget without mouse tracking.
        setMouseTracking(true);
    }

    // Gaps of 20 separate the buttons, and their centres are (50, 30), (150, 30) and (250, 30).
    // The tests' point (150, 80) is inside the widget but below all three.
    const QRectF a{10, 10, 80, 40}, b{110, 10, 80, 40}, c{210, 10, 80, 40};
    bool enabled[3] = {true, false, true};
    // Shared by the press callback and the overrides below, so it also shows the order in which
    // they ran.
    std::vector<std::string> log;
    int lists = 0;

    using PaintedHost::mutableControls;

protected:
    // Nothing needs to be drawn, so the list is empty; the count tells how often one was asked
    // for.
    DisplayList paintedList() override {
        ++lists;
        return {};
    }
    void painted() override { log.push_back("painted"); }
    // Goes by the rectangle alone, without looking at enabled.
    std::optional<Tip> tipAt(QPointF point) const override {
        if (c.contains(point)) return Tip{"Üçüncü", c};
        return std::nullopt;
    }
    void pointerMoved() override { log.push_back("moved"); }
    void pressedElsewhere(QMouseEvent* event) override {
        log.push_back(event->button() == Qt::LeftButton ? "left elsewhere" : "other elsewhere");
    }
    // Logs the numeric key code; the test builds its expected lines with the same to_string.
    void keyElsewhere(QKeyEvent* event) override { log.push_back("key " + std::to_string(event->key())); }
};

using Id = std::optional<std::string>;

// The inputs a table row can hold, one type for each, so that send can pick the way to deliver it
// from the type alone.
struct Move {
    QPointF at;
};
struct Press {
    QPointF at;
    Qt::MouseButton button = Qt::LeftButton;
};
struct Release {
    QPointF at;
};
struct Leave {};
struct KeyDown {
    Qt::Key key;
};
struct KeyUp {
    Qt::Key key;
};
// A whole key click, down and up, where KeyDown and KeyUp are sent apart so that the state between
// them can be checked.
struct Tab {
    bool forward = true;
};
using Event = std::variant<Move, Press, Release, Leave, KeyDown, KeyUp, Tab>;

// One input and the state expected after it. An empty Id means that no button is in that state.
struct Step {
    const char* what;
    Event event;
    Id lit, held, focused, ringed;
    // What the host did for the event, paints left out.
    std::vector<std::string> did;
};

// Mouse and leave events are built by hand and sent straight to the host, without moving the real
// pointer. sendEvent returns only once the event is handled, so the caller can check the state at
// once.
void send(ThreeButtons& host, const Event& event) {
    std::visit(
        [&host](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Move>) {
                // No button is reported down, not even in the row that drags off a held button.
                QMouseEvent move(QEvent::MouseMove, e.at, host.mapToGlobal(e.at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(&host, &move);
            } else if constexpr (std::is_same_v<T, Press>) {
                QMouseEvent press(QEvent::MouseButtonPress, e.at, host.mapToGlobal(e.at), e.button, e.button,
                                  Qt::NoModifier);
                QApplication::sendEvent(&host, &press);
            } else if constexpr (std::is_same_v<T, Release>) {
                // The last button argument is the state after the event, so a release names the
                // left button but reports none still down.
                QMouseEvent release(QEvent::MouseButtonRelease, e.at, host.mapToGlobal(e.at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&host, &release);
            } else if constexpr (std::is_same_v<T, Leave>) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(&host, &leave);
            } else if constexpr (std::is_same_v<T, KeyDown>) {
                QTest::keyPress(&host, e.key);
            } else if constexpr (std::is_same_v<T, KeyUp>) {
                QTest::keyRelease(&host, e.key);
            } else {
                // Qt reports Shift+Tab as a key of its own, Key_Backtab.
                if (e.forward)
                    QTest::keyClick(&host, Qt::Key_Tab);
                else
                    QTest::keyClick(&host, Qt::Key_Backtab);
            }
        },
        event);
}

// A paint asked for with update() comes later, from the event loop, so its line could land in the
// log of another step. Dropping these lines keeps the rest comparable, in order.
std::vector<std::string> withoutPaints(const std::vector<std::string>& log) {
    std::vector<std::string> kept;
    for (const std::string& line : log)
        if (line != "painted") kept.push_back(line);
    return kept;
}

TEST(PaintedHostTest, EventsReachTheControlsAndWhatTheyLeaveReachesTheWindow) {
    test::ensureWidgets();
    ThreeButtons host(PaintedControls::AtEnd::wrap);
    host.setFocusPolicy(Qt::StrongFocus);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QPointF a = host.a.center(), b = host.b.center(), c = host.c.center(), none(150, 80);
    const std::string escape = "key " + std::to_string(Qt::Key_Escape);
    const std::string enter = "key " + std::to_string(Qt::Key_Return);

    // The rows share one host and build on each other, so moving, adding or removing one changes
    // what later rows must expect. Space holds at key down and presses at key up, while Return
    // presses at key down, which is why only Space has a KeyUp row. A left press also lights its
    // button without a move first: after the release over c, the press on a takes lit from c to a.
    const std::vector<Step> steps = {
        {"the pointer lights a button", Move{a}, "a", {}, {}, {}, {"moved"}},
        {"a disabled one does not light", Move{b}, {}, {}, {}, {}, {"moved"}},
        {"a press holds the button and takes the focus without the ring", Press{a}, "a", "a", "a", {}, {}},
        {"dragged off, it is no longer held", Move{c}, "c", {}, "a", {}, {"moved"}},
        {"released elsewhere, nothing is pressed", Release{c}, "c", {}, "a", {}, {}},
        {"a press and release on it presses it", Press{a}, "a", "a", "a", {}, {}},
        {"", Release{a}, "a", {}, "a", {}, {"press a"}},
        {"Return without the ring is the window's", KeyDown{Qt::Key_Return}, "a", {}, "a", {}, {enter}},
        {"leaving puts the light out", Leave{}, {}, {}, "a", {}, {}},
        {"Tab steps past the disabled one, with the ring", Tab{}, {}, {}, "c", "c", {}},
        {"Space holds the ringed button", KeyDown{Qt::Key_Space}, {}, "c", "c", "c", {}},
        {"and presses it when let go", KeyUp{Qt::Key_Space}, {}, {}, "c", "c", {"press c"}},
        {"Return presses the ringed button", KeyDown{Qt::Key_Return}, {}, {}, "c", "c", {"press c"}},
        {"Tab past the last goes round to the first", Tab{}, {}, {}, "a", "a", {}},
        {"Shift+Tab goes back round", Tab{false}, {}, {}, "c", "c", {}},
        {"other keys are the window's", KeyDown{Qt::Key_Escape}, {}, {}, "c", "c", {escape}},
        {"a press on no control is the window's", Press{none}, {}, {}, "c", "c", {"left elsewhere"}},
        {"so is another button's", Press{a, Qt::RightButton}, {}, {}, "c", "c", {"other elsewhere"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Leaves only this step's lines to compare with did.
        host.log.clear();
        send(host, step.event);
        EXPECT_EQ(host.controls().lit(), step.lit);
        EXPECT_EQ(host.controls().held(), step.held);
        EXPECT_EQ(host.controls().focused(), step.focused);
        EXPECT_EQ(host.controls().ringed(), step.ringed);
        EXPECT_EQ(withoutPaints(host.log), step.did);
    }
}

TEST(PaintedHostTest, AmongOtherWidgetsTabEntersLeavesAndSkipsAHostWithNothingToPress) {
    test::ensureWidgets();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    // The empty flags replace the default Qt::Window, making this an ordinary child widget. It is
    // on the heap because the layout hands it to the window, which deletes it.
    auto* host = new ThreeButtons(PaintedControls::AtEnd::passOn, nullptr, {});
    // Tab can bring the focus here, a click cannot.
    host->setFocusPolicy(Qt::TabFocus);
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(host);
    layout->addWidget(after);
    window.show();
    // focusWidget() is null while no window of the application has the focus, and the helper below
    // sends its keys to that widget, so the window has to be active first.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Sends the key to whichever widget has the focus now, as a real keyboard would, so the focus
    // has to travel by itself from one case to the next.
    const auto tab = [](bool forward) {
        QWidget* focused = QApplication::focusWidget();
        if (forward)
            QTest::keyClick(focused, Qt::Key_Tab);
        else
            QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    };

    struct Case {
        const char* what;
        bool forward;
        QWidget* focus;
        // The host remembers its button after the focus has left: "c" stays focused while the line
        // edit after it has the keyboard. Only the ring goes, as the ringed check in the loop
        // expects.
        Id focused;
    };
    before->setFocus(Qt::OtherFocusReason);
    const std::vector<Case> cases = {
        {"in at the first button, ringed", true, host, "a"},
        {"to the next usable one", true, host, "c"},
        {"out past the last", true, after, "c"},
        {"back in at the last", false, host, "c"},
        {"back to the first", false, host, "a"},
        {"out before the first", false, before, "a"},
    };
    // Each case starts where the one before left the focus, so their order matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tab(c.forward);
        EXPECT_EQ(QApplication::focusWidget(), c.focus);
        EXPECT_EQ(host->controls().focused(), c.focused);
        EXPECT_EQ(host->controls().ringed(), c.focus == host ? c.focused : std::nullopt);
    }

    // With nothing usable, the focus goes straight through it, either way.
    host->enabled[0] = host->enabled[2] = false;
    // The cases end with "a" as the remembered button; the last check of this test expects none.
    host->mutableControls().reset();
    before->setFocus(Qt::OtherFocusReason);
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), after);
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_EQ(host->controls().focused(), std::nullopt);
}

TEST(PaintedHostTest, EachPaintDrawsTheListOnceAndTheTipFollowsThePointer) {
    test::ensureWidgets();
    ThreeButtons host(PaintedControls::AtEnd::wrap);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Showing the window has already painted it, so both the log and the count start afresh here.
    host.log.clear();
    host.lists = 0;
    // Unlike update(), repaint() paints before it returns, so the results can be read at once and
    // hold exactly one paint.
    host.repaint();
    EXPECT_EQ(host.lists, 1);
    EXPECT_EQ(host.log, std::vector<std::string>{"painted"});

    const QPoint onC = host.c.center().toPoint();
    QHelpEvent onTip(QEvent::ToolTip, onC, host.mapToGlobal(onC));
    EXPECT_TRUE(QApplication::sendEvent(&host, &onTip));
    EXPECT_EQ(QToolTip::text(), "Üçüncü");
    // The first button has no tip, so the same kind of event must now be left unaccepted.
    const QPoint onA = host.a.center().toPoint();
    QHelpEvent offTip(QEvent::ToolTip, onA, host.mapToGlobal(onA));
    QApplication::sendEvent(&host, &offTip);
    EXPECT_FALSE(offTip.isAccepted()) << "no tip there: the one shown goes";
}

// A widget whose keyboard is elsewhere (the panel, where a reply box is being typed in) has
// pointer-only controls: a click presses its button and leaves the focus where it is, and no
// key or focus event is theirs.
TEST(PaintedHostTest, PointerOnlyControlsPressWithoutTakingTheKeyboard) {
    test::ensureWidgets();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* typing = new QLineEdit;
    auto* panel = new QWidget;
    panel->setMinimumSize(300, 100);
    layout->addWidget(typing);
    layout->addWidget(panel);
    const QRectF a(10, 10, 80, 40), b(110, 10, 80, 40);
    std::vector<std::string> log;
    // Uses PaintedControls directly on a plain widget, with no PaintedHost around it. Its
    // callbacks refer to the locals above, which have to outlive it; being declared earlier, they
    // are destroyed later.
    PaintedControls buttons(*panel, {.controls = [&] {
                                         return std::vector<PaintedControls::Control>{{"a", a}, {"b", b}};
                                     },
                                     .at = [&](QPointF point) -> std::optional<std::string> {
                                         if (a.contains(point)) return "a";
                                         if (b.contains(point)) return "b";
                                         return std::nullopt;
                                     },
                                     .press = [&](const std::string& id) { log.push_back("press " + id); }});
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    typing->setFocus(Qt::OtherFocusReason);
    // The buttons argument is the state after the event: the left button for a press, none for a
    // release.
    const auto mouse = [panel](QEvent::Type type, QPointF at) {
        return QMouseEvent(type, at, panel->mapToGlobal(at), Qt::LeftButton,
                           type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    };

    QMouseEvent press = mouse(QEvent::MouseButtonPress, a.center());
    // The panel is a plain QWidget that does not forward its events, so the test calls the
    // handlers itself. True means that the controls took the event.
    EXPECT_TRUE(buttons.mousePress(&press));
    EXPECT_EQ(buttons.held(), "a");
    EXPECT_EQ(buttons.focused(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), typing);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, a.center());
    EXPECT_TRUE(buttons.mouseRelease(&release));
    EXPECT_EQ(log, std::vector<std::string>{"press a"});
    // The pointer is still over the button after the release, so it stays lit.
    EXPECT_EQ(buttons.lit(), "a");

    // A press that became something else lets its button go unpressed.
    EXPECT_TRUE(buttons.mousePress(&press));
    buttons.cancelPress();
    EXPECT_EQ(buttons.held(), std::nullopt);
    // The release is still taken, but the log keeps only the one press from before the cancel.
    EXPECT_TRUE(buttons.mouseRelease(&release));
    EXPECT_EQ(log.size(), 1u);

    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
    // False leaves the event to the caller. The checks at the end make sure that these calls
    // neither pressed a button, showed a ring nor moved the focus from the line edit.
    EXPECT_FALSE(buttons.keyPress(&space));
    EXPECT_FALSE(buttons.keyPress(&enter));
    EXPECT_FALSE(buttons.focusIn(&tabbedIn));
    EXPECT_FALSE(buttons.step(true));
    EXPECT_EQ(buttons.ringed(), std::nullopt);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), typing);
}

}  // namespace
}  // namespace pindle
