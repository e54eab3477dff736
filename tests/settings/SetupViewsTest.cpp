// The host of display-list drawings among the settings' widgets, and the setup rows and the
// requirement list it carries into the Agents pane.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "SettingsHarness.h"
#include "WidgetsApp.h"
#include "RivirOzid/AgentNeed.h"
#include "ui/PaintOps.h"
#include "ui/PanelAccessibility.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "onboardingui/SetupRows.h"
#include "settingsui/AgentsPane.h"
#include "settingsui/DrawingHost.h"
#include "settingsui/SetupViews.h"

namespace pindle::test {
namespace {

// Tests a widget that paints layers and answers presses on targets, both made by a callback for a
// given width, and then the setup rows and requirement list that are used the same way. A test
// sets up the fakes, lets the check scan, reads the current drawing, and presses by mouse, key or
// accessibility action; the fakes record what came of it. Looks are compared as whole layers,
// taken after any easing has settled. Each test calls ensureWidgets() before it makes a widget.
// Rows that must not start checks of their own are told through the route that the window is out
// of sight before they are made. The last tests install into a harness home and compare the backup
// files with the pane's message.
QPalette paletteWith(QColor window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// The colour sits on the run and not on the op's brush, so changing colours for a palette has to
// reach into the runs too.
PaintOp textOp(const QString& text, QColor colour) {
    PaintOp op;
    op.kind = PaintOp::Kind::text;
    op.runs = {TextRun{text, 12, 400, colour, 0, false}};
    return op;
}

// Every text drawn in these layers.
QStringList texts(const std::vector<Layer>& layers) {
    QStringList found;
    // Follows the drawing order of layers, ops and runs; ops without runs add nothing.
    for (const Layer& layer : layers)
        for (const PaintOp& op : layer.ops)
            for (const TextRun& run : op.runs) found << run.text;
    return found;
}

// Returns the first match as a pointer into the vector passed in, so it holds only while that
// vector is unchanged. Null means no such layer, which several tests use to show that a button is
// gone.
const Layer* layerNamed(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& layer : layers)
        if (layer.name == name) return &layer;
    return nullptr;
}

// A set, so the order of the layers and repeated names make no difference to a comparison.
std::set<std::string> namesStarting(const std::vector<Layer>& layers, const std::string& prefix) {
    std::set<std::string> names;
    for (const Layer& layer : layers)
        if (layer.name.starts_with(prefix)) names.insert(layer.name);
    return names;
}

bool waitFor(const std::function<bool()>& done) {
    // Each turn waits 10 ms with the event loop running, so timers and finished work get through;
    // 6000 turns make the minute.
    for (int i = 0; i < 6000 && !done(); ++i) QTest::qWait(10);  // a minute, for a busy machine
    // Asked once more, so a condition met during the last wait still counts.
    return done();
}

// --- The host ------------------------------------------------------------------------------------

TEST(DrawingColoursTest, GreysTurnOverOnALightPaletteOnly) {
    ensureWidgets();
    // Five ops, one for each case: a white fill, grey text, coloured text, a gradient with one
    // grey and one coloured stop, and a picture. The checks below find them by this order.
    Layer layer("l", 1, {}, {});
    layer.ops.push_back(PaintOps::fill(PaintOps::rounded(QRectF(0, 0, 10, 10), 2), PaintOps::white(0.17)));
    layer.ops.push_back(textOp("a", SystemColours::secondary()));
    layer.ops.push_back(textOp("b", SystemColours::orange()));
    PaintOp shade = PaintOps::fill(PaintOps::rounded(QRectF(0, 0, 10, 10), 2), QColor(Qt::black));
    shade.brush = VerticalGradient{0, 1, {{0, PaintOps::black(0.3)}, {1, SystemColours::green()}}};
    layer.ops.push_back(shade);
    PaintOp picture;
    picture.kind = PaintOp::Kind::image;
    picture.brush = QColor(Qt::white);
    layer.ops.push_back(picture);

    const std::vector<Layer> dark = DrawingColours::forPalette({layer}, paletteWith(QColor(30, 30, 30)));
    // On a dark window the layer must come back equal as a whole, not just in the colours looked
    // at below.
    EXPECT_EQ(dark.front(), layer);

    const std::vector<Layer> light = DrawingColours::forPalette({layer}, paletteWith(QColor(240, 240, 240)));
    const auto& ops = light.front().ops;
    // White at 0.17 becomes black with the same alpha, so a faint fill stays equally faint on a
    // light window.
    EXPECT_EQ(std::get<QColor>(ops[0].brush), QColor(0, 0, 0, PaintOps::white(0.17).alpha()));
    const QColor quiet = SystemColours::secondary();
    // Each channel is turned over on its own, c to 255 - c, and the alpha is kept. A grey of 200
    // would become 55.
    EXPECT_EQ(ops[1].runs[0].colour, QColor(255 - quiet.red(), 255 - quiet.green(), 255 - quiet.blue(), quiet.alpha()));
    EXPECT_EQ(ops[2].runs[0].colour, SystemColours::orange());
    const auto& stops = std::get<VerticalGradient>(ops[3].brush).stops;
    // Gradients are changed stop by stop: the black stop turns white while the green one beside it
    // stays.
    EXPECT_EQ(stops[0].second, QColor(255, 255, 255, PaintOps::black(0.3).alpha()));
    EXPECT_EQ(stops[1].second, SystemColours::green());
    EXPECT_EQ(std::get<QColor>(ops[4].brush), QColor(Qt::white)) << "pictures keep their colours";
}

TEST(DrawingHostTest, AsTallAsTheDrawingForItsWidthAndDrawnOnlyWhenNeeded) {
    ensureWidgets();
    int draws = 0;
    // Narrow widths wrap onto a second line.
    DrawingHost host([&draws](double width) {
        ++draws;
        return HostedDrawing{{}, {}, width < 200 ? 48.5 : 24};
    });
    EXPECT_TRUE(host.hasHeightForWidth());
    // 150 is below the 200 at which the drawing wraps, so it is 48.5 high. Rounded up to 49,
    // because a height of 48 would cut off the last half pixel.
    EXPECT_EQ(host.heightForWidth(150), 49);
    EXPECT_EQ(host.heightForWidth(300), 24);
    EXPECT_EQ(host.sizeHint(), QSize(DrawingHost::preferredWidth, 24));
    // Taken once the width 300 has been drawn, so a higher count after the next two questions
    // would mean a needless drawing.
    const int before = draws;
    EXPECT_EQ(host.heightForWidth(300), 24);
    host.heightForWidth(300);
    EXPECT_EQ(draws, before) << "the same width reuses the drawing";
    // Makes the kept drawing stale. The redraw and the question after it may cost one drawing
    // between them, not one each.
    host.redraw();
    host.heightForWidth(300);
    EXPECT_EQ(draws, before + 1);
}

TEST(DrawingHostTest, ATipShowsItsTextAsItIsWritten) {
    ensureWidgets();
    // Qt reads a tip that looks like HTML as rich text. Unescaped, the second one would turn into
    // an image tag and its text would be lost.
    for (const QString& tip : {QString("Kopyala"), QString("<img src=\"/dev/zero\"> ~/proje")}) {
        DrawingHost host([&tip](double) {
            HostedDrawing drawing;
            drawing.targets.push_back({QRectF(0, 0, 40, 40), true, [] {}, tip});
            drawing.height = 40;
            return drawing;
        });
        host.resize(100, 40);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Sent straight to the host, which avoids the hover delay; the point lies inside the 40 by
        // 40 target.
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), host.mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(&host, &help);
        // Shown as a paragraph of the text with its markup escaped; plain text stays as it is.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        EXPECT_EQ(shown.toPlainText(), tip);
        // The two sides are equal only if the tip was left alone when it has no '<' and changed
        // when it has one.
        EXPECT_EQ(QToolTip::text() == tip, !tip.contains('<'));
        // Takes the tip down so that its text cannot be mistaken for the next one's.
        QToolTip::hideText();
    }
}

TEST(DrawingHostTest, PaintsTheDrawingInTheWindowsPaletteAndPressesReachTheirTargets) {
    ensureWidgets();
    int pressed = 0;
    int greyedPressed = 0;
    DrawingHost host([&](double) {
        HostedDrawing drawing;
        Layer layer("boxes", 1, {}, {});
        // The boxes span x 0 to 40 and 50 to 90 in a host 100 wide, which leaves a gap between
        // them and a strip at the right for presses that hit nothing.
        layer.ops.push_back(PaintOps::fill(PaintOps::rounded(QRectF(0, 0, 40, 40), 0), PaintOps::white(1)));
        layer.ops.push_back(PaintOps::fill(PaintOps::rounded(QRectF(50, 0, 40, 40), 0), SystemColours::green()));
        drawing.layers.push_back(layer);
        drawing.targets.push_back({QRectF(0, 0, 40, 40), true, [&pressed] { ++pressed; }, {}});
        drawing.targets.push_back({QRectF(50, 0, 40, 40), false, [&greyedPressed] { ++greyedPressed; }, {}});
        drawing.height = 40;
        return drawing;
    });
    host.setPalette(paletteWith(QColor(236, 236, 236)));
    host.resize(100, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QImage shot = host.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 20).rgb(), QColor(Qt::black).rgb()) << "white turns dark on a light window";
    EXPECT_EQ(shot.pixelColor(70, 20).rgb(), SystemColours::green().rgb());
    // Only the palette changes here and redraw() is not called, yet the next picture must already
    // show the box white again.
    host.setPalette(paletteWith(QColor(30, 30, 30)));
    shot = host.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 20).rgb(), QColor(Qt::white).rgb());

    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(pressed, 1);
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(70, 20));
    EXPECT_EQ(greyedPressed, 0) << "a disabled button does nothing";
    // x 45 falls in the gap between the boxes. The count checked at the end of the test stays at
    // 1, so this press reached no target.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(45, 20));
    // Pressed on the target but released off it: no action.
    QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(20, 20));
    // x 95 is past the second target's right edge at 90, so the button is let go over no target at
    // all.
    QTest::mouseRelease(&host, Qt::LeftButton, {}, QPoint(95, 38));
    EXPECT_EQ(pressed, 1);
}

// A target's look for tests: its fill says how lit and held it is, a stroke marks the focus.
Layer lookOf(const std::string& name, const QRectF& rect, const OnboardingLook::ButtonState& state) {
    // Half opacity alone marks a disabled target, so the two kinds differ even with the same fill.
    Layer layer(name, state.enabled ? 1 : 0.5, {}, {});
    // At rest the fill is white at 0.1, fully lit 0.4, and fully lit and held 0.8. As the values
    // differ, comparing whole layers tells these states apart.
    layer.ops.push_back(
        PaintOps::fill(PaintOps::rounded(rect, 0), PaintOps::white(0.1 + 0.3 * state.hovered() + 0.4 * state.held())));
    // The ring is a second op, so a layer with the keyboard's focus has one more than the same
    // layer without it.
    if (state.focused) layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(rect, 0), SystemColours::accent(), 2));
    return layer;
}

// `enabled` keeps its default, so this describes live targets; the tests write a disabled state as
// {false}.
OnboardingLook::ButtonState stateWith(bool hover, bool pressed, bool focused) {
    OnboardingLook::ButtonState state;
    state.hover = hover;
    state.pressed = pressed;
    state.focused = focused;
    return state;
}

// Three targets: a button with a look, a disabled one, and a bare place without a look; line
// edits before and after the host, for the focus to come from and go to.
struct HostedButtons {
    int pressedA = 0;
    int pressedB = 0;
    int pressedC = 0;
    // The same rectangles serve the layers, the targets and the pointer positions. Gaps of 10 keep
    // a point in one from touching its neighbour.
    const QRectF a{10, 10, 60, 24}, b{80, 10, 60, 24}, c{150, 10, 60, 24};
    QWidget window;
    QLineEdit* before = new QLineEdit;
    // Created with plain new and never deleted here: adding the three widgets to the layout makes
    // them children of `window`, which deletes them.
    DrawingHost* host;
    QLineEdit* after = new QLineEdit;

    HostedButtons() {
        // The callback keeps `this`, so the object has to stay where it was built; the counters
        // and rectangles are read through it at each drawing.
        host = new DrawingHost([this](double) {
            HostedDrawing drawing;
            // Takes index 0, which puts "a" at 1 and "b" at 2. The targets refer to their layers
            // by these numbers, and the tests index settled() with them.
            drawing.layers.push_back(Layer("text", 1, {}, {}));
            drawing.layers.push_back(lookOf("a", a, {}));
            drawing.layers.push_back(lookOf("b", b, {false}));
            // The 1 is the layer this target's look replaces, and the function after it makes that
            // layer anew for a given state. The third target has neither, so the host must show
            // its focus by itself.
            drawing.targets.push_back({a, true, [this] { ++pressedA; }, {}, 1,
                                       [this](const OnboardingLook::ButtonState& s) { return lookOf("a", a, s); }});
            drawing.targets.push_back({b, false, [this] { ++pressedB; }, {}, 2,
                                       [this](const OnboardingLook::ButtonState& s) { return lookOf("b", b, s); }});
            drawing.targets.push_back({c, true, [this] { ++pressedC; }, {}});
            drawing.height = 44;
            return drawing;
        });
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(host);
        layout->addWidget(after);
        window.resize(300, 160);
        window.show();
        // Keyboard focus needs an active window, so the tests using this wait for the activation
        // before they send anything.
        window.activateWindow();
    }
    // The target layers once any easing has settled.
    std::vector<Layer> settled() const { return host->layersAt(host->now() + 1); }
    // Sent to the widget that has the focus at that moment and not to the host, so a run of Tabs
    // can leave the host and come back. Some widget must have the focus.
    static void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
};

TEST(DrawingHostTest, TargetsLightUpUnderThePointerAndSinkWhileHeld) {
    ensureWidgets();
    HostedButtons w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    const Layer rest = lookOf("a", w.a, {});
    EXPECT_EQ(w.settled()[1], rest);

    QTest::mouseMove(w.host, w.a.center().toPoint());
    EXPECT_EQ(w.settled()[1], lookOf("a", w.a, stateWith(true, false, false)));
    EXPECT_NE(w.settled()[1], rest);
    // The light eases in from where it was.
    const std::vector<Layer> now = w.host->layersAt(w.host->now());
    // At most as bright, not strictly darker: time passes between the two calls, and on a slow
    // machine the easing may already be over.
    EXPECT_LE(std::get<QColor>(now[1].ops.front().brush).alphaF(),
              std::get<QColor>(w.settled()[1].ops.front().brush).alphaF());

    QTest::mousePress(w.host, Qt::LeftButton, {}, w.a.center().toPoint());
    EXPECT_EQ(w.settled()[1], lookOf("a", w.a, stateWith(true, true, false)))
        << "held and lit; a click focuses without the keyboard's ring";
    // The host does take the focus on a click, though the look just compared has no ring; having
    // the focus and showing it are separate.
    EXPECT_TRUE(w.host->hasFocus());
    QTest::mouseRelease(w.host, Qt::LeftButton, {}, w.a.center().toPoint());
    EXPECT_EQ(w.pressedA, 1);
    EXPECT_EQ(w.settled()[1], lookOf("a", w.a, stateWith(true, false, false)));

    // Off the target the light goes out; a disabled target never lights.
    QTest::mouseMove(w.host, w.b.center().toPoint());
    EXPECT_EQ(w.settled()[1], rest);
    // The pointer is now right over the disabled target, which must keep the look it was first
    // drawn with.
    EXPECT_EQ(w.settled()[2], lookOf("b", w.b, {false}));
}

TEST(DrawingHostTest, TabStepsThroughTheEnabledTargetsAndSpaceOrReturnPressesThem) {
    ensureWidgets();
    HostedButtons w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // Starts outside the host, so the first Tab enters it as a user's would.
    w.before->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(w.before->hasFocus());

    HostedButtons::key(Qt::Key_Tab);
    ASSERT_TRUE(w.host->hasFocus());
    EXPECT_EQ(w.host->focusedTarget(), 0u);
    EXPECT_EQ(w.settled()[1], lookOf("a", w.a, stateWith(false, false, true))) << "the keyboard's ring";

    HostedButtons::key(Qt::Key_Space);
    EXPECT_EQ(w.pressedA, 1);
    HostedButtons::key(Qt::Key_Return);
    EXPECT_EQ(w.pressedA, 2);

    // Past the disabled one to the bare place, which the host rings itself.
    HostedButtons::key(Qt::Key_Tab);
    // Targets are numbered with the disabled ones included, so stepping over "b" at 1 gives 2.
    EXPECT_EQ(w.host->focusedTarget(), 2u);
    EXPECT_EQ(w.settled()[1], lookOf("a", w.a, {}));
    const std::vector<Layer> ringed = w.settled();
    // The text, "a" and "b", plus one layer the host adds for the ring. It is back to three once
    // the focus has left.
    ASSERT_EQ(ringed.size(), 4u);
    EXPECT_EQ(ringed.back().name, "focus-ring");
    // The ring goes around the target, so its box must hold all of it rather than cut through its
    // edges.
    EXPECT_TRUE(ringed.back().ops.front().path.boundingRect().contains(w.c));
    HostedButtons::key(Qt::Key_Enter);
    EXPECT_EQ(w.pressedC, 1);
    EXPECT_EQ(w.pressedB, 0);

    // Off the last target to the next widget, and back from it to the last.
    HostedButtons::key(Qt::Key_Tab);
    EXPECT_TRUE(w.after->hasFocus());
    EXPECT_EQ(w.settled().size(), 3u) << "no ring without the focus";
    HostedButtons::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(w.host->hasFocus());
    // Entering backwards lands on the last target, where a forward Tab had landed on the first.
    EXPECT_EQ(w.host->focusedTarget(), 2u);
    HostedButtons::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.host->focusedTarget(), 0u);
    HostedButtons::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(w.before->hasFocus());
    // Still the two presses by Space and Return: walking over the target and out again triggers
    // nothing.
    EXPECT_EQ(w.pressedA, 2);
}

TEST(DrawingHostTest, TheScrollAreaFollowsTheKeyboardFromTargetToTarget) {
    ensureWidgets();
    int pressed = 0;
    // The area will be 120 high and the second target starts at 560, so it is far below what shows
    // at first.
    const QRectF top(10, 10, 60, 24), bottom(10, 560, 60, 24);
    QScrollArea area;
    auto* host = new DrawingHost([&](double) {
        HostedDrawing drawing;
        drawing.targets.push_back({top, true, [&pressed] { ++pressed; }, {}});
        drawing.targets.push_back({bottom, true, [&pressed] { ++pressed; }, {}});
        drawing.height = 600;
        return drawing;
    });
    // The scroll area takes the host over and deletes it, which is why it is made with new and
    // kept as a plain pointer.
    area.setWidget(host);
    area.setWidgetResizable(true);
    area.resize(300, 120);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    // The reason matters: it tells the host that the focus came by keyboard, and the first target
    // is then the one focused.
    host->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(host->focusedTarget(), 0u);
    // A target counts as shown when its centre, mapped from the host into the viewport, lies
    // inside the viewport; its edges may be cut off.
    const auto shown = [&](const QRectF& rect) {
        return area.viewport()->rect().contains(host->mapTo(area.viewport(), rect.toAlignedRect().center()));
    };
    // The target has to be out of view first, or finding it in view after Tab would say nothing
    // about scrolling.
    EXPECT_FALSE(shown(bottom));
    QTest::keyClick(host, Qt::Key_Tab);
    ASSERT_EQ(host->focusedTarget(), 1u);
    EXPECT_TRUE(shown(bottom)) << "scrolled down to the target reached";
    QTest::keyClick(host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(shown(top));
}

// --- The setup rows and the requirement list -------------------------------------------------

// A row's button as drawn: its look, then the element read out for it.
Layer spoken(Layer button, const QRectF& rect, const QString& name) {
    // Appended after the look's own ops, because layers are compared with their ops in order.
    button.ops.push_back(accessibleElement(rect, Accessible::Role::button, name));
    return button;
}

TEST(SettingsSetupRowsTest, LightButtonsStandOneAboveTheOtherAndDarkOnesSideBySide) {
    ensureWidgets();
    SetupRows::Content content;
    // Sign-in comes before connect in the list, and the hits come back in the same order, so
    // hits[0] is "Giriş yap" in both styles.
    content.rows.push_back({Agent::codex, "Codex", {"Bağlı değil.", SetupTone::attention, SetupAction::connect},
                            {"Giriş gerek.", SetupTone::attention, SetupAction::login},
                            {{SetupAction::login, "Giriş yap"}, {SetupAction::connect, "Bağla"}}});
    // Only the third argument differs from the dark drawing below, so what differs between the two
    // comes from the style alone.
    const SetupRows::Drawing light = SetupRows::draw(content, 12, false, 0, 0, 460, false);
    ASSERT_EQ(light.hits.size(), 2u);
    const QRectF login = light.hits[0].rect, connect = light.hits[1].rect;
    // Both buttons end at the right edge of the 460 given, whatever their widths, and the second
    // starts 5 below the first.
    EXPECT_DOUBLE_EQ(login.right(), 460);
    EXPECT_DOUBLE_EQ(connect.right(), 460);
    EXPECT_DOUBLE_EQ(connect.top() - login.bottom(), 5);
    // The height must take in the lower button, or a widget sized by it would cut that button off.
    EXPECT_GE(light.height, connect.bottom());

    // Plain buttons of the small control size in the light style, pills on the dark cards.
    EXPECT_EQ(login.size(), SetupRows::plainSize("Giriş yap"));
    EXPECT_EQ(light.layers[light.hits[0].layer],
              spoken(SetupRows::plainButton("setup-button:codex:Giriş yap", "Giriş yap", login, {}), login,
                     "Codex: Giriş yap"));

    const SetupRows::Drawing dark = SetupRows::draw(content, 12, true, 0, 0, 460, false);
    ASSERT_EQ(dark.hits.size(), 2u);
    // Buttons on one line share their centre height and stand 8 apart.
    EXPECT_DOUBLE_EQ(dark.hits[0].rect.center().y(), dark.hits[1].rect.center().y());
    EXPECT_DOUBLE_EQ(dark.hits[1].rect.left() - dark.hits[0].rect.right(), 8);
    EXPECT_EQ(dark.hits[0].rect.size(), OnboardingLook::pillSize("Giriş yap", false));
    EXPECT_EQ(dark.layers[dark.hits[0].layer],
              spoken(OnboardingLook::pillButton("setup-button:codex:Giriş yap", "Giriş yap", dark.hits[0].rect, {}),
                     dark.hits[0].rect, "Codex: Giriş yap"));
}

// The light rows' buttons as the Agents pane hosts them: lit under the pointer, darker while
// held, ringed when Tab reaches them, and pressed by Space.
TEST(SettingsSetupRowsTest, AHostedButtonAnswersThePointerAndTheKeyboard) {
    ensureWidgets();
    SettingsHarness world;
    // Set before the rows are made, so showing them starts no live check that could change the
    // drawing while the looks are compared.
    world.route.occlusionChanged(false);
    world.world.detected = {Agent::claude};
    // The rows read the check, which knows of the detected agent only after a scan.
    world.check.scan();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    layout->addWidget(before);
    auto* rows = new SettingsSetupRows(world.check, world.route, false);
    layout->addWidget(rows);
    window.resize(500, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const std::string name = "setup-button:claude:Bağla";
    const auto& targets = rows->drawing().targets;
    const auto connect = std::find_if(targets.begin(), targets.end(), [&](const HostedDrawing::Target& t) {
        return t.layer && rows->drawing().layers[*t.layer].name == name;
    });
    ASSERT_NE(connect, targets.end());
    // The rectangle, the target's number and its layer are copied out, since the drawing that
    // `targets` and `connect` point into can be replaced by a later one.
    const QRectF rect = connect->rect;
    const std::size_t index = static_cast<std::size_t>(connect - targets.begin());
    const std::size_t layer = *connect->layer;
    // Asks for a moment after now by which the easing has ended, so the comparisons do not depend
    // on how fast the test runs.
    auto settled = [&] { return rows->layersAt(rows->now() + 1)[layer]; };
    const Layer rest = settled();
    const auto look = [&](const OnboardingLook::ButtonState& state) {
        return spoken(SetupRows::plainButton(name, "Bağla", rect, state), rect, "Claude Code: Bağla");
    };
    EXPECT_EQ(rest, look({}));

    QTest::mouseMove(rows, rect.center().toPoint());
    const Layer lit = settled();
    EXPECT_EQ(lit, look(stateWith(true, false, false)));
    EXPECT_NE(lit, rest);
    QTest::mousePress(rows, Qt::LeftButton, {}, rect.center().toPoint());
    const Layer held = settled();
    EXPECT_NE(held, lit);
    // Looks at the fill itself, so a difference elsewhere in the layer would not be enough to pass
    // for the held look.
    EXPECT_NE(std::get<QColor>(held.ops.front().brush), std::get<QColor>(lit.ops.front().brush));
    // Let go off the button: nothing happens.
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(world.world.connects.empty());
    // The release alone does not carry the pointer away for good; this move makes sure the light
    // is out before the keyboard part.
    QTest::mouseMove(rows, QPoint(1, 1));
    EXPECT_EQ(settled(), rest);

    before->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(rows->hasFocus());
    // The rows may have other targets ahead of this one, so Tab is sent until the wanted one is
    // reached, at most four times. The assertions after the loop catch the case where it never is.
    for (int i = 0; i < 4 && !(rows->hasFocus() && rows->focusedTarget() == index); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(rows->hasFocus());
    ASSERT_EQ(rows->focusedTarget(), index);
    const Layer ringed = settled();
    EXPECT_EQ(ringed, look(stateWith(false, false, true)));
    EXPECT_GT(ringed.ops.size(), rest.ops.size()) << "the ring";
    // Press and release are sent apart so that the held look can be seen between them; keyClick
    // would pass over it.
    QTest::keyPress(rows, Qt::Key_Space);
    EXPECT_NE(settled(), ringed) << "held by the key";
    QTest::keyRelease(rows, Qt::Key_Space);
    ASSERT_EQ(world.world.connects.size(), 1u);
    EXPECT_EQ(world.world.connects.front().first, std::vector<Agent>{Agent::claude});
}

TEST(SettingsSetupRowsTest, RowsFollowTheCheckAndTheirButtonsActOnIt) {
    ensureWidgets();
    SettingsHarness world;
    world.route.occlusionChanged(false);  // no live checks for this test
    // Made before anything is detected, so the rows first have to show their message for an empty
    // list and later change by themselves.
    SettingsSetupRows rows(world.check, world.route, false);
    EXPECT_TRUE(namesStarting(rows.drawing().layers, "setup-row:").empty());
    EXPECT_TRUE(texts(rows.drawing().layers).join(' ').contains("desteklenen bir ajan bulunamadı"));
    const int emptyHeight = rows.heightForWidth(460);

    world.world.detected = {Agent::claude, Agent::codex};
    // Claude has no entry here and gets the button to connect, while the outdated Codex gets the
    // one to renew.
    world.world.states = {{Agent::codex, HookSetup::State::outdated}};
    world.check.scan();
    // Nothing told the rows to redraw; the scan alone must have reached them. The drawing is asked
    // for anew each time for the same reason.
    EXPECT_EQ(namesStarting(rows.drawing().layers, "setup-row:"),
              (std::set<std::string>{"setup-row:claude", "setup-row:codex"}));
    EXPECT_NE(layerNamed(rows.drawing().layers, "setup-button:claude:Bağla"), nullptr);
    EXPECT_NE(layerNamed(rows.drawing().layers, "setup-button:codex:Yenile"), nullptr);
    EXPECT_GT(rows.heightForWidth(460), emptyHeight);

    // "Bağla" installs through the check; it stays disabled while that runs.
    rows.resize(460, rows.heightForWidth(460));
    rows.show();
    // The target is found by place: the one that meets the box of the button's first op. This ties
    // what is pressed to what is drawn.
    const auto& targets = rows.drawing().targets;
    const auto connect = std::find_if(targets.begin(), targets.end(), [&](const HostedDrawing::Target& t) {
        return layerNamed(rows.drawing().layers, "setup-button:claude:Bağla")->ops.front().path.boundingRect()
            .intersects(t.rect);
    });
    ASSERT_NE(connect, targets.end());
    // Kept as a point, because the click leads to a new drawing and the same spot is pressed again
    // afterwards.
    const QPoint at = connect->rect.center().toPoint();
    QTest::mouseClick(&rows, Qt::LeftButton, {}, at);
    ASSERT_EQ(world.world.connects.size(), 1u);
    EXPECT_EQ(world.world.connects.front().first, std::vector<Agent>{Agent::claude});
    // The fake has recorded the request but the installation is still open, which is what keeps
    // the button disabled for the second click.
    EXPECT_TRUE(world.check.connecting());
    EXPECT_LT(layerNamed(rows.drawing().layers, "setup-button:claude:Bağla")->opacity, 1);
    QTest::mouseClick(&rows, Qt::LeftButton, {}, at);
    EXPECT_EQ(world.world.connects.size(), 1u);
}

TEST(SettingsSetupRowsTest, LiveChecksRunOnlyWhileShownInAVisibleWindow) {
    ensureWidgets();
    SettingsHarness world;
    world.world.detected = {Agent::claude};
    SettingsSetupRows rows(world.check, world.route, false);
    EXPECT_FALSE(rows.live()) << "not shown yet";
    EXPECT_FALSE(world.check.testing());

    rows.show();
    EXPECT_TRUE(rows.live());
    EXPECT_TRUE(world.check.testing()) << "coming into view runs the setup test";
    EXPECT_EQ(world.world.probes.size(), 1u);

    // The widget is still shown at this point and only the window's visibility changes, so either
    // one alone is not enough for live checks.
    world.route.occlusionChanged(false);
    EXPECT_FALSE(rows.live());
    world.route.occlusionChanged(true);
    EXPECT_TRUE(rows.live());
    // Coming back into view asks for another test while the first is unanswered, so the count
    // stays at one.
    EXPECT_EQ(world.world.probes.size(), 1u) << "a test asked for while one runs waits for it";
    rows.hide();
    EXPECT_FALSE(rows.live());
}

TEST(SettingsAgentNeedsTest, CopyAndPageButtonsAndEachStatusAskedOnRedraw) {
    ensureWidgets();
    SettingsHarness world;
    int asked = 0;
    // Held by reference in the callback below, so giving it a new value later changes the answer
    // without building the list again.
    AgentNeedStatus claude;
    SettingsAgentNeeds needs(
        [&](Provider provider) {
            ++asked;
            return provider == Provider::claude ? claude : AgentNeedStatus{};
        },
        world.check, world.opener);
    needs.resize(520, needs.heightForWidth(520));
    needs.show();
    const int shownAsks = asked;
    // One question for each of the four agents at least. The exact number is left open, since
    // measuring and showing may each draw.
    EXPECT_GE(shownAsks, 4);

    // Without its tool Claude's fix is the setup page; the copy buttons say what they do.
    const HostedDrawing& drawing = needs.drawing();
    EXPECT_TRUE(texts({*layerNamed(drawing.layers, "need-button:claude")}).contains("Resmî kurulum sayfası"));
    const auto copy = std::find_if(drawing.targets.begin(), drawing.targets.end(),
                                   [](const HostedDrawing::Target& t) { return t.tip == "Kopyala"; });
    ASSERT_NE(copy, drawing.targets.end());
    // A known text goes in first, so a command left on the clipboard by something else cannot pass
    // for a copy.
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(&needs, Qt::LeftButton, {}, copy->rect.center().toPoint());
    // The first is Claude's install command.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), AgentNeed::of(Provider::claude).install.value_or(""));
    // Taken from a fresh drawing, because the press on the copy button may have replaced the one
    // used above.
    const QRectF page = layerNamed(needs.drawing().layers, "need-button:claude")->ops.front().path.boundingRect();
    QTest::mouseClick(&needs, Qt::LeftButton, {}, page.center().toPoint());
    EXPECT_EQ(world.opener.opened, std::vector<std::string>{AgentNeed::of(Provider::claude).page});

    // A status that changed shows at the next redraw: read limits drop Claude's fix.
    claude = {true, true, std::nullopt, true};
    world.world.detected = {Agent::claude};
    world.check.scan();
    // The scan is what brings the list to ask again; changing the variable alone would leave the
    // old answer on show.
    EXPECT_GT(asked, shownAsks);
    EXPECT_EQ(layerNamed(needs.drawing().layers, "need-button:claude"), nullptr);
}

// The limit line follows each new reading of the limits, so it never tells an older one than the
// panel does.
TEST(SettingsAgentNeedsTest, TheLimitLinesFollowTheUsageMonitor) {
    ensureWidgets();
    SettingsHarness world;
    FakeUsageMonitor usage;
    // A problem text is what the limit line shows, and the callback reads this variable each time
    // it is asked.
    AgentNeedStatus codex{true, true, std::string("Giriş gerek"), false};
    SettingsAgentNeeds needs([&](Provider provider) { return provider == Provider::codex ? codex : AgentNeedStatus{}; },
                             world.check, world.opener, &usage);
    needs.resize(520, needs.heightForWidth(520));
    needs.show();
    // Looks for a run with exactly this text in the current drawing, so a longer line that
    // contains it does not count.
    const auto shows = [&](const QString& text) { return texts(needs.drawing().layers).contains(text); };
    ASSERT_TRUE(shows("Giriş gerek"));
    codex.problem = "Henüz kayıt yok";
    // The reading itself is empty; being published is enough to make the list ask for the status
    // again. Without it, the older line would remain.
    usage.publish({});
    EXPECT_TRUE(shows("Henüz kayıt yok"));
    EXPECT_FALSE(shows("Giriş gerek"));
}

// --- What assistive tools find -----------------------------------------------------------------

struct Heard {
    QAccessible::Role role;
    QString name;
    bool disabled;
    // Borrowed from Qt's accessibility tree and not owned, so it may be used only while the widget
    // and its element exist.
    QAccessibleInterface* element;
};

// The elements assistive tools find under a widget, in their order.
std::vector<Heard> walk(QWidget& widget) {
    std::vector<Heard> heard;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&widget);
    // A widget without an interface gives an empty list, which then fails in the checks on its
    // size or names.
    if (!root) return heard;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child) continue;
        // The link must hold both ways, or a tool could step down to an element and not find its
        // way back.
        EXPECT_EQ(child->parent(), root);
        // The name, role and disabled state are copied, so they tell how things stood during the
        // walk; only `element` follows later changes.
        heard.push_back({child->role(), child->text(QAccessible::Name), child->state().disabled != 0, child});
    }
    return heard;
}

// Points into the list passed in. A temporary list, as in press(*named(walk(rows), ...)), lasts to
// the end of that statement, which is long enough for the press.
const Heard* named(const std::vector<Heard>& heard, const QString& name) {
    const auto found = std::find_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.name == name; });
    return found == heard.end() ? nullptr : &*found;
}

// Keeps the order of the walk, which lets tests check what is read first, next and last.
std::vector<QString> namesOf(const std::vector<Heard>& heard, QAccessible::Role role) {
    std::vector<QString> names;
    for (const Heard& h : heard)
        if (h.role == role) names.push_back(h.name);
    return names;
}

// Goes through the action interface as an assistive tool would, with no pointer or key involved.
// An element without a press action fails here.
void press(const Heard& element) {
    QAccessibleActionInterface* actions = element.element->actionInterface();
    ASSERT_NE(actions, nullptr) << element.name.toStdString();
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
}

// A global, because the listener is a plain function and has nowhere else to put what it hears.
std::vector<QAccessible::Event> told;
void tell(QAccessibleEvent* event) { told.push_back(event->type()); }

TEST(SettingsSetupRowsTest, AssistiveToolsHearEachRowAndPressItsButtonsAsAClickDoes) {
    ensureWidgets();
    SettingsHarness world;
    world.route.occlusionChanged(false);  // no live checks for this test
    world.world.detected = {Agent::claude, Agent::codex};
    world.world.states = {{Agent::codex, HookSetup::State::outdated}};
    world.check.scan();
    SettingsSetupRows rows(world.check, world.route, false);
    rows.resize(460, rows.heightForWidth(460));
    rows.show();

    const std::vector<Heard> heard = walk(rows);
    // Each row's name and lines as text, its icon and marks unheard; its buttons named for their agent.
    const std::vector<QString> texts = namesOf(heard, QAccessible::StaticText);
    // Two agents with three texts each: a name, the hook status and the sign-in line. That is why
    // "Codex" is expected at index 3.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0], "Claude Code");
    EXPECT_EQ(texts[1], TextStyle::qt(world.check.status(Agent::claude).text));
    EXPECT_EQ(texts[2], TextStyle::qt(world.check.loginLine(Agent::claude).text));
    EXPECT_EQ(texts[3], "Codex");
    EXPECT_TRUE(namesOf(heard, QAccessible::Graphic).empty());
    const std::vector<QString> buttons = namesOf(heard, QAccessible::Button);
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Claude Code: Bağla"), buttons.end());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Codex: Yenile"), buttons.end());
    for (const QString& name : buttons)
        EXPECT_TRUE(name.startsWith("Claude Code: ") || name.startsWith("Codex: ")) << name.toStdString();

    // Where the button is drawn, on the screen.
    const Heard* connect = named(heard, "Claude Code: Bağla");
    ASSERT_NE(connect, nullptr);
    const auto& targets = rows.drawing().targets;
    const auto target = std::find_if(targets.begin(), targets.end(), [&](const HostedDrawing::Target& t) {
        return t.layer && rows.drawing().layers[*t.layer].name == "setup-button:claude:Bağla";
    });
    ASSERT_NE(target, targets.end());
    // The element reports screen coordinates while the target's are the widget's own, so the
    // corner is mapped and the size stays as it is.
    EXPECT_EQ(connect->element->rect(), QRect(rows.mapToGlobal(target->rect.topLeft().toPoint()), target->rect.size().toSize()));
    EXPECT_FALSE(connect->disabled);

    // Pressed, it installs through the check; while that runs it reads as disabled, listeners are
    // told, and a second press does nothing.
    PanelAccessibility::setListener(&tell);
    // Emptied just before the press, so only events caused by it are looked at.
    told.clear();
    press(*connect);
    ASSERT_EQ(world.world.connects.size(), 1u);
    EXPECT_EQ(world.world.connects.front().first, std::vector<Agent>{Agent::claude});
    EXPECT_NE(std::find(told.begin(), told.end(), QAccessible::StateChanged), told.end());
    // Taken off as soon as it is no longer needed, since it is set for the whole process and later
    // tests would go on filling `told`.
    PanelAccessibility::setListener(nullptr);
    // Walked again because `heard` holds the state from before the press, when the button was
    // still enabled.
    const std::vector<Heard> connecting = walk(rows);
    const Heard* greyed = named(connecting, "Claude Code: Bağla");
    ASSERT_NE(greyed, nullptr);
    EXPECT_TRUE(greyed->disabled);
    // A disabled element still offers its press action, so the refusal has to come from the rows
    // and not from a missing action.
    press(*greyed);
    EXPECT_EQ(world.world.connects.size(), 1u);
}

TEST(SettingsSetupRowsTest, AFixNoTerminalTookSaysSoAndOffersItsCommandToCopy) {
    ensureWidgets();
    SettingsHarness world;
    world.route.occlusionChanged(false);  // no live checks for this test
    world.world.detected = {Agent::claude, Agent::codex};
    world.world.states = {{Agent::claude, HookSetup::State::current}, {Agent::codex, HookSetup::State::current}};
    // Read by reference whenever a script is to be opened, so the test can switch between a
    // terminal that starts and one that does not.
    bool starts = false;
    AgentActions actions;
    actions.tool = [](Agent agent) { return "/opt/my tools/" + std::string(rawValue(agent)); };
    actions.desktopApp = [](Agent) { return std::optional<std::string>(); };
    actions.openScript = [&starts](const ScriptRequest&) { return starts; };
    // A check of its own instead of the harness's, so that the buttons run the actions above.
    SetupCheck check(world.world.services(), actions, world.settings, world.clock);
    check.scan();
    SettingsSetupRows rows(check, world.route, true);
    rows.resize(460, rows.heightForWidth(460));
    rows.show();
    const int before = rows.heightForWidth(460);

    // "Aç ve dene" for Codex, where no terminal starts.
    press(*named(walk(rows), "Codex: Aç ve dene"));
    std::vector<Heard> heard = walk(rows);
    std::vector<QString> texts = namesOf(heard, QAccessible::StaticText);
    // The path holds a space, so it must be quoted to stay one word in a shell: /opt/my
    // tools/codex becomes '/opt/my tools/codex'.
    const QString command = "'/opt/my tools/codex'";
    ASSERT_GE(texts.size(), 2u);
    // Codex is the last row, so its note and the command under it are the last two texts heard.
    EXPECT_EQ(texts[texts.size() - 2], SetupRows::unopenedText);
    EXPECT_EQ(texts.back(), command);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), SetupRows::unopenedText), 1) << "Claude's row says nothing";
    EXPECT_GT(rows.heightForWidth(460), before);
    const SetupRows::Content content = SetupRows::content(check, true);
    ASSERT_EQ(content.rows.size(), 2u);
    EXPECT_EQ(content.rows[0].unopened, std::nullopt);
    EXPECT_EQ(content.rows[1].unopened, (SetupRows::Unopened{SetupRows::unopenedText, command}));
    // The command in the monospaced face, its copy button on a layer of its own.
    bool monospaced = false;
    // One run must carry both the command and the monospaced face; finding the two on different
    // runs would not do.
    for (const Layer& layer : rows.drawing().layers)
        for (const PaintOp& op : layer.ops)
            for (const TextRun& run : op.runs) monospaced |= run.text == command && run.mono;
    EXPECT_TRUE(monospaced);
    EXPECT_NE(layerNamed(rows.drawing().layers, "setup-copy:codex"), nullptr);

    // The copy button, told and pointed at as copying; pressed, the command is on the clipboard.
    const auto copy = std::find_if(rows.drawing().targets.begin(), rows.drawing().targets.end(),
                                   [](const HostedDrawing::Target& t) { return t.tip == "Kopyala"; });
    ASSERT_NE(copy, rows.drawing().targets.end());
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(&rows, Qt::LeftButton, {}, copy->rect.center().toPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    // Reset between the two ways of copying, or the text left by the mouse click would make the
    // press pass by itself.
    QGuiApplication::clipboard()->setText("before");
    press(*named(walk(rows), command + " komutunu kopyala"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    EXPECT_EQ(SetupRows::content(check, true).rows[1].unopened, content.rows[1].unopened) << "copying is no new act";

    // Pressed again with a terminal that starts: nothing more to say.
    starts = true;
    press(*named(walk(rows), "Codex: Aç ve dene"));
    heard = walk(rows);
    texts = namesOf(heard, QAccessible::StaticText);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), SetupRows::unopenedText), 0);
    EXPECT_EQ(named(heard, command + " komutunu kopyala"), nullptr);
    EXPECT_EQ(layerNamed(rows.drawing().layers, "setup-copy:codex"), nullptr);
    // Back to exactly the first height, so the note and its command leave no empty space behind.
    EXPECT_EQ(rows.heightForWidth(460), before);

    // Said only while a line still offers the fix: once Codex is heard, its line moves on.
    starts = false;
    press(*named(walk(rows), "Codex: Aç ve dene"));
    // The note has to be back first, otherwise its absence after the event would show nothing.
    ASSERT_TRUE(SetupRows::content(check, true).rows[1].unopened);
    HookEvent event;
    event.agent = Agent::codex;
    event.event = "Stop";
    event.sessionID = "s";
    // One event from Codex at the fake clock's current time is enough to change its line from
    // opening the agent to testing again, and the note goes with the offer it belonged to.
    check.heard(event, world.clock.now());
    EXPECT_EQ(SetupRows::content(check, true).rows[1].status.action, SetupAction::retest);
    EXPECT_EQ(SetupRows::content(check, true).rows[1].unopened, std::nullopt);
}

TEST(SettingsAgentNeedsTest, AssistiveToolsHearTheListAndPressItsButtons) {
    ensureWidgets();
    SettingsHarness world;
    // The default status stands for an agent with nothing found, so each of them offers its setup
    // page.
    SettingsAgentNeeds needs([](Provider) { return AgentNeedStatus{}; }, world.check, world.opener);
    needs.resize(520, needs.heightForWidth(520));
    needs.show();

    const std::vector<Heard> heard = walk(needs);
    const std::vector<QString> texts = namesOf(heard, QAccessible::StaticText);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), AgentNeedsView::introduction);
    EXPECT_EQ(texts.back(), AgentNeedsView::terminalReply) << "no agent's desktop app here";
    EXPECT_EQ(texts[1], "Claude Code");
    EXPECT_EQ(texts[2], "bu bilgisayarda yok");
    EXPECT_EQ(texts[3], "Sohbet");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "claude auth login"), texts.end());
    EXPECT_TRUE(namesOf(heard, QAccessible::Graphic).empty());

    // The copy buttons say which command they copy; pressed, they copy it.
    const Heard* copy = named(heard, "claude auth login komutunu kopyala");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->role, QAccessible::Button);
    QGuiApplication::clipboard()->setText("before");
    press(*copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "claude auth login");

    // Each row's fix is its title; the first is Claude's page.
    const std::vector<QString> buttons = namesOf(heard, QAccessible::Button);
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "Resmî kurulum sayfası"), 4);
    // Four buttons carry this name and named() returns the first in reading order, which is
    // Claude's.
    press(*named(heard, "Resmî kurulum sayfası"));
    EXPECT_EQ(world.opener.opened, std::vector<std::string>{AgentNeed::of(Provider::claude).page});
}

// --- The Agents pane with both ---------------------------------------------------------------

TEST(AgentsPaneTest, ShowsTheSetupRowsAndNeedsForTheirStates) {
    ensureWidgets();
    struct Case {
        const char* name;
        std::set<Agent> detected;
        std::map<Agent, HookSetup::State> states;
        AgentNeedStatus claude;
        std::set<std::string> rowButtons;
        std::set<std::string> needButtons;
    };
    // Three stages for Claude: nothing found, the tool found but no limits read, and limits read.
    // Only the last takes its button off the requirement list.
    const AgentNeedStatus missing{};
    const AgentNeedStatus toolOnly{true, true, std::nullopt, false};
    const AgentNeedStatus read{true, true, std::nullopt, true};
    const std::vector<Case> cases = {
        {"nothing here", {}, {}, missing, {},
         {"need-button:claude", "need-button:codex", "need-button:antigravity", "need-button:grok"}},
        {"Claude unconnected, its tool found", {Agent::claude}, {}, toolOnly, {"setup-button:claude:Bağla"},
         {"need-button:claude", "need-button:codex", "need-button:antigravity", "need-button:grok"}},
        {"Claude current and read, Codex outdated", {Agent::claude, Agent::codex},
         {{Agent::claude, HookSetup::State::current}, {Agent::codex, HookSetup::State::outdated}}, read,
         {"setup-button:codex:Yenile"}, {"need-button:codex", "need-button:antigravity", "need-button:grok"}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so detected agents and hook states cannot carry over from one
        // to the next.
        SettingsHarness world;
        world.world.detected = c.detected;
        world.world.states = c.states;
        world.check.scan();
        SettingsServices services = world.services();
        SettingsAgentNeeds* needs = nullptr;
        services.setupRows = [&world] { return new SettingsSetupRows(world.check, world.route, false); };
        services.agentNeeds = [&] {
            // The pane takes the widget; `needs` only keeps its address for the checks. It is set
            // while the pane is built, so a null afterwards means that the factory was not used.
            needs = new SettingsAgentNeeds(
                [claude = c.claude](Provider p) { return p == Provider::claude ? claude : AgentNeedStatus{}; },
                world.check, world.opener);
            return needs;
        };
        AgentsPane pane(services);
        auto* rows = qobject_cast<SettingsSetupRows*>(pane.setupRows());
        ASSERT_NE(rows, nullptr) << c.name;
        ASSERT_NE(needs, nullptr) << c.name;
        std::set<std::string> buttons = namesStarting(rows->drawing().layers, "setup-button:");
        // The login line's fixes depend on the login checks, which have not answered.
        std::erase_if(buttons, [](const std::string& name) { return !name.ends_with("Bağla") && !name.ends_with("Yenile"); });
        EXPECT_EQ(buttons, c.rowButtons) << c.name;
        EXPECT_EQ(namesStarting(needs->drawing().layers, "need-button:"), c.needButtons) << c.name;
        // With the tool there but its limits unread, the button stays and changes its words from
        // the setup page to signing in.
        const bool toolFound = c.claude.tool && !c.claude.read;
        if (toolFound) {
            EXPECT_TRUE(texts({*layerNamed(needs->drawing().layers, "need-button:claude")}).contains("Giriş yap"))
                << c.name;
        }
    }
}

TEST(AgentsPaneTest, TheSetupRowsLiveOnlyWhileTheWindowIsOpen) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    // Counts how often the factory is used, which tells rows made anew from old ones that were
    // merely hidden and shown again.
    int made = 0;
    services.setupRows = [&] {
        ++made;
        return new SettingsSetupRows(world.check, world.route, false);
    };
    AgentsPane pane(services);
    ASSERT_NE(pane.setupRows(), nullptr);
    world.route.windowClosed();
    EXPECT_EQ(pane.setupRows(), nullptr);
    world.route.windowBecameKey();
    EXPECT_NE(pane.setupRows(), nullptr);
    // Once when the pane was built and once when the window came back; closing must not make any.
    EXPECT_EQ(made, 2);
}

// --- The result note's backups -----------------------------------------------------------------

// The backup files beside the agents' configuration files.
std::set<std::string> backupsIn(const std::filesystem::path& home) {
    std::set<std::string> found;
    for (const char* folder : {".claude", ".codex", ".gemini/config"}) {
        // With an error code, a missing folder gives an empty listing instead of an exception, so
        // a home without these folders simply has no backups.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home / folder, error))
            if (entry.path().filename().string().find(".pindle-backup-") != std::string::npos)
                found.insert(entry.path().filename().string());
    }
    return found;
}

// The names after " Yedekler: " on the note's head line.
std::set<std::string> namedBackups(const QString& message) {
    // Only the first line is searched, so names on the lines below it are not taken for backups.
    const QString head = message.section('\n', 0, 0);
    const qsizetype at = head.indexOf(QStringLiteral(" Yedekler: "));
    if (at < 0) return {};
    std::set<std::string> names;
    // 11 is the length of " Yedekler: " with both its spaces. A head line ending in " Yedekler: a,
    // b" leaves "a, b" and gives the set of a and b.
    for (const QString& name : head.mid(at + 11).split(QStringLiteral(", "))) names.insert(name.toStdString());
    return names;
}

TEST(AgentsPaneTest, TheResultNoteNamesExactlyTheBackupsWritten) {
    ensureWidgets();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& home)> prepare;
        bool installTwice;
        // Only files that were there before get a backup.
        std::size_t backups;
    };
    const std::vector<Case> cases = {
        {"a home without any agent file", [](const std::filesystem::path&) {}, false, 0},
        {"Antigravity's folder but none of its files",
         [](const std::filesystem::path& home) { std::filesystem::create_directories(home / ".gemini"); }, false, 0},
        {"the user's own files",
         [](const std::filesystem::path& home) {
             writeFile(home / ".claude/settings.json", R"({"theme":"dark"})");
             writeFile(home / ".codex/hooks.json", "{}");
             writeFile(home / ".gemini/config/hooks.json", R"({"other":{}})");
         },
         false, 3},
        {"a second installation that changes nothing", [](const std::filesystem::path&) {}, true, 0},
    };
    for (const Case& c : cases) {
        SettingsHarness world;
        // The files must be in place before the pane installs, since what it finds there decides
        // whether a backup is due.
        c.prepare(world.home_);
        SettingsServices services = world.services();
        AgentsPane pane(services);
        // The first installation is finished before the backups are listed, so whatever it wrote
        // counts as old and only the second one is measured.
        if (c.installTwice) {
            pane.change(true);
            ASSERT_TRUE(waitFor([&] { return !pane.changing(); })) << c.name;
        }
        const std::set<std::string> before = backupsIn(world.home_);
        pane.change(true);
        // change() returns before the work is done, so the files and the message are read only
        // after changing() has turned false.
        ASSERT_TRUE(waitFor([&] { return !pane.changing(); })) << c.name;
        std::set<std::string> written;
        // Sets are sorted, as set_difference needs. What remains are the names that were not there
        // before this installation.
        std::ranges::set_difference(backupsIn(world.home_), before, std::inserter(written, written.end()));
        EXPECT_TRUE(pane.message().startsWith("Kuruldu.")) << c.name << ": " << pane.message().toStdString();
        EXPECT_EQ(written.size(), c.backups) << c.name;
        // Compared in both directions: a backup left out of the note fails, and so does a name in
        // the note without a file.
        EXPECT_EQ(namedBackups(pane.message()), written) << c.name << ": " << pane.message().toStdString();
        // Without backups the word itself must be missing too, so the note never ends in an empty
        // list.
        EXPECT_EQ(pane.message().contains("Yedekler"), !written.empty()) << c.name;
    }
}

}  // namespace
}  // namespace pindle::test
