// The settings subsystem's views: the update notice and the keep-awake badge and bubble as the
// panel draws them, the update section and the About pane, and the placement window's model,
// drawing and keys.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ModelFakes.h"
#include "WidgetsApp.h"
#include "mascot/CharacterCache.h"
#include "onboardingui/OnboardingLook.h"
#include "ui/TextStyle.h"
#include "ui/SystemColours.h"
#include "platform/Opener.h"
#include "settingsui/AboutPane.h"
#include "settingsui/AppMark.h"
#include "settings/AppVersion.h"
#include "settings/CaffeineViews.h"
#include "mascot/PetThumbnail.h"
#include "settingsui/PlacementWindow.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateNotice.h"
#include "settingsui/UpdateSection.h"

namespace pindle::test {
namespace {

// Checks what the update, keep-awake, About and placement views show and do. Drawn pieces are
// examined as display lists: texts collects the words, and single operations give colours and
// rectangles. Widgets are built for real and driven by clicks, keys and emitted signals. Work that
// would go outside is replaced by recorders: the fetcher given to UpdateCheck and the move given
// to PlacementModel keep their completion callback, so a test can look at the state in between and
// finish it when it chooses, and RecordingOpener only notes the addresses it is asked to open.
class RecordingOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
    std::vector<std::string> opened;
};

// Every text a display list draws, in order.
std::vector<QString> texts(const std::vector<Layer>& layers) {
    // Layers, then operations, then runs, in drawing order; an operation without text adds
    // nothing, so an exact comparison also catches stray words.
    std::vector<QString> found;
    for (const Layer& layer : layers)
        for (const PaintOp& op : layer.ops)
            for (const TextRun& run : op.runs) found.push_back(run.text);
    return found;
}

TEST(UpdateNoticeTest, ShowsOnlyAnOfferAndSplitsIntoOpenAndSkip) {
    ensureWidgets();
    EXPECT_FALSE(UpdateNotice::build(std::nullopt, 400));
    const auto notice = UpdateNotice::build(Release{"1.4", 140, {"not"}}, 400);
    ASSERT_TRUE(notice);
    EXPECT_EQ(texts(notice->piece.layers), (std::vector<QString>{"Pindle 1.4 çıktı. İndirmek için tıkla."}));
    EXPECT_EQ(notice->piece.layers[0].ops[1].runs[0].colour, SystemColours::green());
    ASSERT_EQ(notice->hits.size(), 2u);
    // Skip comes first in hits and open second; the rest of the test relies on that order.
    const UpdateNotice::Hit& skip = notice->hits[0];
    EXPECT_EQ(skip.action, UpdateNotice::Hit::Action::skip);
    EXPECT_EQ(skip.rect.size(), QSizeF(24, 20));
    EXPECT_EQ(skip.rect.right(), 400);
    EXPECT_EQ(skip.help, "Bu sürümü geç");
    const UpdateNotice::Hit& open = notice->hits[1];
    EXPECT_EQ(open.action, UpdateNotice::Hit::Action::openDownload);
    // 400 - 24 = 376: the download area ends where the skip button begins, so the two do not
    // overlap.
    EXPECT_EQ(open.rect, QRectF(0, 0, 376, notice->piece.height));
    EXPECT_EQ(open.help, "İndirme sayfasını aç");
    EXPECT_EQ(open.accessibility, "İndirme sayfasını tarayıcıda açar");
    // The text sits in the middle of the whole strip.
    const PaintOp& line = notice->piece.layers[0].ops[1];
    // The size and weight passed here have to match those the line is drawn with, or the computed
    // middle is off.
    const double width = TextStyle::width(line.runs[0].text, 10, TextStyle::medium);
    // The middle is 200, half of 400, and not 188, the middle of the download area alone.
    EXPECT_NEAR(line.origin.x() + width / 2, 200, 0.5);
}

TEST(CaffeineViewsTest, TheCupShowsWhileOnAndItsWavesTakeTurns) {
    ensureWidgets();
    // The second argument is how far the cup has come in: 0 gives nothing and 1 the whole cup. The
    // third is the time that moves the waves.
    EXPECT_FALSE(CaffeineViews::cup(16, 0, 0));
    const auto cup = CaffeineViews::cup(16, 1, 0);
    ASSERT_TRUE(cup);
    ASSERT_EQ(cup->moving.size(), 1u);
    EXPECT_EQ(cup->hits.at(0).help, "Kafein açık: bilgisayar ve ekran uyumuyor");
    // The lit wave is drawn opaque, the others faint; the lit one moves on with time.
    auto lit = [](const ContentPiece& piece) {
        // The waves are operations 2, 3 and 4 of the first layer; the answer is 0 to 2, or -1 when
        // none is opaque.
        const auto& ops = piece.layers[0].ops;
        for (int i = 0; i < 3; ++i)
            if (std::get<QColor>(ops[static_cast<std::size_t>(2 + i)].brush).alphaF() > 0.99) return i;
        return -1;
    };
    EXPECT_EQ(lit(*cup), 0);
    EXPECT_EQ(lit(*CaffeineViews::cup(16, 1, 0.5)), 1);
    EXPECT_EQ(lit(*CaffeineViews::cup(16, 1, 0.9)), 2);
    EXPECT_EQ(lit(*CaffeineViews::cup(16, 1, 1.3)), 0);
    // Entering, it fades in and grows from 0.4 of its size.
    const auto entering = CaffeineViews::cup(16, 0.5, 0);
    EXPECT_DOUBLE_EQ(entering->layers[0].opacity, 0.5);
    // 0.4 + 0.6 * 0.5 = 0.7, while the opacity is the fraction itself.
    EXPECT_DOUBLE_EQ(entering->layers[0].transform.m11(), 0.7);
}

TEST(CaffeineViewsTest, TheBubbleSaysWhatAClickDoes) {
    ensureWidgets();
    const struct {
        bool on, available;
        const char* help;
        const char* accessibility;
    } cases[] = {
        {true, true, "Kafein açık: bilgisayar ve ekran uyanık", "Kafein açık, kapat"},
        {false, true, "Kafein kapalı: uykuya izin var", "Kafein kapalı, aç"},
        {false, false, "Kafein bu masaüstünde kullanılamıyor", "Kafein kullanılamıyor"},
    };
    for (const auto& c : cases) {
        // The knob's place is an argument of its own, a number apart from the on state; here it is
        // given at rest, 1 for on and 0 for off.
        const CaffeineViews::Bubble bubble = CaffeineViews::bubble(c.on, c.available, c.on ? 1 : 0, 1);
        EXPECT_EQ(bubble.help, c.help);
        EXPECT_EQ(bubble.accessibility, c.accessibility);
        EXPECT_EQ(bubble.button.isEmpty(), !c.available);
        EXPECT_EQ(bubble.piece.layers[0].opacity, c.available ? 1 : 0.45);
        EXPECT_EQ(bubble.piece.height, 44);
        EXPECT_EQ(texts(bubble.piece.layers), (std::vector<QString>{"Kafein"}));
    }
    // The knob sits at the switch's leading end when off and its trailing end when on.
    auto knobX = [](double knob) {
        const CaffeineViews::Bubble bubble = CaffeineViews::bubble(knob > 0.5, true, knob, 1);
        // The knob is the last operation of the first layer, so back() finds it however many are
        // drawn before.
        return bubble.piece.layers[0].ops.back().path.boundingRect().left();
    };
    const double width = CaffeineViews::bubbleWidth();
    // The switch is 34 wide and ends 9 before the bubble's edge; the knob, 15 wide, keeps 2.5 from
    // either end. Turning on moves its left edge by 34 - 15 - 2 * 2.5 = 14.
    EXPECT_NEAR(knobX(0), width - 9 - 34 + 2.5, 0.01);
    EXPECT_NEAR(knobX(1), width - 9 - 2.5 - 15, 0.01);
}

// --- The update section -----------------------------------------------------------------------

class UpdateSectionTest : public ::testing::Test {
protected:
    UpdateSectionTest() { ensureWidgets(); }
    // Builds a check for a running build of 120 unless told otherwise; nullopt stands for a
    // development build. The fetcher only counts and keeps the callback, so a check stays under
    // way until the test calls waiting.
    std::unique_ptr<UpdateCheck> check(std::optional<std::int64_t> build = 120) {
        return std::make_unique<UpdateCheck>(build, settings, clock, [this](UpdateCheck::Done done) {
            ++fetches;
            waiting = std::move(done);
        });
    }
    // Members are built in the order they are declared, and settings takes its path from dir, so
    // dir has to come first.
    TempDir dir;
    Settings settings{dir / "settings.json"};
    ManualClock clock;
    RecordingOpener opener;
    int fetches = 0;
    UpdateCheck::Done waiting;
};

TEST_F(UpdateSectionTest, TheContentFollowsTheCheck) {
    using UpdateSectionView::content;
    auto update = check();
    EXPECT_FALSE(content(*update).offer);
    EXPECT_EQ(content(*update).status, "Henüz denetlenmedi.");
    EXPECT_TRUE(content(*update).checkEnabled);

    update->check(clock.now());
    EXPECT_EQ(content(*update).status, "Denetleniyor…");
    EXPECT_FALSE(content(*update).checkEnabled);
    waiting(std::nullopt);
    EXPECT_EQ(content(*update).status, "Şu an denetlenemedi. İnternet bağlantını kontrol et.");
    EXPECT_TRUE(content(*update).checkEnabled);

    // A known release stays listed when skipped and with the switch off.
    update->remember(Release{"1.4", 140, {"Yeni maskot", "Daha hızlı"}});
    update->skip();
    settings.set(SettingKey::updateCheck, false);
    // Build 140 is newer than the running 120, which is what makes it an offer; the next test
    // remembers build 120 and the offer goes away.
    const auto shown = content(*update);
    ASSERT_TRUE(shown.offer);
    EXPECT_EQ(shown.offer->title, "Pindle 1.4");
    EXPECT_EQ(shown.offer->notes, (std::vector<QString>{"• Yeni maskot", "• Daha hızlı"}));
    EXPECT_FALSE(shown.notify);
    // The feed's notes show their escapes and lose their overrides; right-to-left ones are isolated.
    update->remember(Release{"1.5", 150, {"Yeni\x1b]8;;x\x07 s\u202eürüm", "\u05d7\u05d3\u05e9"}});
    // ESC becomes ⟪ESC⟫ and the bell character ⟪U+0007⟫, the override U+202E disappears, and the
    // Hebrew note is wrapped in U+2068 and U+2069 so that its direction cannot reorder the bullet
    // or the text around it.
    EXPECT_EQ(content(*update).offer->notes,
              (std::vector<QString>{QStringLiteral("• Yeni\u27EAESC\u27EB]8;;x\u27EAU+0007\u27EB sürüm"), QStringLiteral("• \u2068\u05d7\u05d3\u05e9\u2069")}));

    // Without a build number there is nothing to compare a release with, so the button stays off.
    auto development = check(std::nullopt);
    EXPECT_EQ(content(*development).status, "Geliştirme derlemesi denetlenmez.");
    EXPECT_FALSE(content(*development).checkEnabled);
    // The footer states how often the check runs, where it looks and what it sends. This
    // comparison covers only the wording, so a change to the check's timing or address has to be
    // carried over here by hand.
    EXPECT_EQ(UpdateSectionView::footer(),
              "Günde bir kez (ulaşamazsa saatte bir) pindle.app’daki sürüm dosyasına bakar. Senin ve "
              "bilgisayarın hakkında bilgi göndermez; sunucu her istekte olduğu gibi IP adresini görür. "
              "Kendiliğinden bir şey indirmez.");
}

TEST_F(UpdateSectionTest, ItsButtonsAndSwitchActOnTheCheck) {
    auto update = check();
    update->remember(Release{"1.4", 140, {}});
    UpdateSection section(*update, settings, clock, opener, "/opt/Pindle");
    // Looked up by title each time, since the buttons come and go with the offer: a pointer kept
    // from before could be stale.
    auto button = [&](const QString& title) -> QPushButton* {
        for (QPushButton* b : section.findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return nullptr;
    };
    ASSERT_NE(button("İndir"), nullptr);
    button("İndir")->click();
    EXPECT_EQ(opener.opened, (std::vector<std::string>{std::string(UpdateCheck::downloadPage)}));

    // A check by hand fetches even with the switch off, and the button waits for it.
    settings.set(SettingKey::updateCheck, false);
    // Lets queued updates run before the section is looked at again.
    QCoreApplication::processEvents();
    button("Şimdi denetle")->click();
    EXPECT_EQ(fetches, 1);
    QCoreApplication::processEvents();
    // A check is under way until waiting is called, so a second click cannot start another.
    EXPECT_FALSE(button("Şimdi denetle")->isEnabled());
    waiting(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(button("Şimdi denetle")->isEnabled());

    QCheckBox* notify = section.findChild<QCheckBox*>();
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->text(), "Yeni sürüm çıkınca haber ver");
    EXPECT_FALSE(notify->isChecked());
    notify->click();
    // Read by the raw key instead of SettingKey::updateCheck, so the name it is stored under is
    // checked as well.
    EXPECT_EQ(settings.object("updateCheck"), QVariant(true));
    // Without a known release only the status row and the switch remain.
    update->remember(Release{"1.2", 120, {}});
    // Build 120 equals the running build, so it is no offer and takes the place of 1.4.
    QCoreApplication::processEvents();
    EXPECT_EQ(section.section().rowCount(), 2);
    EXPECT_EQ(button("İndir"), nullptr);
}

TEST_F(UpdateSectionTest, AFeedsNotesShowInTheAboutPaneAsTheyAreWritten) {
    // 21 characters that pass the feed's checks; read as markup, drawing the label loads
    // /dev/zero as a picture until memory runs out.
    const std::string note = "<img src=\"/dev/zero\">";
    auto update = check();
    update->remember(Release{"1.4", 140, {note}});
    // Nothing here creates the characters' folder, so the pane has to do without any character.
    AboutPane pane(*update, settings, clock, opener, dir / "no-characters", "/opt/Pindle");
    QLabel* shown = nullptr;
    for (QLabel* label : pane.findChildren<QLabel*>())
        if (label->text() == QString::fromStdString("• " + note)) shown = label;
    // These two checks have to stop the test: going on with a label that reads markup would draw
    // it below.
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->textFormat(), Qt::PlainText);
    // Laid out and drawn for real: a line of text, as wide as its characters.
    pane.resize(560, 700);
    const QImage drawn = pane.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
    // Shown as plain text the label is wider than its first eight characters; as markup there
    // would be no such words to measure.
    EXPECT_GT(shown->sizeHint().width(), shown->fontMetrics().horizontalAdvance("<img src"));
}

TEST_F(UpdateSectionTest, ANoteWithoutSpacesWrapsInsteadOfWideningTheSection) {
    auto update = check();
    update->remember(Release{"1.4", 140, {"Kısa bir not"}});
    const UpdateSection plain(*update, settings, clock, opener, "/opt/Pindle");
    // 20 + 140 = 160 characters with no space among them, nowhere for ordinary word wrapping to
    // break.
    const std::string longNote = "https://example.com/" + std::string(140, 'n');
    update->remember(Release{"1.5", 150, {longNote}});
    UpdateSection section(*update, settings, clock, opener, "/opt/Pindle");
    // A word that cannot be broken would set the section's minimum width and push the pane wider.
    EXPECT_LE(section.minimumSizeHint().width(), plain.minimumSizeHint().width());
    // The pane holding it can be as narrow as the one with an ordinary note.
    const AboutPane pane(*update, settings, clock, opener, dir / "no-characters", "/opt/Pindle");
    update->remember(Release{"1.4", 140, {"Kısa bir not"}});
    const AboutPane plainPane(*update, settings, clock, opener, dir / "no-characters", "/opt/Pindle");
    EXPECT_LE(pane.minimumSizeHint().width(), plainPane.minimumSizeHint().width());

    WrappingNote* note = nullptr;
    for (auto* n : section.findChildren<WrappingNote*>())
        if (n->text() == QString::fromStdString("• " + longNote)) note = n;
    ASSERT_NE(note, nullptr);
    const std::vector<QString> lines = note->brokenLines(300);
    ASSERT_GE(lines.size(), 2u);
    QString joined;
    for (const QString& line : lines) {
        EXPECT_LE(note->fontMetrics().horizontalAdvance(line), 300);
        joined += line;
    }
    // The pieces put together give the text back unchanged: breaking adds no hyphen and drops no
    // character.
    EXPECT_EQ(joined, note->text());
    // The layout asks for this height, so it must count the same lines that brokenLines returns.
    EXPECT_EQ(note->heightForWidth(300), static_cast<int>(lines.size()) * note->fontMetrics().lineSpacing());
    // Drawn at that width for real.
    note->resize(300, note->heightForWidth(300));
    EXPECT_FALSE(note->grab().toImage().isNull());
    // A note of ordinary words wraps at its spaces as any note does.
    const WrappingNote words(QStringLiteral("• Yeni maskot ve daha hızlı açılış"));
    // An empty list means the note has no breaks of its own to make; its height must then equal
    // that of an ordinary note.
    EXPECT_TRUE(words.brokenLines(300).empty());
    // No parent is given to settingsNote, so the unique_ptr owns the label and deletes it.
    const std::unique_ptr<QLabel> same(settingsNote(words.text()));
    EXPECT_EQ(words.heightForWidth(300), same->heightForWidth(300));
}

// Installing a newer release means putting it over the copy that runs: the note names the
// folder that copy lies in, the one a move put it in.
TEST_F(UpdateSectionTest, TheInstructionNamesTheFolderTheRunningCopyLiesIn) {
    auto update = check();
    update->remember(Release{"1.4", 140, {}});
    // HOME has to be set when this runs, as a path cannot be built from a null pointer.
    const std::filesystem::path home = std::getenv("HOME");
    // A folder under home is written with ~, the others in full; the last case has letters outside
    // ASCII in its path.
    const struct {
        std::filesystem::path bundle;
        QString folder;
    } cases[] = {{home / "Applications/Pindle", "~/Applications"}, {"/opt/Pindle", "/opt"},
                 {"/home/ada/İndirilenler/Pindle", "/home/ada/İndirilenler"}};
    for (const auto& c : cases) {
        const QString told = "İndir, Pindle’den çık ve yeni kopyayı " + c.folder +
                             " klasöründeki eskisinin üstüne koy. Ayarların ve bağlantıların kalır.";
        // The sentence is checked twice, from the function and then in a pane built for the same
        // bundle, so the pane cannot go on naming a folder of its own.
        EXPECT_EQ(UpdateSectionView::instruction(c.bundle), told);
        const AboutPane pane(*update, settings, clock, opener, dir / "no-characters", c.bundle);
        bool shown = false;
        for (const QLabel* label : pane.findChildren<QLabel*>()) {
            EXPECT_FALSE(label->text().contains("Uygulamalar")) << label->text().toStdString();
            shown = shown || label->text() == told;
        }
        EXPECT_TRUE(shown) << c.folder.toStdString();
    }
}

TEST_F(UpdateSectionTest, TheAboutPaneNamesTheAppItsVersionAndItsLinks) {
    auto update = check();
    AboutPane pane(*update, settings, clock, opener, dir / "no-characters", "/opt/Pindle");
    std::vector<QString> labels;
    for (QLabel* label : pane.findChildren<QLabel*>()) labels.push_back(label->text());
    auto has = [&](const QString& text) { return std::find(labels.begin(), labels.end(), text) != labels.end(); };
    EXPECT_TRUE(has("Pindle"));
    EXPECT_TRUE(has(QString::fromStdString(versionLine(appVersion(), true))));
    EXPECT_EQ(versionLine("geliştirme", true), "Sürüm geliştirme · ön sürüm");
    EXPECT_TRUE(has("Soru ve geri bildirim"));
    EXPECT_TRUE(has("Gizlilik"));
    EXPECT_EQ(AboutPane::privacyText(), "pindle.app/pindle/gizlilik");
    for (QLabel* label : pane.findChildren<QLabel*>())
        if (label->text().contains("href")) emit label->linkActivated(label->text().section('"', 1, 1));
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"mailto:merhaba@pindle.app?subject=Pindle",
                                                       "https://pindle.app/pindle/gizlilik/"}));
    EXPECT_EQ(pane.findChild<UpdateSection*>(), &pane.updateSection());
}

TEST_F(UpdateSectionTest, TheSidebarAndTheAboutPaneShowOneIdentityWithTheBuildsVersion) {
    struct Case {
        IdentityHeader::Size size;
        QString version;
        int markSide;
        int nameSize;
        QString readOut;
    };
    const QString version = QString::fromStdString(appVersion());
    const std::vector<Case> cases = {
        {IdentityHeader::Size::sidebar, "Sürüm " + version, 36, 13, ""},
        {IdentityHeader::Size::about, "Sürüm " + version + " · ön sürüm", 56, 17,
         "Pindle, Sürüm " + version + " · ön sürüm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markSide);
        IdentityHeader header(c.size, {}, settings, [] { return std::vector<PackInfo>{}; });
        std::vector<QLabel*> labels;
        // Only direct children count, and the mark is left out, so the list is the name followed
        // by the version.
        for (QLabel* label : header.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<IdentityMark*>(label)) labels.push_back(label);
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[0]->text(), "Pindle");
        EXPECT_EQ(labels[0]->font().pixelSize(), c.nameSize);
        EXPECT_EQ(labels[1]->text(), c.version);
        EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);
        EXPECT_EQ(IdentityHeader::versionText(c.size), c.version);
        const auto* mark = header.findChild<IdentityMark*>("identity-mark");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->width(), c.markSide);
        EXPECT_EQ(header.accessibleName(), c.readOut);
    }
}

TEST(AppMarkTest, TheChosenCharacterSitsUnderTheNotch) {
    ensureWidgets();
    const std::vector<PackInfo> packs = {{"tov", "Tov", "/a"}, {"mia", "Mia", "/b"}};
    // Picks by id, falls back to the first pack for an unknown id, and gives nothing when there
    // are no packs. The folders named here need not exist for that.
    EXPECT_EQ(AppMark::chosen(packs, "mia")->id, "mia");
    EXPECT_EQ(AppMark::chosen(packs, "yok")->id, "tov");
    EXPECT_FALSE(AppMark::chosen({}, "tov"));

    // A sheet of two red frames: the thumbnail is the first square, as tall as the sheet.
    TempDir dir;
    QImage sheet(64, 32, QImage::Format_ARGB32);
    // Blue goes everywhere first, then columns 0 to 31 turn red, so (31, 16) lies in the last red
    // column and a wider cut would take in blue.
    sheet.fill(Qt::blue);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) sheet.setPixelColor(x, y, Qt::red);
    std::filesystem::create_directories(dir / "mia");
    ASSERT_TRUE(sheet.save(QString::fromStdString((dir / "mia/idle.png").string())));
    const auto thumbnail = PetThumbnail::image({"mia", "Mia", dir / "mia"});
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(32, 32));
    EXPECT_EQ(thumbnail->pixelColor(31, 16), QColor(Qt::red));
    EXPECT_FALSE(PetThumbnail::image({"yok", "Yok", dir / "yok"}));

    const QImage mark = AppMark::image(100, 1, thumbnail);
    EXPECT_EQ(mark.pixelColor(0, 0).alpha(), 0);           // rounded corner
    EXPECT_EQ(mark.pixelColor(50, 5), QColor(Qt::black));  // the notch
    EXPECT_EQ(mark.pixelColor(50, 60), QColor(Qt::red));   // the character
    const QImage bare = AppMark::image(100, 1, std::nullopt);
    EXPECT_NE(bare.pixelColor(50, 60), QColor(Qt::red));
}

// --- The placement window -----------------------------------------------------------------------

struct MoveRecorder {
    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // model or window that holds it; declaring it before them ensures that.
    PlacementModel::Move move() {
        return [this](std::function<void(std::optional<QString>)> done) {
            ++moves;
            // Called with a text it reports a failed move, with nullopt a finished one.
            finish = std::move(done);
        };
    }
    int moves = 0;
    std::function<void(std::optional<QString>)> finish;
};

TEST(PlacementModelTest, OneMoveAtATimeAndItsFailureShown) {
    ensureWidgets();
    MoveRecorder recorder;
    int stays = 0;
    PlacementModel model(AppPlacement::Place::temporary, recorder.move(), [&] { ++stays; });
    model.run();
    model.run();
    EXPECT_EQ(recorder.moves, 1);
    EXPECT_TRUE(model.busy());
    const QString running = QString::fromStdString(AppPlacement::runningText("/opt/Pindle"));
    recorder.finish(running);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.failure(), running);
    // Trying again clears the failure while it runs.
    model.run();
    EXPECT_FALSE(model.failure());
    recorder.finish(std::nullopt);
    model.stay();
    EXPECT_EQ(stays, 1);
}

// The window names the folder the move really goes to, and promises nothing about permissions,
// which Linux does not keep with a copy of an app: what a move or a vanished copy breaks is the
// start at login, whose entry names the app's path.
TEST(PlacementViewTest, TheTextsNameTheFolderTheMoveGoesTo) {
    ensureWidgets();
    TempDir dir;
    // The two folders AppPlacement moves to, as the window the launch shows names them.
    const struct {
        std::filesystem::path destination;
        QString folder;
    } cases[] = {{std::filesystem::path(std::getenv("HOME")) / "Applications", "~/Applications"}, {"/opt", "/opt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const std::filesystem::path& destination = c.destination;
        Settings settings(dir / "settings.json");
        MoveRecorder recorder;
        // The window works out the folder's short name from the destination; the same name is then
        // fed to the text functions below.
        const PlacementWindow window(AppPlacement::Place::elsewhere, settings, "/home/ada/Downloads/Pindle",
                                     destination, recorder.move(), {});
        ASSERT_EQ(window.folder(), c.folder);
        const QString& f = c.folder;
        EXPECT_EQ(PlacementView::headline(f), "Önce " + f + "\nklasörüne taşıyalım.");
        // The first flag means a move is under way, the second that the last one failed.
        EXPECT_EQ(PlacementView::moveLabel(false, false, f), f + " klasörüne taşı");
        EXPECT_EQ(PlacementView::moveLabel(true, false, f), "Taşınıyor…");
        EXPECT_EQ(PlacementView::moveLabel(false, true, f), "Yeniden dene");
        EXPECT_EQ(PlacementView::lead(AppPlacement::Place::temporary, f),
                  "Pindle şu an geçici bir yerden açıldı.\nBuradan kullanırsan girişte açılma kalıcı olmaz.");
        EXPECT_EQ(PlacementView::lead(AppPlacement::Place::elsewhere, f),
                  "Pindle şu an " + f + " klasöründe değil.\nSonradan taşırsan girişte açılmayı yeniden açman "
                  "gerekebilir.");
        EXPECT_EQ(PlacementView::information(std::nullopt, f),
                  "Pindle kendini " + f + "/Pindle klasörüne kopyalar ve oradan yeniden açılır.\nEski bir kopya "
                  "varsa Çöp’e gider.");
        // The failure text is made from the full path, yet the line must show the short form of
        // the folder, ~/Applications/Pindle in the first case.
        EXPECT_EQ(PlacementView::information(QString::fromStdString(AppPlacement::runningText(destination / "Pindle")), f),
                  "Taşınamadı. " + f + "/Pindle şu an açık. Önce ondan çık, sonra yeniden dene. İstersen dosya "
                  "yöneticisinde " + f + " klasörüne sürükle.");
        // Nothing of macOS's folders or permissions anywhere on the window.
        for (const auto place : {AppPlacement::Place::temporary, AppPlacement::Place::elsewhere})
            for (const std::optional<QString>& failure : {std::optional<QString>(), std::optional<QString>("x")}) {
                const PlacementView::Drawing drawing = PlacementView::build(place, f, false, failure, {});
                for (const PaintOp& op : drawing.list.layer("placement-text")->ops)
                    for (const TextRun& run : op.runs)
                        EXPECT_FALSE(run.text.contains("Uygulamalar") || run.text.contains("izin")) << run.text.toStdString();
            }
    }
}

TEST(PlacementViewTest, TextsAndButtonsFollowTheModel) {
    ensureWidgets();
    using PlacementView::Button;
    const QString folder = QStringLiteral("~/Applications");
    const auto asking = PlacementView::build(AppPlacement::Place::elsewhere, folder, false, std::nullopt, {});
    // hits[0] is the move button and hits[1] the staying one; the window tests index them the same
    // way.
    ASSERT_EQ(asking.hits.size(), 2u);
    EXPECT_TRUE(asking.hits[0].enabled && asking.hits[1].enabled);
    // The move in the middle of the bottom row, staying at its right end, 34 above the bottom.
    EXPECT_DOUBLE_EQ(asking.hits[0].rect.center().x(), 460);
    // The drawing is 920 by 620: 460 is half the width, the move's bottom edge is at 586 and the
    // staying button ends at 878.
    EXPECT_DOUBLE_EQ(asking.hits[0].rect.bottom(), 620 - 34);
    EXPECT_DOUBLE_EQ(asking.hits[1].rect.right(), 920 - 42);
    // Only a lower limit, because the label holds the folder's name and can be longer.
    EXPECT_GE(asking.hits[0].rect.width(), 168);
    EXPECT_DOUBLE_EQ(asking.hits[0].rect.height(), 46);

    const auto moving = PlacementView::build(AppPlacement::Place::elsewhere, folder, true, std::nullopt, {});
    EXPECT_FALSE(moving.hits[0].enabled);
    EXPECT_FALSE(moving.hits[1].enabled);
    const Layer* stay = moving.list.layer("placement-stay");
    ASSERT_NE(stay, nullptr);
    EXPECT_LT(stay->opacity, 1);
    // The failure line is amber.
    const auto failed = PlacementView::build(AppPlacement::Place::temporary, folder, false, QString("x"), {});
    // Stays false when no run starts with the prefix, so a missing line fails as well as a wrong
    // colour.
    bool amber = false;
    for (const PaintOp& op : failed.list.layer("placement-text")->ops)
        for (const TextRun& run : op.runs)
            if (run.text.startsWith("Taşınamadı.")) amber = run.colour == OnboardingPalette::warn();
    EXPECT_TRUE(amber);
}

TEST(PlacementWindowTest, StayingRemembersAStrayFolderButNotATemporaryOne) {
    ensureWidgets();
    TempDir dir;
    Settings settings(dir / "settings.json");
    for (const AppPlacement::Place place : {AppPlacement::Place::elsewhere, AppPlacement::Place::temporary}) {
        // Clears what the earlier pass stored, so contains() below speaks of this pass alone.
        settings.remove(SettingKey::placementSkipped);
        MoveRecorder recorder;
        int stays = 0, quits = 0;
        PlacementWindow window(place, settings, "/home/ada/Downloads/Pindle", "/opt", recorder.move(), [&] { ++stays; });
        // Counts the quits: staying closes the window too, and that must not be taken for leaving
        // it unanswered.
        window.setQuit([&] { ++quits; });
        window.show();
        window.model().stay();
        EXPECT_EQ(stays, 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(quits, 0);
        // Only staying in a lasting folder is stored; from a temporary place nothing is
        // remembered.
        EXPECT_EQ(settings.contains("placementSkipped"), place == AppPlacement::Place::elsewhere);
    }
    // The last pass was the temporary one, so the key is gone and text() gives an empty string.
    EXPECT_EQ(settings.text(SettingKey::placementSkipped), "");
}

TEST(PlacementWindowTest, TabStepsBetweenTheButtonsAndSpaceOrReturnPressesTheRingedOne) {
    ensureWidgets();
    TempDir dir;
    Settings settings(dir / "settings.json");
    using Button = PlacementView::Button;
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        MoveRecorder recorder;
        int stays = 0;
        PlacementWindow window(AppPlacement::Place::temporary, settings, "/tmp/Pindle", "/opt", recorder.move(),
                               [&] { ++stays; });
        window.setQuit([] {});
        window.show();
        EXPECT_EQ(window.pointer().focused, std::nullopt);
        // Nothing is ringed at first; Tab goes to the move, then the staying button, then round
        // again, and Backtab goes the other way.
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(window.pointer().focused, Button::move);
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(window.pointer().focused, Button::stay);
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(window.pointer().focused, Button::move) << "round to the first";
        QTest::keyClick(&window, Qt::Key_Backtab);
        EXPECT_EQ(window.pointer().focused, Button::stay);
        // Pressed without a release, because Space acts on the release while Return acts on the
        // press.
        QTest::keyPress(&window, key);
        if (key == Qt::Key_Space) {
            EXPECT_EQ(window.pointer().pressed, Button::stay) << "held while Space is down";
            EXPECT_EQ(stays, 0);
            QTest::keyRelease(&window, key);
        }
        EXPECT_EQ(stays, 1);
        EXPECT_EQ(recorder.moves, 0);
    }
    // A click moves no ring: Return is the move's again.
    MoveRecorder recorder;
    int stays = 0;
    PlacementWindow window(AppPlacement::Place::temporary, settings, "/tmp/Pindle", "/opt", recorder.move(), [&] { ++stays; });
    window.setQuit([] {});
    window.show();
    // The rectangles come from a drawing made with the window's own place, folder and state;
    // another folder would change the move's label and could change its width.
    const auto drawing = PlacementView::build(AppPlacement::Place::temporary, "/opt", false, std::nullopt, {});
    QTest::mousePress(&window, Qt::LeftButton, {}, drawing.hits[1].rect.center().toPoint());
    EXPECT_EQ(window.pointer().pressed, Button::stay);
    EXPECT_EQ(window.pointer().focused, std::nullopt);
    // Let go over the move button, so the press that began on the staying one must come to
    // nothing.
    QTest::mouseRelease(&window, Qt::LeftButton, {}, drawing.hits[0].rect.center().toPoint());
    EXPECT_EQ(stays, 0) << "let go off the button";
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(recorder.moves, 1);
}

TEST(PlacementWindowTest, ReturnMovesOnceAndClosingUnansweredQuits) {
    ensureWidgets();
    TempDir dir;
    Settings settings(dir / "settings.json");
    MoveRecorder recorder;
    int stays = 0, quits = 0;
    PlacementWindow window(AppPlacement::Place::temporary, settings, "/tmp/Pindle", "/opt", recorder.move(),
                           [&] { ++stays; });
    window.setQuit([&] { ++quits; });
    window.show();
    QTest::keyClick(&window, Qt::Key_Return);
    // The move from the first Return is still unfinished, so this one must not start another.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(recorder.moves, 1);
    // While it moves, staying cannot be clicked.
    const auto drawing = PlacementView::build(AppPlacement::Place::temporary, "/opt", true, std::nullopt, {});
    QTest::mouseClick(&window, Qt::LeftButton, {}, drawing.hits[1].rect.center().toPoint());
    EXPECT_EQ(stays, 0);
    // A failed move is no answer, so closing the window afterwards still counts as leaving the
    // question open and quits.
    recorder.finish(QStringLiteral("Kopyalanamadı (izin yok)."));
    window.close();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(stays, 0);
    EXPECT_FALSE(settings.contains("placementSkipped"));
}

}  // namespace
}  // namespace pindle::test
