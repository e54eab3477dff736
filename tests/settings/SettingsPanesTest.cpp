// The settings panes: which key each control shows and writes, the login item, the sound and
// capture rows, the agents pane's rows, install and removal, and its permissions; the pet pane;
// the hook facts; the window's sidebar, route and rescans.
#include <gtest/gtest.h>

#include <optional>

#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "PackFixtures.h"
#include "SettingsHarness.h"
#include "WidgetsApp.h"
#include "support/NameForms.h"
#include "support/WidgetTexts.h"
#include "decisions/HookFacts.h"
#include "onboardingui/OnboardingScreens.h"
#include "settingsui/AgentsPane.h"
#include "settingsui/AppMark.h"
#include "settingsui/EverydayPanes.h"
#include "settingsui/LimitSettingsSection.h"
#include "settingsui/PetPane.h"
#include "settingsui/SettingsBindings.h"
#include "settingsui/SettingsSlider.h"
#include "settingsui/SettingsWindow.h"
#include "settingsui/SetupViews.h"
#include "settings/UpdateCheck.h"

namespace pindle::test {
namespace {

// Finds a combo box by its accessible name rather than by a label next to it, so a hit also shows
// that the control is named for assistive tools. Gives null when nothing matches.
QComboBox* picker(QWidget& pane, const QString& title) {
    for (QComboBox* box : pane.findChildren<QComboBox*>())
        if (box->accessibleName() == title) return box;
    return nullptr;
}

// Matches the row's title label and returns the whole row, so a test can reach both the slider and
// the value text beside it. Gives null when no title matches.
SettingsSlider* slider(QWidget& pane, const QString& title) {
    for (SettingsSlider* row : pane.findChildren<SettingsSlider*>())
        if (row->titleText()->text() == title) return row;
    return nullptr;
}

// Looks through any kind of button unless a test names one, such as QCheckBox. The match is by
// text alone and takes in hidden buttons, so a result that is not null does not show that the user
// can see it.
template <typename T = QAbstractButton>
T* button(QWidget& pane, const QString& text) {
    for (T* candidate : pane.findChildren<T*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// Asks isVisibleTo rather than isVisible because many tests here never show the pane: isVisible
// would then be false for each label, while isVisibleTo tells whether the label would appear if
// the pane did. The whole text must match, not a part of it.
bool showsText(QWidget& pane, const QString& text) {
    for (QLabel* label : pane.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&pane)) return true;
    return false;
}

// Knows the three panes used in the table below. A case that names another pane gets null here,
// and the test dereferences the result, so extend this switch first.
std::unique_ptr<QWidget> makePane(SettingsPane pane, SettingsServices& services) {
    switch (pane) {
        case SettingsPane::general: return std::make_unique<GeneralPane>(services);
        case SettingsPane::notifications: return std::make_unique<NotificationsPane>(services);
        case SettingsPane::appearance: return std::make_unique<AppearancePane>(services);
        default: return nullptr;
    }
}

// --- The everyday panes: each control's key ----------------------------------------------------

TEST(EverydayPanesTest, EachControlWritesItsOwnKeyAtOnce) {
    // Comes before the first widget in the tests that build one, because Qt ends the process when
    // a QWidget is constructed without a QApplication.
    ensureWidgets();
    // Tells how a case finds and moves its control. A slider is a titled SettingsSlider row; a
    // position is a plain QSlider known by its accessible name.
    enum class Kind { picker, slider, position, toggle };
    struct Case {
        SettingsPane pane;
        Kind kind;
        QString title;
        int choice;  // a picker's index, a slider's position
        const char* key;
        QVariant stored;
    };
    // Choices are positions, not values. In the retention list index 3 is "1 saat", stored as 60
    // minutes, and index 7 is "12 saat", stored as 720. The reply window's positions 0 and 21 give
    // 15 and 120 seconds, which fits steps of 5 (15 + 21 × 5 = 120). Volume position 500 is stored
    // as 0.5.
    const std::vector<Case> cases = {
        {SettingsPane::general, Kind::picker, "Ekranlar", 1, "screens", QString("internal")},
        {SettingsPane::general, Kind::picker, "Ekranlar", 2, "screens", QString("main")},
        {SettingsPane::general, Kind::slider, "Paneli otomatik kapat", 4, "autoCollapse", 30.0},
        {SettingsPane::general, Kind::picker, "Biten sohbetleri tut", 3, "retentionMinutes", qint64(60)},
        {SettingsPane::general, Kind::picker, "Biten sohbetleri tut", 7, "retentionMinutes", qint64(720)},
        {SettingsPane::notifications, Kind::slider, "Yanıt penceresi", 0, "replyWindow", 15.0},
        {SettingsPane::notifications, Kind::slider, "Yanıt penceresi", 21, "replyWindow", 120.0},
        {SettingsPane::notifications, Kind::slider, "Karar süresi", 57, "decisionWindow", 300.0},
        {SettingsPane::notifications, Kind::toggle, "Bildirim sesi", 0, "tapEnabled", false},
        {SettingsPane::notifications, Kind::picker, "Ses", 1, "notifySound", QString("glass")},
        {SettingsPane::notifications, Kind::position, "Ses seviyesi", 500, "tapVolume", 0.5},
        {SettingsPane::appearance, Kind::slider, "Cam koyuluğu", 1000, "glassTint", 0.9},
        {SettingsPane::appearance, Kind::picker, "Mesaj gelince", 4, "arrivalWave", QString("off")},
        {SettingsPane::appearance, Kind::picker, "Mesaj gelince", 1, "arrivalWave", QString("notch")},
    };
    // A new harness for each case, with its own folder and settings file, so a value written by an
    // earlier case cannot make a later one pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(c.choice));
        SettingsHarness world;
        SettingsServices services = world.services();
        auto pane = makePane(c.pane, services);
        switch (c.kind) {
            case Kind::picker: {
                QComboBox* box = picker(*pane, c.title);
                ASSERT_NE(box, nullptr);
                box->setCurrentIndex(c.choice);
                // setCurrentIndex does not emit activated, which Qt keeps for a choice by the
                // user, so the test emits it by hand to stand for the click in the list.
                emit box->activated(c.choice);
                break;
            }
            case Kind::slider: {
                SettingsSlider* row = slider(*pane, c.title);
                ASSERT_NE(row, nullptr);
                // setValue emits valueChanged without a drag or a release, so the key has to be
                // written on the change itself. It emits nothing when the slider is already at
                // that position, so a new case needs a position other than the one the pane starts
                // with.
                row->slider()->setValue(c.choice);
                break;
            }
            case Kind::position: {
                QSlider* found = nullptr;
                for (QSlider* s : pane->findChildren<QSlider*>())
                    if (s->accessibleName() == c.title) found = s;
                ASSERT_NE(found, nullptr);
                found->setValue(c.choice);
                break;
            }
            case Kind::toggle: {
                auto* box = button<QCheckBox>(*pane, c.title);
                ASSERT_NE(box, nullptr);
                // A click flips the switch from what it shows. The case expects false, so it also
                // relies on the sound being on when nothing is stored.
                box->click();
                break;
            }
        }
        const QVariant stored = world.settings.object(c.key);
        // The type is checked on its own because QVariant compares numbers across types: a double
        // 60.0 equals a qint64 60, and a key stored in the wrong type would pass the next line.
        EXPECT_EQ(stored.typeId(), c.stored.typeId()) << stored.typeName();
        EXPECT_EQ(stored, c.stored);
        // Nothing else was written.
        Settings reread(world.settings.file());
        // Read through a second Settings on the same file, which shows that the value had reached
        // the disk and was not only held in memory.
        EXPECT_EQ(reread.object(c.key), c.stored);
    }
}

// Stores values the controls cannot all represent and checks what is displayed. Showing a value
// must not correct the stored one, or opening the window would change the user's settings.
TEST(EverydayPanesTest, ControlsShowStoredValuesHeldToTheirRangesAndForeignChoicesSelectNothing) {
    ensureWidgets();
    SettingsHarness world;
    // Each value meets a different treatment: 500 is beyond the reply window's end and shows as
    // 120, 37 shows unchanged, 45 minutes is not in the list, and 0.29 shows as 28 percent. In
    // binary 0.29 × 100 falls just below 29, so its whole part is 28.
    world.settings.set("replyWindow", 500.0);
    world.settings.set("autoCollapse", 37.0);
    world.settings.set("retentionMinutes", qint64(45));
    world.settings.set("glassTint", 0.29);
    world.settings.set("screens", QString("main"));
    SettingsServices services = world.services();
    NotificationsPane sounds(services);
    EXPECT_EQ(slider(sounds, "Yanıt penceresi")->valueText()->text(), "120 sn");
    EXPECT_EQ(picker(sounds, "Ses")->currentIndex(), 0) << "a missing notifySound is the meow";
    GeneralPane general(services);
    // Index -1 is a combo box with nothing selected. Falling back to a neighbour such as "30 dk"
    // would show a choice the user did not make.
    EXPECT_EQ(picker(general, "Biten sohbetleri tut")->currentIndex(), -1);
    EXPECT_EQ(picker(general, "Ekranlar")->currentText(), "Yalnız ana ekran");
    EXPECT_EQ(slider(general, "Paneli otomatik kapat")->valueText()->text(), "37 sn");
    QStringList kept;
    for (int i = 0; i < picker(general, "Biten sohbetleri tut")->count(); ++i)
        kept << picker(general, "Biten sohbetleri tut")->itemText(i);
    // The order matters beyond the look: the table in the test above picks entries by index, so a
    // new entry in the middle moves its cases 3 and 7.
    EXPECT_EQ(kept, QStringList({"10 dk", "20 dk", "30 dk", "1 saat", "2 saat", "3 saat", "6 saat", "12 saat"}));
    AppearancePane look(services);
    EXPECT_EQ(slider(look, "Cam koyuluğu")->valueText()->text(), "%28");
    // A change made elsewhere shows at once.
    world.settings.set("screens", QString("internal"));
    EXPECT_EQ(picker(general, "Ekranlar")->currentText(), "Yalnız dahili");
    EXPECT_EQ(world.settings.object("retentionMinutes"), QVariant(qint64(45))) << "showing writes nothing";
}

// Switches the sound off and on, first by clicks and then through the settings, and checks that
// the dependent rows change whether they can be used but keep their selection.
TEST(EverydayPanesTest, SoundOffGreysItsChoicesButKeepsThem) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set("notifySound", QString("glass"));
    SettingsServices services = world.services();
    NotificationsPane pane(services);
    QComboBox* sound = picker(pane, "Ses");
    button<QCheckBox>(pane, "Bildirim sesi")->click();
    EXPECT_FALSE(sound->isEnabled());
    for (QSlider* s : pane.findChildren<QSlider*>())
        if (s->accessibleName() == "Ses seviyesi") {
            EXPECT_FALSE(s->isEnabled());
        }
    EXPECT_EQ(world.settings.object("notifySound"), QVariant(QString("glass")));
    // Index 1 is "glass", stored above. The greyed row goes on showing it, so switching the sound
    // on again brings back the same choice.
    EXPECT_EQ(sound->currentIndex(), 1);
    button<QCheckBox>(pane, "Bildirim sesi")->click();
    EXPECT_TRUE(sound->isEnabled());

    // Set elsewhere: the switch and the rows that depend on it follow together.
    QSlider* level = nullptr;
    for (QSlider* s : pane.findChildren<QSlider*>())
        if (s->accessibleName() == "Ses seviyesi") level = s;
    // Vouches for the earlier loop over the sliders too, which would check nothing if no slider
    // had this name.
    ASSERT_NE(level, nullptr);
    // The second click left the sound on, so storing false and then true are both real changes and
    // each has something to announce to the pane.
    for (const bool on : {false, true}) {
        world.settings.set(SettingKey::tapEnabled, on);
        EXPECT_EQ(button<QCheckBox>(pane, "Bildirim sesi")->isChecked(), on);
        EXPECT_EQ(sound->isEnabled(), on);
        EXPECT_EQ(level->isEnabled(), on);
    }
    world.settings.set(SettingKey::tapVolume, 0.25);
    // The slider counts in thousandths: 0.25 is position 250.
    EXPECT_EQ(level->value(), 250) << "the volume in effect";
}

// A row says what the sounds do only where Do Not Disturb cannot be read or nothing can be
// heard, and never that they play on without a sound output.
TEST(EverydayPanesTest, SoundRowSaysWhatTheSoundsDoHereAndOffersNothingItCannotDo) {
    ensureWidgets();
    const QString playsOn = QStringLiteral("Bu masaüstünde Odak durumu okunamıyor; Pindle sesleri çalmaya devam eder.");
    const QString silent = QStringLiteral("Ses çıkışına ulaşılamıyor; Pindle şu an ses çalamaz.");
    const QString both =
        QStringLiteral("Bu masaüstünde Odak durumu okunamıyor. Ses çıkışına da ulaşılamıyor; Pindle şu an ses çalamaz.");
    struct Case {
        bool readable, output;
        std::optional<QString> note;
    };
    // The four combinations of the two facts. Without a note the optional is empty and equals none
    // of the texts, so the first case expects all three to be absent.
    const Case cases[] = {{true, true, std::nullopt}, {false, true, playsOn}, {true, false, silent}, {false, false, both}};
    for (const Case& c : cases) {
        SettingsHarness world;
        world.focusReadable = c.readable;
        world.soundOutput = c.output;
        SettingsServices services = world.services();
        NotificationsPane pane(services);
        // Checks the absent notes as well as the expected one. showsText compares whole labels, so
        // the combined note does not count as either of the single ones, although it shares words
        // with them.
        for (const QString& text : {playsOn, silent, both})
            EXPECT_EQ(showsText(pane, text), c.note == text) << c.readable << c.output << text.toStdString();
        EXPECT_EQ(button<QPushButton>(pane, "Erişim ver"), nullptr) << "no permission can make it readable";
    }
}

// Checks the wording first as a plain function of wave and block, then in a pane, where the block
// comes from the permission callbacks and the wave from the settings.
TEST(EverydayPanesTest, CaptureNoteSaysWhyTheEffectCannotPlayAsChosen) {
    using Block = AppearancePane::CaptureBlock;
    struct Case {
        const char* wave;
        Block block;
        QString note;
    };
    const QString waylandRing = "Wayland oturumunda ekran yakalanamıyor; bükülme yerine cam halka kullanılıyor.";
    const QString waylandLight = "Wayland oturumunda ekran yakalanamıyor; bükülme yerine üst kenarda ışık kullanılıyor.";
    const QString noCompositor = "Pencere birleştirici (compositor) çalışmadığı için mesaj gelince efekt oynamıyor.";
    const QString elseRing = "Bu masaüstünde ekran yakalanamıyor; bükülme yerine cam halka kullanılıyor.";
    // "auto" and "notch" need the captured screen, so a capture block gives them a note naming the
    // effect used in its place: the ring for "auto", the edge light for "notch". "glass" and
    // "light" play without capture and get none. Without a compositor "light" is told too, as
    // nothing can play, while "off" has nothing to explain.
    const std::vector<Case> cases = {
        {"auto", Block::none, ""},           {"notch", Block::none, ""},
        {"auto", Block::wayland, waylandRing}, {"notch", Block::wayland, waylandLight},
        {"glass", Block::wayland, ""},       {"light", Block::wayland, ""},
        {"auto", Block::noCompositor, noCompositor}, {"light", Block::noCompositor, noCompositor},
        {"off", Block::noCompositor, ""},    {"auto", Block::unavailable, elseRing},
        {"glass", Block::unavailable, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppearancePane::captureNote(c.wave, c.block), c.note) << c.wave << " " << int(c.block);

    ensureWidgets();
    // Finds "Yenile" only when it would be visible. button() would also return one the pane keeps
    // hidden, and the test must tell the two apart.
    auto recheck = [](QWidget& pane) {
        for (QPushButton* button : pane.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Yenile") && button->isVisibleTo(&pane)) return button;
        // Gives both returns the type QPushButton*. A bare nullptr has a type of its own, and the
        // lambda's return type could not be deduced.
        return static_cast<QPushButton*>(nullptr);
    };
    SettingsHarness world;
    world.canCapture = false;
    world.wayland = true;
    SettingsServices services = world.services();
    {
        AppearancePane pane(services);
        // No wave has been stored yet, so the pane treats it as "auto" and names the ring.
        EXPECT_TRUE(showsText(pane, waylandRing));
        EXPECT_EQ(recheck(pane), nullptr) << "nothing the user can grant in a Wayland session";
        EXPECT_EQ(button<QPushButton>(pane, "Aç"), nullptr);
        // Written through the settings while the pane is open: the note has to follow the chosen
        // wave at once, without a recheck.
        world.settings.set("arrivalWave", QString("glass"));
        EXPECT_FALSE(showsText(pane, waylandRing));
    }

    // An X11 session without a compositing manager: once one runs, "Yenile" finds it.
    world.wayland = false;
    world.compositing = false;
    world.settings.set("arrivalWave", QString("notch"));
    AppearancePane pane(services);
    EXPECT_TRUE(showsText(pane, noCompositor));
    QPushButton* again = recheck(pane);
    ASSERT_NE(again, nullptr);
    // Both facts change before the click, since the pane asks about compositing and about capture
    // separately. The click is what makes it ask again.
    world.compositing = true;
    world.canCapture = true;
    again->click();
    EXPECT_FALSE(showsText(pane, noCompositor));

    // A pane built while capture works shows no row.
    AppearancePane capturing(services);
    EXPECT_FALSE(showsText(capturing, waylandLight));
    EXPECT_EQ(recheck(capturing), nullptr);
}

// Follows one failed write through its whole life: told in the open window, kept across panes and
// in a second window, and cleared by the next write that succeeds. The new value still applies in
// memory while the file cannot be written.
TEST(SettingsWindowTest, AChangeThatCannotBeSavedSaysSoInThePaneUntilOneIsSaved) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set("settingsPane", QString("notifications"));
    // A route of its own, built after the pane was stored, so that the window opens on the
    // notifications pane.
    SettingsRoute route(world.settings);
    SettingsServices services = world.services();
    SettingsServices fresh{world.settings, route, world.check, world.approval, world.updates, nullptr, world.clock,
                           world.opener};
    // The two panes opened here get by with the permissions. The test that opens the agents pane
    // from such a hand-made set copies hookSetup as well.
    fresh.permissions = services.permissions;
    SettingsWindow window(fresh);
    ASSERT_NE(window.paneMessage(), nullptr);
    EXPECT_FALSE(window.paneMessage()->isVisibleTo(&window));

    // A folder where the settings file goes: the write cannot replace it.
    const std::filesystem::path file = world.settings.file();
    std::filesystem::remove(file);
    // The inner folder makes the obstacle a folder with something in it, which a plain remove
    // cannot delete. The test clears it later with remove_all.
    std::filesystem::create_directories(file / "in-the-way");
    auto* sound = button<QCheckBox>(*window.paneContent(), "Bildirim sesi");
    ASSERT_NE(sound, nullptr);
    sound->click();
    const QString said = QString::fromUtf8("Ayarlar kaydedilemedi: Ayarlar dosyasının yerinde bir klasör var (") +
                         QString::fromStdString(file.string()) + QString::fromUtf8("), dokunulmadı. Onu kaldır ya da taşı.");
    EXPECT_EQ(window.paneMessage()->text(), said);
    EXPECT_TRUE(window.paneMessage()->isVisibleTo(&window));
    // The message holds a file path, and a path may contain characters that would read as markup.
    EXPECT_EQ(window.paneMessage()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(sound->isChecked()) << "the value in effect for this run";
    // Told to the caller too, not only shown.
    EXPECT_FALSE(world.settings.set(SettingKey::tapEnabled, true));
    // set() returned false and yet the checkbox below is ticked again: false means not saved, not
    // ignored.
    EXPECT_EQ(world.settings.writeFault(), said);
    EXPECT_TRUE(sound->isChecked());

    // It stays on every pane and in a window opened again, until a change is saved.
    route.setPane(SettingsPane::general);
    // The message belongs to the window and not to the pane's content, so changing the pane leaves
    // it in place.
    EXPECT_EQ(window.paneMessage()->text(), said);
    EXPECT_TRUE(window.paneMessage()->isVisibleTo(&window));
    {
        SettingsWindow again(fresh);
        ASSERT_NE(again.paneMessage(), nullptr);
        EXPECT_EQ(again.paneMessage()->text(), said);
        EXPECT_TRUE(again.paneMessage()->isVisibleTo(&again));
    }
    route.setPane(SettingsPane::notifications);
    // Looked up again because the window replaced its content when the route moved; the earlier
    // pointer belongs to the old pane.
    sound = button<QCheckBox>(*window.paneContent(), "Bildirim sesi");
    ASSERT_NE(sound, nullptr);

    // The next change that is saved clears the line.
    std::filesystem::remove_all(file);
    sound->click();
    EXPECT_TRUE(world.settings.writeFault().isEmpty());
    EXPECT_FALSE(window.paneMessage()->isVisibleTo(&window));
    // The obstacle was removed without putting a file back, so a regular file here proves that the
    // click wrote one.
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// Covers failures that no control caused: one while a window is open, and one with no window at
// all, which a later window has to pick up from the settings when it is built.
TEST(SettingsWindowTest, AChangeTheAppCouldNotSaveShowsInTheWindowOpenOrOpenedLater) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    const std::filesystem::path file = world.settings.file();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");
    const QString said = QString::fromUtf8("Ayarlar kaydedilemedi: Ayarlar dosyasının yerinde bir klasör var (") +
                         QString::fromStdString(file.string()) + QString::fromUtf8("), dokunulmadı. Onu kaldır ya da taşı.");
    {
        SettingsWindow window(services);
        ASSERT_NE(window.paneMessage(), nullptr);
        EXPECT_FALSE(window.paneMessage()->isVisibleTo(&window));
        // Set directly on the settings rather than by a control of the pane, so the window must be
        // listening to the settings themselves to show the failure.
        world.settings.set("v11Migrated", true);
        EXPECT_EQ(window.paneMessage()->text(), said);
        EXPECT_TRUE(window.paneMessage()->isVisibleTo(&window));
    }
    world.settings.setSoon("pet", QString("kedi"));
    // setSoon puts the write off, so flush forces it now; otherwise the attempt might not have
    // been made when the next window is built.
    world.settings.flush();
    SettingsWindow later(services);
    EXPECT_EQ(later.paneMessage()->text(), said);
    EXPECT_TRUE(later.paneMessage()->isVisibleTo(&later));
}

// QLabel's default format guesses from the text whether it is markup, so a label passes here only
// by declaring PlainText, by being a bare picture, or by being rich text that starts with a link
// and holds no image tag.
TEST(SettingsWindowTest, NoLabelOfAnyPaneReadsTextAsMarkup) {
    ensureWidgets();
    SettingsHarness world;
    const QString hostile = "<img src=\"/dev/zero\">";
    // Text from outside enters at two places: the reason for a refused login item and the notes of
    // a release. Both reach labels in the panes visited below.
    world.loginRefusal = hostile.toStdString();
    world.updates.remember(Release{"1.4", 140, {hostile.toStdString(), "<b>kalın</b>"}});
    SettingsServices services = world.services();
    SettingsWindow window(services);
    for (const SettingsPanes::Info& info : SettingsPanes::all()) {
        SCOPED_TRACE(info.raw);
        window.row(info.pane)->click();
        // The refusal becomes visible only after an attempt, so the switch is clicked to bring the
        // text into a label.
        if (info.pane == SettingsPane::general) button<QCheckBox>(window, "Girişte başlat")->click();
        // Counts the labels that carry the outside text. Without the count the test would also
        // pass if that text were never shown.
        int outside = 0;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            const QString text = label->text();
            if (text.contains(hostile) || text.contains("<b>")) ++outside;
            if (label->textFormat() == Qt::PlainText) continue;
            // Pictures, and our own links with their texts escaped.
            if (text.isEmpty() && !label->pixmap().isNull()) continue;
            if (label->textFormat() == Qt::RichText && text.startsWith("<a href=\"") && !text.contains("<img"))
                continue;
            ADD_FAILURE() << "a label that may read markup: " << text.toStdString();
        }
        // General shows the one refusal, About the two release notes, and the other panes nothing
        // from outside. A pane that starts to show such text has to be added here.
        const int expected = info.pane == SettingsPane::general ? 1 : info.pane == SettingsPane::about ? 2 : 0;
        EXPECT_EQ(outside, expected);
    }
}

// Every pane's texts, with the limits strip's choices full and a Codex approval waiting, name
// the app and the strip with the suffixes they take.
TEST(SettingsWindowTest, EveryPaneNamesTheAppAndTheStripWithTheirSuffixes) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set(SettingKey::limitProviders, QString("claude,codex,grok"));
    world.settings.set(SettingKey::limitStripCount, qint64(2));
    // Two picks for a count of two are what fill the strip's choices.
    world.settings.set(SettingKey::limitStripPicks, QString("codex,claude"));
    world.updates.remember(Release{"1.4", 140, {"Yenilikler"}});
    SettingsServices services = world.services();
    SettingsWindow window(services);
    QStringList all;
    for (const SettingsPanes::Info& info : SettingsPanes::all()) {
        window.row(info.pane)->click();
        // Read after each click, because the content changes with the pane. The window's other
        // texts are read again each time, which does no harm.
        for (const QString& text : widgetTexts(window)) {
            // badNameForms lists the wrong forms it finds, so comparing with an empty list prints
            // the offending ones when the check fails.
            EXPECT_EQ(badNameForms(text.toStdString()), std::vector<std::string>{}) << info.raw << ": " << text.toStdString();
            all << text;
        }
    }
    // The texts that carry a suffixed name are among those read.
    const QString joined = all.join('\n');
    for (const char* form : {"Kapalı pindlede", "pindleden yanıt", "pindleye yönelmezsen", "Pindle’nin satırlarını",
                             "bu bilgisayardaki Pindle’ye"})
        EXPECT_TRUE(joined.contains(QString::fromUtf8(form))) << form;
}

TEST(GeneralPaneTest, ARefusedLoginItemSaysWhyAndPutsTheSwitchBack) {
    ensureWidgets();
    SettingsHarness world;
    world.loginRefusal = "Klasör yazılamıyor.";
    SettingsServices services = world.services();
    GeneralPane pane(services);
    EXPECT_FALSE(pane.loginSwitch()->isChecked());
    EXPECT_FALSE(pane.message()->isVisibleTo(&pane));
    // One click makes two requests. setLogin(true) is refused, the reason is shown and the switch
    // goes back; going back asks for setLogin(false), which the harness logs and refuses as well.
    // The switch must not turn round again on that second refusal.
    pane.loginSwitch()->click();
    EXPECT_FALSE(pane.loginSwitch()->isChecked());
    EXPECT_EQ(pane.message()->text(), "Girişte başlatma: Klasör yazılamıyor.");
    EXPECT_TRUE(pane.message()->isVisibleTo(&pane));
    // The refused registration is followed by a removal for the corrected switch.
    EXPECT_EQ(world.logins, (std::vector<bool>{true, false}));

    // A later success keeps the old note.
    world.loginRefusal.reset();
    pane.loginSwitch()->click();
    // With the refusal gone the same switch registers the login item. The note below is left over
    // from the first attempt, so it does not tell the current state.
    EXPECT_TRUE(world.loginOn);
    EXPECT_EQ(pane.message()->text(), "Girişte başlatma: Klasör yazılamıyor.");

    // The switch is read again when the pane is built again.
    GeneralPane again(services);
    EXPECT_TRUE(again.loginSwitch()->isChecked());
    // The note lives in the pane object, so a new pane starts without it, while the switch is read
    // from loginItem and shows on.
    EXPECT_TRUE(again.message()->text().isEmpty());
    button<QPushButton>(again, "Kurulumu göster…")->click();
    EXPECT_EQ(world.onboardings, 1);
}

// --- The agents pane ----------------------------------------------------------------------------

TEST(AgentsPaneModelTest, RowStatusPerAgentAndState) {
    using S = HookSetup::State;
    using T = AgentsPaneModel::Tone;
    struct Case {
        Agent agent;
        std::optional<S> state;
        int waiting;
        AgentsPaneModel::RowStatus expected;
    };
    // Shows which input decides. Grok's row ignores its state and count. An unknown state reads
    // like none, and partial reads like outdated. The waiting count matters only for Codex with
    // current hooks: Claude with a count of 2 is still plainly installed.
    const std::vector<Case> cases = {
        {Agent::grok, S::none, 0, {"Claude’un hook dosyasını okur", std::nullopt, T::quiet}},
        {Agent::grok, S::outdated, 3, {"Claude’un hook dosyasını okur", std::nullopt, T::quiet}},
        {Agent::claude, std::nullopt, 0, {"Kurulu değil", "xmark.circle", T::quiet}},
        {Agent::claude, S::none, 0, {"Kurulu değil", "xmark.circle", T::quiet}},
        {Agent::claude, S::partial, 0, {"Yenile", "arrow.clockwise.circle.fill", T::attention}},
        {Agent::antigravity, S::outdated, 0, {"Yenile", "arrow.clockwise.circle.fill", T::attention}},
        {Agent::codex, S::current, 2, {"Codex’te onay bekliyor", "exclamationmark.triangle.fill", T::attention}},
        {Agent::codex, S::current, 0, {"Kurulu", "checkmark.circle.fill", T::good}},
        {Agent::claude, S::current, 2, {"Kurulu", "checkmark.circle.fill", T::good}},
        {Agent::codex, S::unreadable, 0, {"Dosya okunamıyor", "exclamationmark.triangle.fill", T::attention}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentsPaneModel::rowStatus(c.agent, c.state, c.waiting), c.expected)
            << rawValue(c.agent) << " " << c.expected.text.toStdString();

    // An empty list needs no refresh, and an unreadable file does not ask for one either; a single
    // partial entry among current ones is enough.
    EXPECT_FALSE(AgentsPaneModel::needsRefresh({}));
    EXPECT_FALSE(AgentsPaneModel::needsRefresh({{Agent::claude, S::current}, {Agent::codex, S::unreadable}}));
    EXPECT_TRUE(AgentsPaneModel::needsRefresh({{Agent::claude, S::current}, {Agent::codex, S::partial}}));
}

// Checks the one text that sums up a change over several agents: a headline if at least one did
// not fail, then a line for each failure with its agent's name.
TEST(AgentsPaneModelTest, ReportHeadLineBackupsAndFailures) {
    using O = HookSetup::Outcome;
    const O claudeBacked{Agent::claude, O::Changed{"settings.json.pindle-yedek-1"}};
    const O codexBacked{Agent::codex, O::Changed{"hooks.json.pindle-yedek-2"}};
    const O codexNew{Agent::codex, O::Changed{std::nullopt}};
    const O codexFailed{Agent::codex, O::Failed{"Dosya yazılamadı."}};
    const O claudeFailed{Agent::claude, O::Failed{"Bozuk JSON."}};
    const O same{Agent::antigravity, O::Unchanged{}};
    struct Case {
        std::vector<O> outcomes;
        bool install;
        QString expected;
    };
    // An unchanged agent counts as success: {same, codexFailed} still starts with "Kaldırıldı.".
    // When all fail there is no headline, and no outcomes give an empty text. Backups are listed
    // only for changes that made one, so codexNew adds no name. The install flag chooses the
    // headline's word.
    const std::vector<Case> cases = {
        {{claudeBacked, codexBacked}, true,
         "Kuruldu. Yedekler: settings.json.pindle-yedek-1, hooks.json.pindle-yedek-2"},
        {{claudeBacked, codexNew}, true, "Kuruldu. Yedekler: settings.json.pindle-yedek-1"},
        {{claudeBacked, codexFailed}, true, "Kuruldu. Yedekler: settings.json.pindle-yedek-1\nCodex: Dosya yazılamadı."},
        {{same, codexFailed}, false, "Kaldırıldı.\nCodex: Dosya yazılamadı."},
        {{claudeFailed, codexFailed}, true, "Claude Code: Bozuk JSON.\nCodex: Dosya yazılamadı."},
        {{same}, false, "Kaldırıldı."},
        {{}, true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AgentsPaneModel::report(c.outcomes, c.install), c.expected);
}

TEST(AgentsPaneModelTest, NotesAndFooters) {
    EXPECT_TRUE(AgentsPaneModel::codexNote(2).startsWith("Codex’te 2 hook onayını bekliyor; onaya kadar haber gelmez."));
    EXPECT_TRUE(AgentsPaneModel::codexNote(2).endsWith("onaylar). Sonra yeni bir mesaj gönder."));
    const char* off = "Masaüstünün erişilebilirlik desteği kapalıyken gerçek mesaj kipi kullanılamaz; “Aç” onu açar.";
    // The arguments are Claude's desktop app present, accessibility on, and keys can be pressed.
    // Accessibility is looked at before the keys, so the footer is the same here whether or not
    // keys could be pressed.
    EXPECT_EQ(AgentsPaneModel::replyFooter(true, false, true), off);
    EXPECT_EQ(AgentsPaneModel::replyFooter(true, false, false), off);
    EXPECT_EQ(AgentsPaneModel::replyFooter(true, true, false), "Bu oturumda tuşlara basılamıyor (XTest yok): gerçek mesaj yapıştırılamaz.");
    // With both, what the switch does, in the words of the onboarding card.
    const QString ready = AgentsPaneModel::replyFooter(true, true, true);
    EXPECT_EQ(ready, "Cevabın Claude’daki sohbete kendi mesajın olarak gider. Terminaldeki Claude’a cevap panoya "
                     "kopyalanır.");
    // Ties the footer to the onboarding card: changing the wording in one place alone fails here.
    EXPECT_EQ(ready, PermissionsScreen::fixed(OnboardingPermission::reply).explanation);
    // Linux desktops mostly lack Claude's desktop app: without it, whatever the permissions, the
    // footer says so, as the onboarding card's note does.
    const QString noApp = "Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider.";
    // Goes through all four combinations to show that an absent app outranks both permissions,
    // even when both are granted.
    for (const bool trusted : {false, true})
        for (const bool canPost : {false, true}) EXPECT_EQ(AgentsPaneModel::replyFooter(false, trusted, canPost), noApp);
}

// Waits with qWait, which runs the event loop, so results posted from a worker can arrive; a plain
// sleep would hold them back. The condition is asked once more at the end, so a result from the
// last step still counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) QTest::qWait(10);  // a minute, for a busy machine
    return done();
}

// Takes one pane through installing, waiting for Codex's approval and removing, against real files
// in the harness's home. The steps build on each other, so their order matters.
TEST(AgentsPaneTest, InstallAndRemoveInTheHomeOffTheMainThreadAndShowEachState) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    AgentsPane pane(services);
    for (Agent agent : {Agent::claude, Agent::codex, Agent::antigravity})
        EXPECT_EQ(pane.rowText(agent), "Kurulu değil") << rawValue(agent);
    EXPECT_EQ(pane.rowText(Agent::grok), "Claude’un hook dosyasını okur");
    EXPECT_EQ(pane.installButton()->text(), "Hook’ları kur");

    pane.change(true);
    // change() returns while the work is still going on, so the state checked here is the one in
    // between: busy, with both buttons off.
    EXPECT_TRUE(pane.changing());
    EXPECT_FALSE(pane.installButton()->isEnabled());
    EXPECT_FALSE(pane.removeButton()->isEnabled());
    pane.change(true);  // one at a time
    // The files, the message and the rows may be looked at only after this wait; before it the
    // installation may be half done.
    ASSERT_TRUE(waitFor([&] { return !pane.changing(); }));
    EXPECT_TRUE(pane.message().startsWith("Kuruldu.")) << pane.message().toStdString();
    EXPECT_TRUE(std::filesystem::exists(world.home_ / ".claude/settings.json"));
    EXPECT_TRUE(std::filesystem::exists(world.home_ / ".codex/hooks.json"));
    EXPECT_FALSE(std::filesystem::exists(world.home_ / ".gemini")) << "no .gemini folder: Antigravity is left alone";
    EXPECT_EQ(pane.rowText(Agent::claude), "Kurulu");
    EXPECT_EQ(pane.rowText(Agent::codex), "Kurulu");
    // Success for the whole does not mean each agent was installed: the one without its folder
    // keeps its old row text.
    EXPECT_EQ(pane.rowText(Agent::antigravity), "Kurulu değil");
    EXPECT_TRUE(pane.installButton()->isEnabled());
    // The installation after a visible window asks for one more setup test.
    EXPECT_TRUE(world.check.testing());

    // Codex waits for the user's trust: its row and the note say so.
    world.codexAnswer = 2;
    // Changing codexAnswer tells nobody. reload() makes the approval ask again, and the answer
    // arrives later through the event loop, hence the wait on waiting().
    pane.reload();
    ASSERT_TRUE(waitFor([&] { return world.approval.waiting() == 2; }));
    EXPECT_EQ(pane.rowText(Agent::codex), "Codex’te onay bekliyor");
    EXPECT_TRUE(showsText(pane, AgentsPaneModel::codexNote(2)));
    // The trust is given in Codex's terminal; without the tool its desktop app is the way left.
    QPushButton* approve = button<QPushButton>(pane, "Terminalde onayla");
    ASSERT_NE(approve, nullptr);
    // codexTool is still empty, so this click goes to the desktop app. The next click on the same
    // button finds the path and opens a script instead, which shows that the tool is looked up at
    // the click and not when the pane is built.
    approve->click();
    EXPECT_EQ(world.codexAppOpened, 1);
    world.codexTool = "/usr/bin/codex";
    approve->click();
    ASSERT_EQ(world.scripts.size(), 1u);
    EXPECT_EQ(world.scripts[0].executable, "/usr/bin/codex");

    // Removal takes the same path as installation, with the same wait; the flag alone tells them
    // apart.
    pane.change(false);
    ASSERT_TRUE(waitFor([&] { return !pane.changing(); }));
    EXPECT_TRUE(pane.message().startsWith("Kaldırıldı.")) << pane.message().toStdString();
    EXPECT_EQ(pane.rowText(Agent::claude), "Kurulu değil");
}

// Hooks installed earlier keep running after a folder on the way to their program was opened to
// others: the rows say installed but unsafe, and the note says events arrive and gives the fix.
TEST(AgentsPaneTest, AnUnsafeWayToTheHookProgramIsToldBesideTheInstalledHooks) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    AgentsPane pane(services);
    pane.change(true);
    ASSERT_TRUE(waitFor([&] { return !pane.changing(); }));
    // Sets the starting point. Without it a row that was unsafe from the beginning would pass the
    // check after the folder is opened.
    ASSERT_EQ(pane.rowText(Agent::claude), "Kurulu");

    // The installed program is at support/bin/pindle-hook, so this folder is two levels above it.
    // The check has to look at the whole way and not only at the folder holding the program.
    const std::filesystem::path opened = world.dir / "support";
    std::filesystem::permissions(opened, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    pane.reload();
    // Both agents run the same program, so one open folder marks both rows. Antigravity is left
    // out because nothing was installed for it here.
    for (Agent agent : {Agent::claude, Agent::codex}) EXPECT_EQ(pane.rowText(agent), "Kurulu, yolu güvensiz");
    const std::optional<std::string> fix = world.setup().exposedFolder();
    // Stops the test when no text came back, as the lines below dereference it.
    ASSERT_TRUE(fix);
    EXPECT_NE(fix->find(opened.string()), std::string::npos) << *fix;
    EXPECT_TRUE(showsText(pane, AgentsPaneModel::unsafeNote(*fix)));
    EXPECT_TRUE(AgentsPaneModel::unsafeNote(*fix).startsWith("Hook’lar çalışıyor, haber geliyor"));

    // Takes away just the bit that was added. After a reload the row is back to plain installed
    // with no new installation, so the unsafe state is worked out from the folders each time.
    std::filesystem::permissions(opened, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    pane.reload();
    EXPECT_EQ(pane.rowText(Agent::claude), "Kurulu");
    EXPECT_FALSE(showsText(pane, AgentsPaneModel::unsafeNote(*fix)));
}

TEST(AgentsPaneTest, AChangeThatThrowsEndsWithItsReasonAndTheButtonsBack) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    // Replaces the work itself. An exception that left a worker thread uncaught would end the
    // whole process, and one dropped silently would leave the pane busy for good, so it has to
    // come back as an outcome.
    services.changeHooks = [](const HookSetup&, bool) -> std::vector<HookSetup::Outcome> {
        throw std::runtime_error("out of memory");
    };
    AgentsPane pane(services);
    pane.change(true);
    ASSERT_TRUE(waitFor([&] { return !pane.changing(); })) << "the change heard back";
    EXPECT_TRUE(pane.installButton()->isEnabled());
    EXPECT_TRUE(pane.removeButton()->isEnabled());
    // Told as the installer's own failures are; the exception's English is for the log.
    EXPECT_EQ(pane.message(), "Claude Code: Ayar dosyası kullanılamadı (beklenmedik bir hata).\n"
                              "Codex: Ayar dosyası kullanılamadı (beklenmedik bir hata).");
    // The replaced step wrote nothing, and the row is read from the files again rather than
    // assumed from the request.
    EXPECT_EQ(pane.rowText(Agent::claude), "Kurulu değil");
}

TEST(AgentsPaneTest, AnOutdatedEntryAsksForARefreshInsteadOfTheCodexNote) {
    ensureWidgets();
    SettingsHarness world;
    // Our entry pointing at an old place of the hook executable.
    writeFile(world.home_ / ".codex/hooks.json",
              R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"'/old/place/pindle-hook' codex Stop"}]}]}})");
    // Gives the approval a count to report, so the test can show that the Codex note stays away
    // even when hooks are waiting.
    world.codexAnswer = 1;
    SettingsServices services = world.services();
    AgentsPane pane(services);
    // Waits until the question is answered. Checked earlier, the note would be absent merely
    // because the count was not there yet.
    ASSERT_TRUE(waitFor([&] { return !world.approval.asking(); }));
    EXPECT_EQ(pane.rowText(Agent::codex), "Yenile");
    EXPECT_EQ(pane.installButton()->text(), "Hook’ları yenile");
    EXPECT_TRUE(showsText(pane, AgentsPaneModel::refreshNote));
    EXPECT_FALSE(showsText(pane, AgentsPaneModel::codexNote(world.approval.waiting())));
}

// Walks the permissions up from nothing: neither granted, then accessibility, then key presses
// too, with a recheck after each step because the pane does not watch the harness's fields.
TEST(AgentsPaneTest, PermissionsGateTheRealMessageSwitch) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set("claudeRealMessage", true);
    SettingsServices services = world.services();
    AgentsPane pane(services);
    EXPECT_FALSE(pane.realMessageSwitch()->isEnabled());
    EXPECT_NE(button<QPushButton>(pane, "Aç"), nullptr);
    // Still not granted: "Yenile" turns the stored setting off.
    pane.recheckPermissions();
    // It is the recheck that clears the stored choice. Building the pane with the switch greyed
    // leaves the choice alone, as a later test shows.
    EXPECT_FALSE(world.settings.flag(SettingKey::claudeRealMessage));
    EXPECT_FALSE(pane.realMessageSwitch()->isChecked());

    pane.requestPermissions();
    // The harness only counts the request and trusted stays false, so the pane also opens the
    // accessibility page for the user to do it by hand.
    EXPECT_EQ(world.accessibilityAsked, 1);
    EXPECT_EQ(world.pages, std::vector<SettingsPage>{SettingsPage::accessibility});

    world.trusted = true;
    pane.recheckPermissions();
    // Accessibility alone makes the switch usable. Without key presses the footer explains what
    // cannot be done, instead of greying the switch again.
    EXPECT_TRUE(pane.realMessageSwitch()->isEnabled());
    EXPECT_TRUE(showsText(pane, "Bu oturumda tuşlara basılamıyor (XTest yok): gerçek mesaj yapıştırılamaz."));
    world.canPost = true;
    pane.recheckPermissions();
    EXPECT_TRUE(showsText(pane, "Açık"));
    // The first recheck cleared the stored value, so this click goes from off to on and the check
    // below sees a real write.
    pane.realMessageSwitch()->click();
    EXPECT_TRUE(world.settings.flag(SettingKey::claudeRealMessage));
}

// "Aç" shows at once what it did, or why accessibility is still off and what turns it on.
TEST(AgentsPaneTest, TurningAccessibilityOnShowsTheOutcomeAtOnce) {
    ensureWidgets();
    const QString noService = "Açılamadı. Masaüstünün erişilebilirlik hizmeti çalışmıyor.";
    const QString byHand =
        "Açılamadı. Masaüstü ayarlarında yardımcı teknolojileri (erişilebilirlik) aç, burası güncellenir.";
    struct Case {
        const char* what;
        bool bus;
        bool turnsOn;  // the desktop's switch takes the request
        QString note;  // empty: none shown
        bool asksTheDesktop;
        bool opensSettings;
    };
    // With a bus the pane asks the desktop, then looks at the result and opens the settings page
    // only if nothing changed. Without a bus it does neither, since the request would have nothing
    // to reach, and shows its own note.
    const Case cases[] = {
        {"the switch turns on", true, true, {}, true, false},
        {"the switch stays off", true, false, byHand, true, true},
        {"no session or accessibility bus", false, false, noService, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsHarness world;
        world.canPost = true;
        SettingsServices services = world.services();
        services.permissions.accessibilityBus = [&c] { return c.bus; };
        // The outcome is set before the callback returns, so the pane can show it only if it reads
        // the state again right after asking.
        services.permissions.enableAccessibility = [&world, &c] {
            ++world.accessibilityAsked;
            world.trusted = c.turnsOn;
        };
        AgentsPane pane(services);
        EXPECT_FALSE(showsText(pane, "Açık"));

        pane.requestPermissions();

        EXPECT_EQ(world.accessibilityAsked, c.asksTheDesktop ? 1 : 0);
        // Checked straight after requestPermissions(), with no recheck and no event loop in
        // between.
        EXPECT_EQ(showsText(pane, "Açık"), c.turnsOn) << "no Yenile needed";
        EXPECT_EQ(pane.realMessageSwitch()->isEnabled(), c.turnsOn);
        if (!c.note.isEmpty()) {
            EXPECT_TRUE(showsText(pane, c.note));
        }
        EXPECT_EQ(world.pages.size(), c.opensSettings ? 1u : 0u);
        if (!c.turnsOn) {
            // Switched on by hand later: "Yenile" finds it and the note goes.
            world.trusted = true;
            // From here the row follows trusted alone: in the last case accessibilityBus still
            // says false, and "Açık" must show all the same.
            pane.recheckPermissions();
            EXPECT_TRUE(showsText(pane, "Açık"));
            EXPECT_FALSE(showsText(pane, c.note));
        }
    }
}

// "Aç" pressed at the foot of the pane turns into "Açık" where the user is looking: the pane
// keeps its place, and the keyboard stays in the section, on the switch "Aç" made usable (or,
// where Claude's desktop app is not here and the switch stays greyed, on "Açık"), rather than
// going on to the next control in the window (the setup rows' or the requirement list's
// buttons at the pane's top) and the pane scrolling up after it.
TEST(AgentsPaneTest, TurningAccessibilityOnKeepsThePanesPlaceAndTheKeyboardInItsSection) {
    // Needs a real window, shown and active, because it checks focus and scrolling. It runs once
    // for each place the focus may end up, depending on whether the switch becomes usable.
    ensureWidgets();
    for (const bool app : {true, false}) {
        SCOPED_TRACE(app ? "Claude's desktop app here" : "no Claude desktop app");
        SettingsHarness world;
        world.canPost = true;
        // Chosen before the window is built, so its first content is the agents pane and
        // paneContent() can be cast to it below.
        world.route.setPane(SettingsPane::agents);
        SettingsServices services = world.services();
        services.permissions.claudeApp = [app] { return app; };
        services.permissions.enableAccessibility = [&world] { world.trusted = true; };
        // The pane as the app shows it: the setup rows above, the requirement list with a
        // "Giriş yap".
        services.setupRows = [&world] { return new SettingsSetupRows(world.check, world.route, true); };
        services.agentNeeds = [&world] {
            return new SettingsAgentNeeds([](Provider) { return AgentNeedStatus{true, true, std::nullopt, false}; },
                                          world.check, world.opener);
        };
        SettingsWindow window(services);
        window.show();
        window.activateWindow();
        // Focus goes to a widget only in an active window; without this wait the focus checks
        // would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* pane = qobject_cast<AgentsPane*>(window.paneContent());
        ASSERT_NE(pane, nullptr);
        QScrollArea* scroll = window.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QPushButton* grant = button<QPushButton>(*pane, "Aç");
        ASSERT_NE(grant, nullptr);
        // Scrolled down to the row, the keyboard on "Aç" (reached with Tab, or clicked).
        scroll->ensureWidgetVisible(grant);
        QCoreApplication::processEvents();
        const int at = scroll->verticalScrollBar()->value();
        // At position 0 the later comparison would prove nothing, since a pane that jumps to its
        // top also ends at 0.
        ASSERT_GT(at, 0) << "the pane is taller than the window";
        grant->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), grant);

        // Space presses the focused button, so the button is gone or hidden while it holds the
        // focus, which is the moment Qt would pass the focus on to another control.
        QTest::keyClick(grant, Qt::Key_Space);
        // Lets focus changes and scrolling that were put off to the event loop happen before
        // anything is measured.
        QCoreApplication::processEvents();

        QLabel* on = nullptr;
        for (QLabel* label : pane->findChildren<QLabel*>())
            if (label->text() == "Açık" && label->isVisibleTo(pane)) on = label;
        ASSERT_NE(on, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), at);
        // With the app the switch has become usable and takes the focus. Without it the switch
        // stays disabled and cannot hold the focus, so it goes to the widget around "Açık".
        EXPECT_EQ(QApplication::focusWidget(),
                  app ? static_cast<QWidget*>(pane->realMessageSwitch()) : on->parentWidget());
        // The label's rectangle in the coordinates of the scroll area's visible part. An unchanged
        // scroll value is not enough, as the layout may have moved the row out of sight.
        const QRect seen(on->mapTo(scroll->viewport(), QPoint(0, 0)), on->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << "\"Açık\" in sight, at " << seen.y();
    }
}

// Where Claude's desktop app is not installed a real message has nothing to go into: the switch
// is greyed and shows off whatever is stored or granted, and the footer says why and where the
// reply goes instead. The stored choice is kept for when the app comes.
TEST(AgentsPaneTest, WithoutClaudesDesktopAppTheSwitchIsNotOffered) {
    ensureWidgets();
    SettingsHarness world;
    world.trusted = true;
    world.canPost = true;
    world.settings.set("claudeRealMessage", true);
    // Captured by reference below, so flipping it later looks to the open pane like the app being
    // installed.
    bool app = false;
    SettingsServices services = world.services();
    services.permissions.claudeApp = [&app] { return app; };
    AgentsPane pane(services);
    EXPECT_FALSE(pane.realMessageSwitch()->isEnabled());
    EXPECT_FALSE(pane.realMessageSwitch()->isChecked());
    EXPECT_TRUE(showsText(pane, "Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider."));
    EXPECT_TRUE(showsText(pane, "Açık")) << "accessibility itself is on";
    pane.recheckPermissions();
    // Both permissions are granted, so this recheck has no reason to clear the setting; an absent
    // app must not count as one.
    EXPECT_TRUE(world.settings.flag(SettingKey::claudeRealMessage));

    app = true;
    // The recheck asks for the app again, and the switch goes from greyed and off to showing the
    // stored true without a click.
    pane.recheckPermissions();
    EXPECT_TRUE(pane.realMessageSwitch()->isEnabled());
    EXPECT_TRUE(pane.realMessageSwitch()->isChecked());
    EXPECT_TRUE(showsText(pane, PermissionsScreen::replyExplanation));
    EXPECT_FALSE(showsText(pane, "Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider."));
}

// Without accessibility the switch cannot be used: greyed, it shows off, whatever is stored, and
// the stored choice is kept for when accessibility comes back.
TEST(AgentsPaneTest, AGreyedRealMessageSwitchShowsOff) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set("claudeRealMessage", true);
    SettingsServices services = world.services();
    AgentsPane pane(services);
    EXPECT_FALSE(pane.realMessageSwitch()->isEnabled());
    EXPECT_FALSE(pane.realMessageSwitch()->isChecked());
    // A change made elsewhere does not tick it either.
    world.settings.set("claudeRealMessage", false);
    // Set to false and back to true, so the settings really change and the open pane has something
    // to react to; storing the true already there might announce nothing.
    world.settings.set("claudeRealMessage", true);
    EXPECT_FALSE(pane.realMessageSwitch()->isChecked());
    EXPECT_TRUE(world.settings.flag(SettingKey::claudeRealMessage)) << "showing it off writes nothing";

    world.trusted = true;
    world.canPost = true;
    // trusted is already true, and the harness's request only counts. What brings the switch back
    // is that the pane reads the permissions again here.
    pane.requestPermissions();
    EXPECT_TRUE(pane.realMessageSwitch()->isEnabled());
    EXPECT_TRUE(pane.realMessageSwitch()->isChecked());
    pane.realMessageSwitch()->click();
    // The switch showed the stored true, so one click turns it off. Had it still shown off, the
    // click would have stored true.
    EXPECT_FALSE(world.settings.flag(SettingKey::claudeRealMessage));
}

// Checks the list handed to the file manager: files that do not exist are left out, and Grok,
// which reads Claude's file, adds no second entry for it.
TEST(AgentsPaneTest, RevealShowsOnlyTheFilesThatExistAndNeverGroksShared) {
    ensureWidgets();
    SettingsHarness world;
    writeFile(world.home_ / ".claude/settings.json", "{}");
    SettingsServices services = world.services();
    AgentsPane pane(services);
    pane.revealFiles();
    // One call for the whole list rather than one for each file; the size is checked before the
    // first entry is read.
    ASSERT_EQ(world.revealed.size(), 1u);
    EXPECT_EQ(world.revealed[0], std::vector<std::filesystem::path>{world.home_ / ".claude/settings.json"});
    // With nothing there the file manager is still asked, with nothing.
    std::filesystem::remove(world.home_ / ".claude/settings.json");
    pane.revealFiles();
    EXPECT_TRUE(world.revealed.back().empty());
}

// --- Hook facts ---------------------------------------------------------------------------------

TEST(HookFactsTest, FiveFactsInOrderAndTheirSpacing) {
    QStringList titles;
    for (const HookFacts::Fact& fact : HookFacts::all()) titles << fact.title;
    EXPECT_EQ(titles, QStringList({"Ne zaman çalışır", "Ne görür", "Nereye gider", "Ne yapmaz", "Geri alma"}));
    // The text sends the user along a path made of visible names, so renaming the pane or its
    // button means changing this fact too.
    EXPECT_TRUE(HookFacts::all()[4].text.contains(QStringLiteral("Ayarlar › Ajanlar ve izinler › Kaldır")));
    // The spacing grows with the font size: 13 × 0.85 = 11.05. The tolerance allows for
    // floating-point rounding.
    EXPECT_NEAR(HookFacts::spacing(13), 11.05, 1e-9);
    EXPECT_EQ(HookFacts::symbolColumn, 18);

    ensureWidgets();
    HookFactsView view(13);
    view.resize(200, 2000);  // narrow: the texts wrap rather than being cut
    // One introduction plus a title and a text for each of five facts: 1 + 5 × 2 = 11. Labels
    // without text, such as those that only hold a symbol, are skipped.
    int wrapping = 0;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (!label->text().isEmpty()) wrapping += label->wordWrap() ? 1 : 0;
    EXPECT_EQ(wrapping, 11) << "the introduction, and each fact's title and text";
}

// --- The pet pane -------------------------------------------------------------------------------

TEST(PetPaneTest, TilesFollowThePetChoiceAndActivityAllowsNoSegment) {
    ensureWidgets();
    SettingsHarness world;
    const std::filesystem::path packs = world.dir / "packs";
    writePack(packs / "tov", "Tov", 32, {{"idle", 2, 8, {}}});
    writePack(packs / "mia", "Mia", 32, {{"idle", 2, 8, {}}});
    // The packs are written before the cache is made over their folder, and the pane gets the
    // finished cache.
    world.characters = std::make_unique<CharacterCache>(packs, world.settings, world.clock);
    ASSERT_EQ(world.characters->packs().size(), 2u);
    PetPane pane(world.settings, world.characters.get());
    ASSERT_EQ(pane.tiles().size(), 2u);
    // Reads the marks of all tiles at once, so a check also catches a second tile left marked next
    // to the right one.
    auto chosen = [&] {
        std::vector<bool> marks;
        for (PetTile* tile : pane.tiles()) marks.push_back(tile->isChecked());
        return marks;
    };
    EXPECT_EQ(chosen(), (std::vector<bool>{true, false})) << "\"pet\" missing is the built-in pack";
    pane.tiles()[1]->click();
    EXPECT_EQ(world.settings.object("pet"), QVariant(QString("mia")));
    EXPECT_EQ(chosen(), (std::vector<bool>{false, true}));
    world.settings.set("pet", QString("başka"));  // from elsewhere: shown at once
    // A name that matches no pack marks no tile. Marking the first one instead would claim a
    // choice that is not stored.
    EXPECT_EQ(chosen(), (std::vector<bool>{false, false}));

    // With nothing stored the middle segment is selected. A value the pane does not know gives -1
    // and stays stored until the user picks a segment, here the third, "lively".
    EXPECT_EQ(pane.activity()->selected(), 1);
    world.settings.set("activity", QString("hyper"));
    EXPECT_EQ(pane.activity()->selected(), -1);
    pane.activity()->segment(2)->click();
    EXPECT_EQ(world.settings.object("activity"), QVariant(QString("lively")));
    EXPECT_EQ(pane.activity()->selected(), 2);
}

// --- The window ---------------------------------------------------------------------------------

TEST(SettingsWindowTest, OpensOnTheRoutesPaneAndARowChoosesAnother) {
    ensureWidgets();
    SettingsHarness world;
    world.settings.set("settingsPane", QString("agents"));
    SettingsRoute route(world.settings);
    SettingsServices services = world.services();
    // The harness's own route read "settingsPane" before it was stored.
    SettingsServices fresh{world.settings, route, world.check, world.approval, world.updates, nullptr, world.clock,
                           world.opener};
    fresh.permissions = services.permissions;
    // The agents pane reads each agent's hook state when it is built, so this window needs
    // hookSetup from the start.
    fresh.hookSetup = services.hookSetup;
    fresh.scanInstalled = services.scanInstalled;
    SettingsWindow window(fresh);
    EXPECT_EQ(window.size(), QSize(720, 560));
    EXPECT_EQ(window.windowTitle(), "Pindle Ayarları");
    EXPECT_EQ(window.paneTitle()->text(), "Ajanlar ve izinler");
    EXPECT_TRUE(window.row(SettingsPane::agents)->isChecked());
    EXPECT_NE(qobject_cast<AgentsPane*>(window.paneContent()), nullptr);

    window.row(SettingsPane::pet)->click();
    // The click goes through the route, so whatever else follows the route sees the same pane as
    // the window.
    EXPECT_EQ(route.pane(), SettingsPane::pet);
    EXPECT_EQ(window.paneTitle()->text(), "Maskot");
    EXPECT_FALSE(window.row(SettingsPane::agents)->isChecked());
    EXPECT_NE(qobject_cast<PetPane*>(window.paneContent()), nullptr);
    EXPECT_FALSE(world.settings.object("settingsPane") != QVariant(QString("agents"))) << "never written";
    // Choosing the same row again keeps it chosen.
    window.row(SettingsPane::pet)->click();
    // A second click on a checkable button would normally uncheck it, which would leave the window
    // showing a pane with no row marked.
    EXPECT_TRUE(window.row(SettingsPane::pet)->isChecked());
}

TEST(SettingsWindowTest, EachShowingRescansTheToolsAndTheLimitsPaneGetsThem) {
    ensureWidgets();
    SettingsHarness world;
    // Keeps each set the builder was given, so the test can tell a section built from the new scan
    // from one still holding the old.
    std::vector<std::set<Provider>> given;
    SettingsServices services = world.services();
    services.limitSection = [&given](const std::set<Provider>& installed) {
        given.push_back(installed);
        return new QLabel("limits");
    };
    world.route.setPane(SettingsPane::limits);
    world.installed = {Provider::claude};
    SettingsWindow window(services);
    window.show();
    // Building the window and showing it cost one scan between them; a second scan would double
    // the wait at each opening.
    EXPECT_EQ(world.scans, 1);
    EXPECT_EQ(window.installedProviders(), world.installed);
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given.back(), world.installed);
    window.close();
    // Closing is told to the route, and showing the same window again sets it back to open below.
    EXPECT_FALSE(world.route.open());

    // A tool installed while the window was closed is listed when it opens again.
    world.installed = {Provider::claude, Provider::grok};
    window.show();
    EXPECT_TRUE(world.route.open());
    EXPECT_EQ(world.scans, 2);
    // The limits content has to be built again, or told again, after the second scan; otherwise
    // the last set would still hold Claude alone.
    EXPECT_EQ(given.back(), world.installed);
}

// Without the app's own builder the Limits pane is still the real section over what is
// installed, never a placeholder.
TEST(SettingsWindowTest, TheLimitsPaneIsAlwaysTheRealSection) {
    ensureWidgets();
    SettingsHarness world;
    SettingsServices services = world.services();
    // Assigning nullptr empties the callback, so the window has to build the section itself.
    services.limitSection = nullptr;
    world.route.setPane(SettingsPane::limits);
    world.installed = {Provider::codex};
    SettingsWindow window(services);
    window.show();
    const auto* section = qobject_cast<LimitSettingsSection*>(window.paneContent());
    ASSERT_NE(section, nullptr);
    // Compares the section's own facts with the scan, so a section built before the scan and not
    // updated would fail.
    EXPECT_EQ(section->model().facts().installed, world.installed);
    for (const QLabel* label : window.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("henüz yok"))) << label->text().toStdString();
    window.close();
}

// Runs the same window twice, without an icon and with one. The first must follow the chosen
// character, the second must not.
TEST(SettingsWindowTest, TheSidebarAndAboutShowTheAppsIconElseTheChosenCharacterAsItChanges) {
    ensureWidgets();
    SettingsHarness world;
    const std::filesystem::path packs = world.dir / "packs";
    writePack(packs / "tov", "Tov", 32, {{"idle", 2, 8, {}}});
    writePack(packs / "mia", "Mia", 32, {{"idle", 2, 8, {}}});
    world.characters = std::make_unique<CharacterCache>(packs, world.settings, world.clock);
    auto marks = [](QWidget& root) {
        std::vector<IdentityMark*> found;
        for (IdentityMark* mark : root.findChildren<IdentityMark*>()) found.push_back(mark);
        return found;
    };
    {
        // No icon: the drawn mark of the chosen character, in the sidebar and in "Hakkında".
        world.route.setPane(SettingsPane::about);
        SettingsServices services = world.services();
        SettingsWindow window(services);
        // Two marks, one in the sidebar and one in About, which is why the route is set to that
        // pane first.
        ASSERT_EQ(marks(window).size(), 2u);
        for (IdentityMark* mark : marks(window)) {
            EXPECT_FALSE(mark->showsIcon());
            EXPECT_EQ(mark->character(), "tov");
        }
        // A later change of mascot is followed at once.
        world.settings.set("pet", QString("mia"));
        for (IdentityMark* mark : marks(window)) EXPECT_EQ(mark->character(), "mia");
    }
    // With the app's icon both show it, drawn past their slots so its margin falls outside.
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A 64-pixel picture whose coloured body is 56 by 56 with a clear border of 4. The border is
    // what the marks have to push outside their slots.
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.fillRect(QRect(4, 4, 56, 56), QColor(200, 40, 160));
    }
    // Set before services() is called, as the icon is taken at that moment; the services made
    // earlier do not see it.
    world.icon = icon;
    auto shownImage = [](const IdentityMark& mark) {
        return mark.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    auto iconAt = [&icon](const IdentityMark& mark) {
        // Works out the expected picture from the mark's own width and pixel ratio, so the
        // comparison also holds on a scaled display.
        return AppMark::iconImage(icon, mark.width(), 4, mark.devicePixelRatioF()).convertToFormat(QImage::Format_ARGB32);
    };
    SettingsServices services = world.services();
    SettingsWindow window(services);
    const std::vector<IdentityMark*> shown = marks(window);
    ASSERT_EQ(shown.size(), 2u);
    for (IdentityMark* mark : shown) {
        EXPECT_TRUE(mark->showsIcon());
        // With an icon there is no character to follow, and the mark reports an empty name.
        EXPECT_EQ(mark->character(), "");
        // (A pixmap without transparent pixels keeps no alpha channel: compared in one format.)
        const QImage drawn = shownImage(*mark);
        EXPECT_EQ(drawn, iconAt(*mark));
        // The icon's body reaches the slot's corners: its transparent margin was cut away.
        EXPECT_GT(qAlpha(drawn.pixel(1, 1)), 200);
    }
    EXPECT_EQ(shown[0]->width(), 36);  // the sidebar's slot
    EXPECT_EQ(shown[1]->width(), 56);  // the About pane's
    world.settings.set("pet", QString("tov"));
    // The change that moved the drawn marks in the first half must leave the icon untouched, pixel
    // for pixel.
    for (IdentityMark* mark : shown) EXPECT_EQ(shownImage(*mark), iconAt(*mark));
}

// Looks at the paint operations instead of a rendered picture, so the result does not depend on
// fonts or on how text is smoothed.
TEST(SettingsPaneRowTest, TheChosenRowSitsOnTheAccentInWhite) {
    ensureWidgets();
    QPalette palette;
    // Both colours are set by hand, so the desktop's theme cannot decide the outcome.
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::WindowText, Qt::black);
    const auto chosen = SettingsPaneRow::layers(SettingsPane::pet, true, 194, palette);
    // The selection comes first in the list and the text last, so the text is painted over the
    // background and not under it.
    ASSERT_EQ(chosen.front().name, "selection");
    const PaintOp& back = chosen.front().ops.front();
    EXPECT_EQ(back.path.boundingRect(), QRectF(0, 0, 194, SettingsPaneRow::height));
    // Nine tenths opaque. The tolerance is there because a colour keeps its alpha in whole steps,
    // so 0.9 does not come back exactly.
    EXPECT_NEAR(std::get<QColor>(back.brush).alphaF(), 0.9, 0.01);
    EXPECT_EQ(chosen.back().ops.front().runs.front().text, "Maskot");
    EXPECT_EQ(chosen.back().ops.front().runs.front().colour, QColor(Qt::white));
    const auto plain = SettingsPaneRow::layers(SettingsPane::pet, false, 194, palette);
    EXPECT_NE(plain.front().name, "selection");
    // The palette's text colour, here black. White belongs to the chosen row alone, as it would be
    // hard to read without the accent behind it.
    EXPECT_EQ(plain.back().ops.front().runs.front().colour, QColor(Qt::black));
}

}  // namespace
}  // namespace pindle::test
