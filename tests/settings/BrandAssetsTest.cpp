// The brand folder and its pictures: where "--brand" and "--render-" launches look, the
// pictures our generator made standing in for the drawn fallbacks, and the fallbacks.
#include <gtest/gtest.h>

#include <QPainter>

#include "WidgetsApp.h"
#include "ui/TextStyle.h"
#include "settings/BrandAssets.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

namespace fs = std::filesystem;

// Checks which folder brand pictures are read from and what is drawn when a picture is there,
// missing or unreadable. The pictures come from resources/brand, found two folders above
// PINDLE_FIXTURES, so they have to be generated before these tests run. Logo and backdrop are
// checked through the paint operations of the returned layer, without rendering, while the tray
// and app icons are checked by their sizes and pixels. Tests that draw or load pictures first make
// sure that the widgets application exists.
const fs::path generated = fs::path(PINDLE_FIXTURES).parent_path().parent_path() / "resources/brand";

// A folder named after "--brand" wins even if it does not exist. Without one the folder beside the
// executable is used, and only a rendering launch that lacks that folder falls back to the working
// directory.
TEST(BrandAssetsTest, TheBrandFolderFollowsTheLaunchOptions) {
    test::TempDir dir;
    const fs::path app = dir / "app";
    const fs::path bare = dir / "bare";
    // `app` has a brand folder and `bare` has none; this is the only difference between the two.
    fs::create_directories(app / "resources/brand");
    fs::create_directories(bare);
    const fs::path here = dir / "work";
    struct Case {
        const char* what;
        QStringList arguments;
        fs::path executable;
        fs::path folder;
    };
    const Case cases[] = {
        {"plain launch", {"Pindle"}, app, app / "resources/brand"},
        {"plain launch without a brand folder", {"Pindle"}, bare, bare / "resources/brand"},
        {"--brand and a folder", {"Pindle", "--brand", "/x/y"}, app, "/x/y"},
        {"the first --brand counts", {"Pindle", "--brand", "/x/y", "--brand", "/z"}, app, "/x/y"},
        {"--brand last", {"Pindle", "--brand"}, app, app / "resources/brand"},
        {"rendering with a brand folder beside the app", {"Pindle", "--render-onboarding"}, app, app / "resources/brand"},
        {"rendering without one", {"Pindle", "--render-onboarding"}, bare, here / "Assets/brand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BrandAssets::directory(c.arguments, c.executable, here), c.folder);
    }
}

TEST(BrandAssetsTest, ALogoPictureReplacesTheWordMarkAndKeepsItsProportions) {
    test::ensureWidgets();
    const QImage picture = BrandAssets::image(generated, "logo.png");
    ASSERT_FALSE(picture.isNull()) << "made by pindle_make_brand";
    const Layer drawn = BrandAssets::logo(190, {460, 232}, picture);
    ASSERT_EQ(drawn.ops.size(), 1u);
    EXPECT_EQ(drawn.ops[0].kind, PaintOp::Kind::image);
    // The given point is the middle of the top edge: 460 - 190 / 2 = 365 for x, and y stays 232.
    // The height follows from the picture's own proportions.
    EXPECT_EQ(drawn.ops[0].rect, QRectF(365, 232, 190, 190.0 * picture.height() / picture.width()));

    // A null picture selects the word mark, which is one text operation with a single run.
    const Layer word = BrandAssets::logo(170, {0, 0}, QImage());
    ASSERT_EQ(word.ops.size(), 1u);
    ASSERT_EQ(word.ops[0].runs.size(), 1u);
    EXPECT_EQ(word.ops[0].runs[0].text, "pindle");
    // The type size grows with the asked width: 170 * 0.24 = 40.8.
    EXPECT_DOUBLE_EQ(word.ops[0].runs[0].size, 40.8);
    EXPECT_TRUE(BrandAssets::image(generated, "nothing.png").isNull());
}

TEST(BrandAssetsTest, WithoutABackdropPictureThreeGlowsLieOverTheBackground) {
    test::ensureWidgets();
    const Layer glows = BrandAssets::backdrop(QRectF(0, 0, 1020, 680), QImage());
    // The plain background comes first and the three glows lie over it.
    ASSERT_EQ(glows.ops.size(), 4u);
    EXPECT_EQ(std::get<QColor>(glows.ops[0].brush), BrandAssets::background());
    const auto& lowerLeft = std::get<RadialGradient>(glows.ops[1].brush);
    // The first glow is centred on the lower left corner of the 1020 by 680 area.
    EXPECT_EQ(lowerLeft.centre, QPointF(0, 680));
    EXPECT_EQ(lowerLeft.r1, 420);

    const QImage picture = BrandAssets::image(generated, "backdrop.png");
    ASSERT_FALSE(picture.isNull());
    const Layer filled = BrandAssets::backdrop(QRectF(0, 0, 1000, 500), picture);
    // The background is still painted under the picture, which replaces just the glows.
    ASSERT_EQ(filled.ops.size(), 2u);
    EXPECT_EQ(filled.ops[1].kind, PaintOp::Kind::image);
    // The picture may be larger than the area but must leave no edge bare, and it stays centred
    // across the width.
    EXPECT_TRUE(filled.ops[1].rect.contains(QRectF(0, 0, 1000, 500))) << "fills, spilling over";
    EXPECT_NEAR(filled.ops[1].rect.center().x(), 500, 0.01);
}

TEST(BrandAssetsTest, TheTrayIconIsTheBrandsSvgElseTheDrawnSparkles) {
    test::ensureWidgets();
    test::TempDir dir;
    // The file exists but cannot be read as SVG, so this tests the fallback for a broken picture
    // and not just for a missing one.
    test::writeFile(dir / "menubar.svg", "not an svg");
    const QIcon fallback = BrandAssets::menuBarImage(dir.path());
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.availableSizes().front(), QSize(16, 16)) << "the drawn sparkles are square";

    const QIcon svg = BrandAssets::menuBarImage(generated);
    ASSERT_FALSE(svg.isNull());
    EXPECT_TRUE(svg.availableSizes().contains(QSize(22, 16)));
    // Light and dark trays: white inside, a dark rim around it.
    const QImage drawn = svg.pixmap(QSize(44, 32)).toImage();
    bool white = false, dark = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Nearly opaque and nearly white, on a lightness scale that ends at 255.
            if (c.alpha() > 200 && c.lightness() > 240) white = true;
            // The alpha limit matters: a fully transparent pixel has lightness 0 and would pass
            // for dark. It is lower than the one for white, so a half-transparent rim still
            // counts.
            if (c.alpha() > 60 && c.lightness() < 90) dark = true;
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(dark);
}

// The two files have different colours, so one pixel tells which was loaded. They are added one
// after the other: none gives a null image, the brand's alone gives red, and both give the bundled
// blue.
TEST(BrandAssetsTest, TheAppIconPrefersTheBundledOneToTheBrandsPicture) {
    test::ensureWidgets();
    test::TempDir dir;
    fs::create_directories(dir / "resources");
    EXPECT_TRUE(BrandAssets::icon(dir / "resources", dir / "none").isNull());
    QImage brand(8, 8, QImage::Format_ARGB32);
    brand.fill(Qt::red);
    brand.save(QString::fromStdString((dir / "icon.png").string()));
    EXPECT_EQ(BrandAssets::icon(dir / "resources", dir.path()).pixelColor(0, 0), QColor(Qt::red));
    QImage bundled(8, 8, QImage::Format_ARGB32);
    bundled.fill(Qt::blue);
    bundled.save(QString::fromStdString((dir / "resources/AppIcon.png").string()));
    EXPECT_EQ(BrandAssets::icon(dir / "resources", dir.path()).pixelColor(0, 0), QColor(Qt::blue));
}

}  // namespace
}  // namespace pindle
