// The settings window's shared pieces: the pane table, the route, the character thumbnail and
// its redraw, the badge and the slider row.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <QColorSpace>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>

#include "support/TempDir.h"
#include "WidgetsApp.h"
#include "mascot/PetThumbnail.h"
#include "settings/Settings.h"
#include "settingsui/SettingsBadge.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsSlider.h"

namespace pindle::test {
namespace {

// Pins these pieces by their values, without opening the settings window. The route runs on a
// Settings kept in a temporary folder, and signal spies count what it announces. The thumbnail
// cases write real sheets into pack folders and compare pixels, while the badge and the
// placeholder are checked as lists of paint operations that nothing has to render. Cases that read
// images from disk or create widgets call ensureWidgets first.
TEST(SettingsPanesTest, SevenPanesInSidebarOrderParsedByRawNameOnly) {
    std::vector<std::pair<std::string, QString>> names;
    // Raw name and title go into one list in table order, so a single comparison catches a
    // missing, extra, renamed or moved pane.
    for (const SettingsPanes::Info& pane : SettingsPanes::all()) names.emplace_back(pane.raw, pane.title);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, QString>>{
                         {"general", "Genel"},
                         {"notifications", "Bildirimler"},
                         {"appearance", "Görünüm"},
                         {"pet", "Maskot"},
                         {"limits", "Limitler"},
                         {"agents", "Ajanlar ve izinler"},
                         {"about", "Hakkında"}}));
    for (const SettingsPanes::Info& pane : SettingsPanes::all())
        EXPECT_EQ(SettingsPanes::parse(pane.raw), pane.pane);
    // A title, an empty name and a name in the wrong case all give nullopt; matching is exact.
    EXPECT_EQ(SettingsPanes::parse("Genel"), std::nullopt);
    EXPECT_EQ(SettingsPanes::parse(""), std::nullopt);
    EXPECT_EQ(SettingsPanes::parse("Agents"), std::nullopt);
}

TEST(SettingsRouteTest, StartsOnTheStoredPaneAndNeverWritesIt) {
    struct Case {
        std::optional<QVariant> stored;
        SettingsPane expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, SettingsPane::general},
        {QVariant(QStringLiteral("agents")), SettingsPane::agents},
        {QVariant(QStringLiteral("Genel")), SettingsPane::general},
        {QVariant(QStringLiteral("yok")), SettingsPane::general},
        {QVariant(true), SettingsPane::general},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Settings settings(dir / "settings.json");
        if (c.stored) settings.set("settingsPane", *c.stored);
        SettingsRoute route(settings);
        EXPECT_EQ(route.pane(), c.expected) << c.stored.value_or(QVariant("(none)")).toString().toStdString();
        EXPECT_TRUE(route.open());
        EXPECT_TRUE(route.visible());
        route.setPane(SettingsPane::pet);
        // The pane was just changed to pet, yet the setting still holds what it held before; for
        // the unset case both sides are an empty QVariant.
        EXPECT_EQ(settings.object("settingsPane"), c.stored.value_or(QVariant()));
    }
}

TEST(SettingsRouteTest, OpenFollowsCloseAndKeyVisibleFollowsOcclusionOnlyOnChange) {
    TempDir dir;
    Settings settings(dir / "settings.json");
    SettingsRoute route(settings);
    QSignalSpy pane(&route, &SettingsRoute::paneChanged);
    QSignalSpy open(&route, &SettingsRoute::openChanged);
    QSignalSpy visible(&route, &SettingsRoute::visibleChanged);

    route.setPane(SettingsPane::pet);
    route.setPane(SettingsPane::pet);
    EXPECT_EQ(pane.count(), 1);

    route.windowBecameKey();  // already open: nothing to announce
    EXPECT_EQ(open.count(), 0);
    route.windowClosed();
    EXPECT_FALSE(route.open());
    EXPECT_TRUE(route.visible()) << "closing alone does not touch visibility";
    // showing() needs both open and visible: here the window is closed while visible is still
    // true.
    EXPECT_FALSE(route.showing());
    route.windowBecameKey();
    EXPECT_TRUE(route.open());
    // One signal for the close and one for the reopening; the first windowBecameKey added none.
    EXPECT_EQ(open.count(), 2);

    route.occlusionChanged(true);
    EXPECT_EQ(visible.count(), 0);
    // The argument is true when the window can be seen. Only the first of these two calls changes
    // anything, so one signal follows.
    route.occlusionChanged(false);
    route.occlusionChanged(false);
    EXPECT_EQ(visible.count(), 1);
    EXPECT_FALSE(route.showing());
    route.occlusionChanged(true);
    EXPECT_TRUE(route.showing());
    EXPECT_EQ(route.pane(), SettingsPane::pet);
}

// A sheet of `frames` square frames `side` pixels each, frame i filled with colours[i].
void writeSheet(const std::filesystem::path& folder, int width, int height, const std::vector<QColor>& bands,
                int band) {
    std::filesystem::create_directories(folder);
    QImage sheet(width, height, QImage::Format_ARGB32);
    // x / band is the frame a column belongs to, held to the last colour. With 256-pixel bands and
    // two colours, x = 255 gives 0, x = 256 gives 1 and x = 2047 gives 7, held to 1. The list must
    // not be empty, or size() - 1 wraps round.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            sheet.setPixelColor(x, y, bands[std::min<std::size_t>(x / band, bands.size() - 1)]);
    // A failed ASSERT returns from this helper alone, and the test that called it runs on.
    ASSERT_TRUE(sheet.save(QString::fromStdString((folder / "idle.png").string())));
}

TEST(PetThumbnailTest, TheLeftSquareAsTallAsTheSheetIn128Points) {
    ensureWidgets();
    TempDir dir;
    // Eight frames of 256: the thumbnail is the first, shown 128 points square.
    writeSheet(dir / "wide", 2048, 256, {Qt::red, Qt::blue}, 256);
    const auto wide = PetThumbnail::image({"wide", "Geniş", dir / "wide"});
    ASSERT_TRUE(wide);
    // 256 real pixels shown on 128 points means a device pixel ratio of 2.
    EXPECT_EQ(wide->size(), QSize(256, 256));
    EXPECT_EQ(wide->deviceIndependentSize(), QSizeF(128, 128));
    EXPECT_EQ(wide->pixelColor(255, 128), QColor(Qt::red));
    EXPECT_EQ(wide->format(), QImage::Format_ARGB32_Premultiplied);

    // A sheet taller than its 40-pixel frames: the square takes in more than the first frame.
    writeSheet(dir / "tall", 400, 100, {Qt::red, Qt::green, Qt::blue}, 40);
    const auto tall = PetThumbnail::image({"tall", "Uzun", dir / "tall"});
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), QSize(100, 100));
    // 50 / 40 is 1, the green frame, and 99 / 40 is 2, the blue one, so the square reaches into
    // three frames.
    EXPECT_EQ(tall->pixelColor(50, 50), QColor(Qt::green));
    EXPECT_EQ(tall->pixelColor(99, 50), QColor(Qt::blue));

    // No sheet, or one that is not an image: no picture.
    EXPECT_FALSE(PetThumbnail::image({"none", "Yok", dir / "none"}));
    std::filesystem::create_directories(dir / "broken");
    writeFile(dir / "broken/idle.png", "not a picture");
    EXPECT_FALSE(PetThumbnail::image({"broken", "Bozuk", dir / "broken"}));
}

TEST(PetThumbnailTest, ViewsGetEachPictureOnceReadOffTheMainThread) {
    ensureWidgets();
    TempDir dir;
    writeSheet(dir / "wide", 2048, 256, {Qt::red, Qt::blue}, 256);
    const PackInfo wide{"wide", "Geniş", dir / "wide"};
    const PackInfo none{"none", "Yok", dir / "none"};
    PetPictures pictures;
    QSignalSpy ready(&pictures, &PetPictures::ready);
    // Nothing yet: the views draw their placeholder meanwhile.
    EXPECT_FALSE(pictures.picture(wide).loaded);
    EXPECT_FALSE(pictures.picture(none).loaded);
    // Asked again before the first read has been delivered; this must not start another.
    EXPECT_FALSE(pictures.picture(wide).loaded);
    EXPECT_TRUE(pictures.loading());
    while (pictures.loading()) ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(ready.count(), 2);  // one read per pack, however often asked
    ASSERT_TRUE(pictures.picture(wide).loaded);
    ASSERT_TRUE(pictures.picture(wide).image);
    EXPECT_EQ(*pictures.picture(wide).image, *PetThumbnail::image(wide));
    // loaded without an image means the pack was read and has no picture, which a view can tell
    // from not read yet.
    EXPECT_TRUE(pictures.picture(none).loaded);
    EXPECT_FALSE(pictures.picture(none).image);
    EXPECT_FALSE(pictures.loading());
}

TEST(PetThumbnailTest, OnlyARegularIdleSheetInsideThePackIsRead) {
    ensureWidgets();
    TempDir dir;
    // Both sheets are good pictures, so a refused link is refused for where it leads and not for
    // what it holds.
    writeSheet(dir / "outside", 64, 64, {Qt::red}, 64);
    writeSheet(dir / "own", 64, 64, {Qt::red}, 64);
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool shown;
    } cases[] = {
        // Opening a FIFO to read waits for a writer: the settings window would hang.
        {"a FIFO", [](const auto& f) { ASSERT_EQ(::mkfifo((f / "idle.png").c_str(), 0600), 0); }, false},
        {"a link to a picture outside the pack",
         [&](const auto& f) { std::filesystem::create_symlink(dir / "outside/idle.png", f / "idle.png"); }, false},
        {"a folder", [](const auto& f) { std::filesystem::create_directory(f / "idle.png"); }, false},
        {"a link to another picture of the pack",
         [&](const auto& f) {
             // The link's target is relative, so it resolves inside the pack folder, next to the
             // link.
             std::filesystem::copy_file(dir / "own/idle.png", f / "art.png");
             std::filesystem::create_symlink("art.png", f / "idle.png");
         },
         true},
        {"an SVG that claims a huge picture",
         [](const auto& f) {
             // The name says PNG while the contents are SVG with sides of 2,000,000,000; no
             // picture may come of it.
             writeFile(f / "idle.png", R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000000000" height="2000000000"/>)");
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::filesystem::path folder = dir / ("pack" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        c.make(folder);
        const auto picture = PetThumbnail::image({"p", "P", folder});
        EXPECT_EQ(picture.has_value(), c.shown) << c.what;
        if (picture) {
            EXPECT_EQ(picture->pixelColor(10, 10), QColor(Qt::red)) << c.what;
        }
    }
}

TEST(PetThumbnailTest, RedrawGivesEightBitSRGBOfTheSameSize) {
    ensureWidgets();
    EXPECT_FALSE(redrawnSRGB(QImage()));
    QImage deep(3, 2, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgbF(1, 0, 0, 0.5));
    // setColorSpace only labels the pixels: the stored values stay and are now read as Display P3.
    deep.setColorSpace(QColorSpace::DisplayP3);
    const auto redrawn = redrawnSRGB(deep);
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->size(), QSize(3, 2));
    EXPECT_EQ(redrawn->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(redrawn->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Display P3's red lies outside sRGB: it arrives clipped to full red, alpha kept.
    const QColor pixel = redrawn->pixelColor(1, 1);
    // Eight bits hold 0.5 as 127 or 128 of 255, about 0.498 or 0.502, hence the tolerance.
    EXPECT_NEAR(pixel.alphaF(), 0.5, 0.01);
    // Premultiplied red at half alpha is stored in half the steps, and dividing the alpha back out
    // can miss 1 a little.
    EXPECT_GT(pixel.redF(), 0.95);
}

TEST(PetThumbnailTest, APictureFillsTheFrameElseThePawprintSitsInItsMiddle) {
    const QImage picture(8, 8, QImage::Format_ARGB32_Premultiplied);
    const auto shown = PetThumbnail::layers(picture, {64, 64}, Qt::gray);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].ops.size(), 1u);
    EXPECT_EQ(shown[0].ops[0].kind, PaintOp::Kind::image);
    EXPECT_EQ(shown[0].ops[0].rect, QRectF(0, 0, 64, 64));

    const auto paw = PetThumbnail::layers(std::nullopt, {64, 64}, Qt::gray);
    const PaintOp& op = paw[0].ops[0];
    EXPECT_EQ(op.kind, PaintOp::Kind::fill);
    EXPECT_EQ(std::get<QColor>(op.brush), QColor(Qt::gray));
    const QRectF bounds = op.path.boundingRect();
    // 18 + 28 + 18 = 64: the paw has to stay inside a 28-point box in the middle, and the width
    // check below keeps it from being tiny.
    EXPECT_TRUE(QRectF(18, 18, 28, 28).contains(bounds)) << bounds.x() << "," << bounds.y();
    EXPECT_NEAR(bounds.center().x(), 32, 1.5);
    EXPECT_GT(bounds.width(), 20);
}

TEST(SettingsBadgeTest, TintedSquareShadedDownWithAWhiteSymbolInside) {
    const QColor tint(255, 159, 10);
    const auto layers = SettingsBadge::layers("pawprint.fill", tint, 22);
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].ops.size(), 2u);
    const PaintOp& back = layers[0].ops[0];
    EXPECT_EQ(back.path.boundingRect(), QRectF(0, 0, 22, 22));
    EXPECT_FALSE(back.path.contains(QPointF(0.5, 0.5))) << "rounded corners";
    // std::get throws when the brush is another kind, so this line also checks that the back is a
    // gradient.
    const auto& shade = std::get<VerticalGradient>(back.brush);
    EXPECT_EQ(shade.y0, 0);
    EXPECT_EQ(shade.y1, 22);
    ASSERT_EQ(shade.stops.size(), 2u);
    EXPECT_NEAR(shade.stops[0].second.alphaF(), 0.85, 0.01);
    EXPECT_EQ(shade.stops[1].second, tint);
    const PaintOp& mark = layers[0].ops[1];
    EXPECT_EQ(std::get<QColor>(mark.brush), QColor(Qt::white));
    EXPECT_TRUE(QRectF(2, 2, 18, 18).contains(mark.path.boundingRect()));
}

TEST(SettingsSliderTest, ValueLabelsTruncate) {
    const std::vector<std::pair<double, QString>> seconds = {{40, "40 sn"}, {40.9, "40 sn"}, {15, "15 sn"}};
    for (const auto& [value, text] : seconds) EXPECT_EQ(SettingsSlider::seconds(value), text);
    // 0.29 * 100 comes to 28.999999999999996 in a double, so cutting off the fraction gives 28
    // where rounding would give 29.
    const std::vector<std::pair<double, QString>> percents = {{0.4, "%40"}, {0.29, "%28"}, {0.9, "%90"}, {0, "%0"}};
    for (const auto& [value, text] : percents) EXPECT_EQ(SettingsSlider::percent(value), text) << value;
}

TEST(SettingsSliderTest, SteppedAndContinuousRowsReportWhatTheUserPicks) {
    ensureWidgets();
    SettingsSlider stepped(QStringLiteral("Paneli otomatik kapat"), 10, 60, 5, SettingsSlider::seconds);
    QSignalSpy moved(&stepped, &SettingsSlider::moved);
    // (60 - 10) / 5 = 10 steps, so the slider's own positions run from 0 to 10.
    EXPECT_EQ(stepped.positions(), 10);
    stepped.setValue(75);  // held to the range, announced to nobody
    EXPECT_EQ(stepped.value(), 60);
    EXPECT_EQ(stepped.valueText()->text(), "60 sn");
    EXPECT_EQ(moved.count(), 0);
    // Moving the inner QSlider stands for the user: position 2 is 10 + 2 * 5 = 20.
    stepped.slider()->setValue(2);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toDouble(), 20);
    EXPECT_EQ(stepped.valueText()->text(), "20 sn");
    EXPECT_EQ(stepped.titleText()->text(), "Paneli otomatik kapat");

    SettingsSlider smooth(QStringLiteral("Cam koyuluğu"), 0, 0.9, std::nullopt, SettingsSlider::percent);
    // More than 100 positions over a range of 0.9 puts neighbours less than 0.01 apart, so the
    // percentage can move one at a time.
    EXPECT_GT(smooth.positions(), 100);
    smooth.setValue(0.4);
    // 0.4 need not fall on a slider position, so value() must return what was set and not a value
    // worked out from the position.
    EXPECT_DOUBLE_EQ(smooth.value(), 0.4) << "the stored value is shown as it is";
    EXPECT_EQ(smooth.valueText()->text(), "%40");
    smooth.slider()->setValue(smooth.positions());
    EXPECT_DOUBLE_EQ(smooth.value(), 0.9);
    EXPECT_EQ(smooth.valueText()->text(), "%90");
}

}  // namespace
}  // namespace pindle::test
