/*
 * Checks how a provider's usage page is opened, how the set of installed tools is kept, and how
 * provider and agent icons are chosen, laid out and painted. The icon tests follow the path of a
 * picture: a drawing is picked from the images at hand, its geometry is compared with numbers,
 * then it is rendered and single pixels are sampled. Solid colour squares stand in for real
 * pictures, so a sampled colour tells which source was used. Tests that paint text or load icons
 * first create an offscreen GUI application, and files are written below a test home or a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "ModelFakes.h"
#include "limits/ProviderIcons.h"
#include "limits/ProviderTable.h"
#include "platform/Opener.h"
#include "support/TempDir.h"

using namespace pindle;
using Kind = ProviderIcons::Drawing::Kind;

namespace {

// Notes each URL instead of starting a browser, and returns whatever result the test has set in
// succeeds.
class RecordingOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return succeeds;
    }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
    std::vector<std::string> opened;
    bool succeeds = true;
};

// An offscreen GUI application for the length of a test.
struct GuiApp {
    // Members are built in the order they are declared, so the platform is chosen before app is
    // constructed and reads it. Moving this below app would make the tests need a display.
    bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[5] = "test";
    // QGuiApplication keeps using argc and argv after its constructor, so they are members that
    // outlive app. The list ends in a null pointer, as main's does.
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
};

// A picture of one colour, twice the 64-pixel icon in each direction. Scaling and cropping leave
// the colour as it is, so pixels inside the picture can be compared exactly.
QImage square(QColor colour) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(ProviderTableTest, UsagePagesOpenOnlyForClaudeAndCodex) {
    const struct {
        Provider provider;
        // An empty list means that no page is opened, and then the panel must not collapse either.
        std::vector<std::string> opened;
        int collapses;
    } cases[] = {
        {Provider::claude, {"https://claude.ai/settings/usage"}, 1},
        {Provider::codex, {"https://chatgpt.com/codex/settings/usage"}, 1},
        {Provider::antigravity, {}, 0},
        {Provider::grok, {}, 0},
    };
    for (const auto& row : cases) {
        RecordingOpener opener;
        opener.succeeds = false;  // a failed open still closes the panel
        int collapses = 0;
        ProviderTable::openUsagePage(row.provider, opener, [&] { ++collapses; });
        EXPECT_EQ(opener.opened, row.opened) << rawValue(row.provider);
        EXPECT_EQ(collapses, row.collapses) << rawValue(row.provider);
    }
}

TEST(ProviderTableTest, InstalledSetIsKeptUntilARescan) {
    const std::filesystem::path tool = test::testHome() / ".grok/bin/grok";
    // Kept as a copy, so that the comparison after the file is written is with the set as it was
    // first looked up.
    const std::set<Provider> before = ProviderTable::installed();
    test::writeFile(tool, "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    EXPECT_EQ(ProviderTable::installed(), before) << "looked up once";
    ProviderTable::rescanInstalled();
    // Asks for Grok alone, since the rest of the set depends on what else the lookup finds.
    EXPECT_TRUE(ProviderTable::installed().count(Provider::grok));
}

// The order of choice is the app's own icon, then our picture in a frame, then a letter on a
// plate. Each step leaves out one more image to reach the next choice.
TEST(ProviderIconsTest, WhatEachIconShows) {
    const QImage app = square(Qt::red), resource = square(Qt::green);
    EXPECT_EQ(ProviderIcons::drawing(Provider::grok, app, resource).kind, Kind::application);
    const ProviderIcons::Drawing framed = ProviderIcons::drawing(Provider::grok, {}, resource);
    EXPECT_EQ(framed.kind, Kind::resource);
    // Inset 8.6 %, corners 22.5 % of the inset square, the picture 1.5 times the clip.
    EXPECT_NEAR(framed.clip.left(), 5.504, 1e-9);
    // The canvas is 64 wide: the inset is 64 × 0.086 = 5.504, and 64 − 2 × 5.504 leaves 52.992.
    EXPECT_NEAR(framed.clip.width(), 52.992, 1e-9);
    EXPECT_NEAR(framed.radiusX, 52.992 * 0.225, 1e-9);
    // The picture is 79.488 wide around the same centre, so 13.248 hangs over on each side and the
    // clip cuts off a sixth of it there.
    EXPECT_NEAR(framed.imageRect.width(), 52.992 * 1.5, 1e-9);
    EXPECT_EQ(framed.imageRect.center(), framed.clip.center());
    EXPECT_EQ(framed.edge, QColor::fromRgbF(1, 1, 1, 0.2f));

    const struct {
        Provider provider;
        const char* letter;
        // Codex and Claude share the letter C, so the colour is what tells their plates apart.
        QColor colour;
    } monograms[] = {
        {Provider::antigravity, "A", QColor::fromRgbF(0.36f, 0.60f, 1.0f)},
        {Provider::grok, "G", QColor::fromRgbF(0.66f, 0.40f, 1.0f)},
        {Provider::codex, "C", QColor::fromRgbF(0.95f, 0.95f, 0.95f)},
        {Provider::claude, "C", QColor(255, 159, 10)},
    };
    for (const auto& row : monograms) {
        const ProviderIcons::Drawing plate = ProviderIcons::drawing(row.provider, {}, {});
        EXPECT_EQ(plate.kind, Kind::monogram);
        EXPECT_EQ(plate.letter, row.letter);
        EXPECT_EQ(plate.letterColour, row.colour);
        EXPECT_EQ(plate.plate, QRectF(4, 4, 56, 56));
        EXPECT_EQ(plate.plateRadius, 13);
        // QColor stores its channels as 16-bit integers, so 0.55 comes back slightly rounded and
        // needs a wider tolerance than the geometry does.
        EXPECT_NEAR(plate.edge.alphaF(), 0.55, 1e-3);
        EXPECT_EQ(plate.letterSize, 32);
    }
}

TEST(ProviderIconsTest, RenderedIcons) {
    const GuiApp app;  // drawing text needs it
    const QImage monogram = ProviderIcons::render(ProviderIcons::drawing(Provider::grok, {}, {}));
    ASSERT_EQ(monogram.size(), QSize(64, 64));
    EXPECT_EQ(monogram.pixelColor(1, 1).alpha(), 0) << "transparent outside the plate";
    // x = 12 lies inside the plate, which starts at 4, but left of the letter. Half way down, the
    // rounded corners are far away.
    EXPECT_EQ(monogram.pixel(12, 32), QColor::fromRgbF(0.16f, 0.16f, 0.16f).rgb()) << "the plate";

    const QImage framed = ProviderIcons::render(ProviderIcons::drawing(Provider::grok, {}, square(Qt::green)));
    // The frame's clip starts at 5.504, so x = 2 must stay clear even though the picture itself
    // reaches further out.
    EXPECT_EQ(framed.pixelColor(2, 32).alpha(), 0) << "outside the frame";
    EXPECT_EQ(framed.pixel(32, 32), QColor(Qt::green).rgb());

    // The pictures we ship are found beside the executable; Grok's shows in its frame.
    for (const char* name : {"grok-icon.png", "chatgpt-icon.png"}) {
        const QImage shipped = ProviderIcons::picture(name);
        ASSERT_FALSE(shipped.isNull()) << name;
        EXPECT_EQ(shipped.width(), shipped.height()) << name;
    }
    EXPECT_TRUE(ProviderIcons::picture("missing.png").isNull());
    const std::map<Provider, QImage>& icons = ProviderIcons::icons();
    ASSERT_EQ(icons.size(), 4u);
    const QImage grok = icons.at(Provider::grok);
    EXPECT_EQ(grok.pixelColor(2, 32).alpha(), 0) << "outside the frame";
    // A monogram is clear at x = 2 as well, because its plate starts at 4. This pixel is what
    // rules the plate out.
    EXPECT_NE(grok.pixel(12, 32), QColor::fromRgbF(0.16f, 0.16f, 0.16f).rgb()) << "no monogram plate";
}

TEST(ProviderIconsTest, AgentIconsFromDesktopEntries) {
    const GuiApp app;
    test::TempDir dir;
    // The lookup gets its folders from the test, so desktop entries installed on the machine do
    // not decide the result.
    const std::vector<std::string> folders{(dir / "applications").string()};
    const std::filesystem::path pictures = dir / "pictures";
    std::filesystem::create_directories(pictures);
    ASSERT_TRUE(square(Qt::blue).save(QString::fromStdString((pictures / "chatgpt-icon.png").string())));

    // Without their apps: nothing for Claude, our speech bubble for Codex.
    EXPECT_TRUE(ProviderIcons::agentIcon(Provider::claude, folders, pictures).isNull());
    // The sample at 64, 64 lies outside a 64-pixel image, so this also shows that the picture is
    // not reduced to icon size.
    EXPECT_EQ(ProviderIcons::agentIcon(Provider::codex, folders, pictures).pixelColor(64, 64), QColor(Qt::blue));
    EXPECT_TRUE(ProviderIcons::agentIcon(Provider::codex, folders, dir / "none").isNull());

    // An app's desktop entry names its icon, here by file.
    const std::filesystem::path icon = dir / "claude.png";
    ASSERT_TRUE(square(Qt::red).save(QString::fromStdString(icon.string())));
    test::writeFile(dir / "applications/claude-desktop.desktop", "[Desktop Entry]\nIcon=" + icon.string() + "\n");
    test::writeFile(dir / "applications/chatgpt.desktop", "[Desktop Entry]\nIcon=" + icon.string() + "\n");
    EXPECT_EQ(ProviderIcons::agentIcon(Provider::claude, folders, pictures).pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(ProviderIcons::agentIcon(Provider::codex, folders, pictures).pixelColor(10, 10), QColor(Qt::red));
    // Grok gets neither the apps' icon nor the speech bubble, although both are there to be found.
    EXPECT_TRUE(ProviderIcons::agentIcon(Provider::grok, folders, pictures).isNull());

    // Codex takes the ChatGPT app's icon even when the Codex app is there too.
    const std::filesystem::path codexIcon = dir / "codex.png";
    ASSERT_TRUE(square(Qt::green).save(QString::fromStdString(codexIcon.string())));
    test::writeFile(dir / "applications/codex-desktop.desktop", "[Desktop Entry]\nIcon=" + codexIcon.string() + "\n");
    EXPECT_EQ(ProviderIcons::agentIcon(Provider::codex, folders, pictures).pixelColor(10, 10), QColor(Qt::red));
    std::filesystem::remove(dir / "applications/chatgpt.desktop");
    // The answer changes as soon as the ChatGPT entry is gone, so the entries are looked up again
    // on each call and not remembered.
    EXPECT_EQ(ProviderIcons::agentIcon(Provider::codex, folders, pictures).pixelColor(10, 10), QColor(Qt::green));
}
