// The one symbol table: every name draws inside its box, the names the views use are there, an
// unknown name draws nothing, and the drawings keep their cut-outs.
#include <gtest/gtest.h>

#include <string>

#include <QImage>
#include <QPainterPath>
#include <QPixmap>

#include "PanelTestSupport.h"
#include "ui/Symbols.h"

namespace pindle {
namespace {

const QRectF designBox(0, 0, Symbols::designSide, Symbols::designSide);

TEST(SymbolsTest, EveryNameDrawsInsideItsBox) {
    const auto names = Symbols::names();
    ASSERT_FALSE(names.empty());
    // A line's round end or outer edge may stand out of the box by half its width (at most 6),
    // as a glyph's overshoot does; a shape drawn on another grid or off centre is far outside.
    const QRectF allowed = designBox.adjusted(-6, -6, 6, 6);
    for (std::string_view name : names) {
        const std::optional<QPainterPath> shape = Symbols::unit(name);
        ASSERT_TRUE(shape) << name;
        EXPECT_FALSE(shape->isEmpty()) << name;
        const QRectF bounds = shape->boundingRect();
        EXPECT_GT(bounds.width() * bounds.height(), 0.1 * designBox.width() * designBox.height()) << name;
        EXPECT_TRUE(allowed.contains(bounds)) << name << ": " << bounds.left() << "," << bounds.top() << " "
                                              << bounds.right() << "," << bounds.bottom();
        EXPECT_FALSE(Symbols::unit(name, 1.6)->isEmpty()) << name << " in bold";
    }
}

TEST(SymbolsTest, TheNamesTheViewsUseAreThere) {
    const char* const used[] = {
        // The panel's rows, badges and reply card.
        "xmark", "text.bubble", "text.bubble.fill", "exclamationmark.circle.fill", "checkmark.circle.fill",
        "arrowshape.turn.up.left.fill", "arrow.up",
        // The decision cards: the tools' symbols, the buttons, the question's choices.
        "terminal.fill", "pencil.line", "doc.badge.plus", "doc.text.magnifyingglass", "globe", "magnifyingglass",
        "macwindow.and.cursorarrow", "puzzlepiece.extension.fill", "hand.raised.fill", "checkmark", "circle",
        "arrow.up.right.square",
        // The settings' panes, rows and hook facts.
        "gearshape.fill", "bell.badge.fill", "paintpalette.fill", "pawprint.fill",
        "gauge.with.dots.needle.50percent", "point.3.connected.trianglepath.dotted", "info", "speaker.fill",
        "speaker.wave.3.fill", "eye", "lock", "hand.raised", "arrow.uturn.backward", "xmark.circle",
        "arrow.clockwise.circle.fill", "exclamationmark.triangle.fill",
        // The onboarding's marks.
        "arrow.clockwise", "arrow.right.circle.fill", "dot.radiowaves.left.and.right", "circle.dotted",
        "info.circle", "checklist", "questionmark.circle", "person.badge.key", "water.waves", "moon.fill", "power",
    };
    for (const char* name : used) EXPECT_TRUE(Symbols::unit(name)) << name;
}

TEST(SymbolsTest, AnUnknownNameDrawsNothing) {
    const QRectF box(0, 0, 20, 20);
    for (std::string_view name : {"", "checkmark.circle.fil", "Checkmark", "no.such.symbol"}) {
        EXPECT_FALSE(Symbols::unit(name)) << name;
        EXPECT_FALSE(Symbols::named(name, box)) << name;
        EXPECT_TRUE(Symbols::path(name, box).isEmpty()) << name;
    }
}

TEST(SymbolsTest, FittedIntoTheCentredSquareOfTheBox) {
    const QRectF box(10, 20, 60, 30);
    const QPainterPath ring = Symbols::path("circle", box);
    const QRectF bounds = ring.boundingRect();
    EXPECT_NEAR(bounds.left(), 25, 0.5);
    EXPECT_NEAR(bounds.right(), 55, 0.5);
    EXPECT_NEAR(bounds.top(), 20, 0.5);
    EXPECT_NEAR(bounds.bottom(), 50, 0.5);
    EXPECT_EQ(Symbols::named("circle", box), ring);
}

TEST(SymbolsTest, WeightThickensTheStrokes) {
    const auto area = [](const QPainterPath& p) {  // in points of a grid 2 apart
        int covered = 0;
        for (int y = 1; y < 100; y += 2)
            for (int x = 1; x < 100; x += 2) covered += p.contains(QPointF(x, y)) ? 1 : 0;
        return covered;
    };
    for (std::string_view name : {"xmark", "checkmark", "circle", "arrow.up"})
        EXPECT_GT(area(*Symbols::unit(name, 1.6)), 1.3 * area(*Symbols::unit(name, 1))) << name;
}

TEST(SymbolsTest, CutOutsShowTheBackingThrough) {
    const QRectF box(0, 0, 100, 100);
    struct Case {
        const char* name;
        QPointF inside, cut;
    };
    const Case cases[] = {
        {"exclamationmark.circle.fill", {20, 50}, {50, 40}},  // the bar
        {"checkmark.circle.fill", {50, 15}, {44, 68}},        // the tick
        {"exclamationmark.triangle.fill", {25, 80}, {50, 50}},
        {"arrow.clockwise.circle.fill", {50, 50}, {73, 50}},  // the turning arrow
        {"gearshape.fill", {50, 15}, {50, 50}},               // the axle
        {"arrow.right.circle.fill", {50, 15}, {50, 50}},      // the arrow's shaft
    };
    for (const Case& c : cases) {
        const QPainterPath shape = Symbols::path(c.name, box);
        EXPECT_TRUE(shape.contains(c.inside)) << c.name;
        EXPECT_FALSE(shape.contains(c.cut)) << c.name;
    }
}

TEST(SymbolsTest, PixmapPaintsTheSymbolInItsColourOrNothing) {
    test::ensureWidgetApp();
    const QImage tick = Symbols::pixmap("checkmark.circle.fill", Qt::red, 14, 2).toImage();
    ASSERT_EQ(tick.size(), QSize(28, 28));
    EXPECT_EQ(tick.pixelColor(14, 3), QColor(Qt::red)) << "the disc's top";
    EXPECT_EQ(tick.pixelColor(0, 0).alpha(), 0) << "the corner outside the disc";
    const QImage none = Symbols::pixmap("no.such.symbol", Qt::red, 14, 2).toImage();
    ASSERT_EQ(none.size(), QSize(28, 28));
    bool blank = true;
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x) blank = blank && none.pixelColor(x, y).alpha() == 0;
    EXPECT_TRUE(blank);
}

}  // namespace
}  // namespace pindle
