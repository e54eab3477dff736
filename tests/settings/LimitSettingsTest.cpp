// The limits settings: what they show for what is stored, what each choice writes, the notes
// and each provider's status line, and the section's controls.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "WidgetsApp.h"
#include "settingsui/LimitSettingsSection.h"
#include "settingsui/SettingsForm.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using P = Provider;

class LimitSettingsTest : public ::testing::Test {
protected:
    // Builds the model over the fixture's settings with made-up facts. By default all three
    // providers are installed and the screen is 1512 wide, where the automatic count comes out as
    // one.
    LimitSettings model(std::set<Provider> installed = {P::claude, P::codex, P::grok}, double width = 1512) {
        LimitSettings::Facts facts;
        facts.installed = std::move(installed);
        facts.screenWidth = width;
        // Looked up at the time of the call, so a test may fill need and apps after building the
        // model. A provider without an entry gets a default status.
        facts.need = [this](Provider p) { return need.contains(p) ? need.at(p) : AgentNeedStatus{}; };
        facts.hasApp = [this](Provider p) { return apps.contains(p); };
        // The model works on this same settings object, so later changes to it show even through a
        // const model.
        return LimitSettings(settings, facts);
    }
    QString text(SettingKey key) { return settings.text(key); }

    test::TempDir dir;
    Settings settings{dir / "settings.json"};
    std::map<Provider, AgentNeedStatus> need;
    std::set<Provider> apps;
};

// With nothing stored, the width decides how many picks the strip shows: one at 1512, two at 2560.
// The panel's list, shown(), holds both providers either way.
TEST_F(LimitSettingsTest, FreshDefaultsShowTheAutomaticCountAndPicks) {
    const LimitSettings narrow = model({P::claude, P::codex}, 1512);
    EXPECT_TRUE(narrow.showLimits());
    EXPECT_FALSE(narrow.remaining());
    EXPECT_FALSE(narrow.automatic());
    EXPECT_EQ(narrow.shown(), (std::vector<P>{P::claude, P::codex}));
    EXPECT_EQ(narrow.effectiveCount(), 1);
    // One slot, so the first shown provider is taken.
    EXPECT_EQ(narrow.effectivePicks(), std::vector<P>{P::claude});
    const LimitSettings wide = model({P::claude, P::codex}, 2560);
    EXPECT_EQ(wide.effectiveCount(), 2);
    EXPECT_EQ(wide.effectivePicks(), (std::vector<P>{P::claude, P::codex}));
    EXPECT_EQ(wide.badge(P::claude), "1 · pindleye en yakın");
    EXPECT_EQ(wide.badge(P::codex), "2");
    // Reading must not write. A stored automatic value would stay fixed when the screen or the
    // installed providers change later.
    EXPECT_FALSE(settings.contains("limitStripPicks"));
    EXPECT_FALSE(settings.contains("limitStripCount"));
}

TEST_F(LimitSettingsTest, StoredCountReadsClampedOrAutomatic) {
    const LimitSettings m = model();
    // Zero is a real choice, no limits in the strip, and must not be taken for "nothing stored". 7
    // is cut to two, the most the strip holds, and -5 reads as one, which is also the automatic
    // count at this width.
    for (const auto& [stored, shown] : std::vector<std::pair<qint64, int>>{{-5, 1}, {0, 0}, {1, 1}, {7, 2}}) {
        settings.set(SettingKey::limitStripCount, stored);
        EXPECT_EQ(m.effectiveCount(), shown) << stored;
    }
}

TEST_F(LimitSettingsTest, ShownProvidersAreRewrittenInOrderAndLeaveThePicks) {
    // Grok is left out of the installed ones but is in the stored list below, so the test sees
    // what happens to a provider that is not there at the moment.
    LimitSettings m = model({P::claude, P::codex});
    settings.set(SettingKey::limitProviders, QString("grok,codex,claude"));
    settings.set(SettingKey::limitStripPicks, QString("codex,claude"));
    // Codex leaves both lists, and the rest is written in the fixed order: "grok,codex,claude"
    // becomes "claude,grok".
    m.setShown(P::codex, false);
    EXPECT_EQ(text(SettingKey::limitProviders), "claude,grok");  // grok stays though not installed
    EXPECT_EQ(text(SettingKey::limitStripPicks), "claude");
    // Codex returns to its own place between the others, not to the end. It does not become a pick
    // again, since that is a separate choice.
    m.setShown(P::codex, true);
    EXPECT_EQ(text(SettingKey::limitProviders), "claude,codex,grok");
    EXPECT_EQ(text(SettingKey::limitStripPicks), "claude");
}

TEST_F(LimitSettingsTest, ModeAndCountChangesKeepPicksInStep) {
    LimitSettings m = model({P::claude, P::codex}, 2560);
    // true stands for automatic. The picks are left unwritten here because the strip chooses by
    // itself in this mode.
    m.setMode(true);
    EXPECT_EQ(text(SettingKey::limitStripMode), "auto");
    EXPECT_FALSE(settings.contains("limitStripPicks"));
    // Back to fixed picks: they start as what the strip showed.
    m.setMode(false);
    EXPECT_EQ(text(SettingKey::limitStripMode), "manual");
    // At this width the automatic count is two, so both providers were in view and both become
    // picks.
    EXPECT_EQ(text(SettingKey::limitStripPicks), "claude,codex");
    // "Yok" keeps one pick for later.
    m.setCount(0);
    EXPECT_EQ(settings.integer(SettingKey::limitStripCount), 0);
    // The list is cut from "claude,codex" to its first entry and not to nothing, so a later count
    // of one or more has a pick to begin with.
    EXPECT_EQ(text(SettingKey::limitStripPicks), "claude");
    EXPECT_TRUE(m.stripNote().startsWith("Kapalı pindlede limit görünmez. "));
}

TEST_F(LimitSettingsTest, PicksWithTwoAndWithOneSlot) {
    LimitSettings m = model({P::claude, P::codex, P::grok});
    settings.set(SettingKey::limitProviders, QString("claude,codex,grok"));
    settings.set(SettingKey::limitStripCount, qint64(2));
    // The order of the picks matters: the first one sits nearest to the pindle, so Codex gets
    // badge 1 although Claude comes first among the shown.
    settings.set(SettingKey::limitStripPicks, QString("codex,claude"));
    EXPECT_EQ(m.badge(P::codex), "1 · pindleye en yakın");
    EXPECT_EQ(m.badge(P::claude), "2");
    // Two picks fill two slots, and a third has to wait until one is taken off.
    EXPECT_FALSE(m.canPick(P::grok));
    EXPECT_EQ(m.badge(P::grok), "en çok iki");
    m.togglePick(P::grok);  // full: nothing changes
    EXPECT_EQ(text(SettingKey::limitStripPicks), "codex,claude");
    // Toggling a present pick removes it, and Claude moves up to first place.
    m.togglePick(P::codex);
    EXPECT_EQ(text(SettingKey::limitStripPicks), "claude");

    settings.set(SettingKey::limitStripCount, qint64(1));
    // With one slot a new pick takes the place of the old one, so there is no "full" and no order
    // for a badge to show.
    EXPECT_TRUE(m.canPick(P::grok));
    EXPECT_EQ(m.badge(P::claude), "");
    m.togglePick(P::grok);  // replaces the only pick
    EXPECT_EQ(text(SettingKey::limitStripPicks), "grok");
    m.togglePick(P::grok);  // off: no picks, the first shown provider stands in
    EXPECT_EQ(text(SettingKey::limitStripPicks), "");
    // An empty list is stored as such, but the strip still needs something to show while the count
    // is one.
    EXPECT_EQ(m.effectivePicks(), std::vector<P>{P::claude});
}

// One const model is asked throughout while the settings change beneath it, so the notes have to
// be made from the stored values on each call.
TEST_F(LimitSettingsTest, NotesFollowTheChoices) {
    const LimitSettings m = model({P::claude, P::codex}, 2560);
    EXPECT_EQ(m.percentNote(), "Halkalar, yüzdeler ve haftalık çubuk ne kadar kullandığını gösterir.");
    settings.set(SettingKey::limitShowRemaining, true);
    EXPECT_EQ(m.percentNote(), "Halkalar, yüzdeler ve haftalık çubuk ne kadar kaldığını gösterir.");
    const QString working =
        "Bir ajan çalışırken kendi renginde sayacı her zaman çıkar; yer yetmezse önce limitler kısılır.";
    // No count is stored yet and the screen is wide, so the automatic two slots give the plural
    // wording; storing a count of one below switches it to the singular.
    EXPECT_EQ(m.stripNote(), "Seçtiklerinin limiti hep görünür; ilk seçtiğin pindleye en yakın durur. " + working);
    settings.set(SettingKey::limitStripCount, qint64(1));
    EXPECT_EQ(m.stripNote(), "Seçtiğin ajanın limiti hep görünür; başkasını seçince yer değiştirir. " + working);
    settings.set(SettingKey::limitStripMode, QString("auto"));
    // With widening off, the sentence about the counter of a working agent gives way to one about
    // the fixed width.
    settings.set(SettingKey::widenWhileWorking, false);
    EXPECT_EQ(m.stripNote(),
              "Açık paneldekilerden en son çalışan ajan. Genişletme kapalıyken şerit hep aynı genişlikte kalır.");
    settings.set(SettingKey::limitStripCount, qint64(2));
    // Two slots change the first sentence, which is the part checked here.
    EXPECT_TRUE(m.stripNote().startsWith("Açık paneldekilerden en son çalışan ikisi. "));
}

TEST_F(LimitSettingsTest, TheSectionNamesTheLogWhereTheStateFolderPutsIt) {
    test::ensureWidgets();
    // A fixed home, so the path in the note does not depend on who runs the test.
    test::ScopedEnv home("HOME", "/home/ayse");
    const QString start = "Limitler ajanların terminal araçlarına sorulur (claude, codex, agy, grok); o araçta "
                          "girişin açık olmalı. Hiçbir giriş bilgisi okunmaz. Ne gerektiği Ajanlar ve izinler › "
                          "Gerekenler’de, ayrıntılar ";
    {
        // Without the variable the log lies in the usual state folder under the home, which the
        // note shortens to "~". The inner block ends this setting before the other one begins.
        test::ScopedEnv state("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(LimitSettings::aboutProbes(), start + "~/.local/state/Pindle/limits.log dosyasında.");
    }
    // A folder outside the home is written out in full.
    test::ScopedEnv state("XDG_STATE_HOME", "/srv/durum");
    const QString moved = start + "/srv/durum/Pindle/limits.log dosyasında.";
    EXPECT_EQ(LimitSettings::aboutProbes(), moved);
    // The section shows that very note.
    LimitSettingsSection section(settings, model({P::claude}, 1512).facts());
    bool shown = false;
    for (const QLabel* label : section.findChildren<QLabel*>()) shown = shown || label->text() == moved;
    EXPECT_TRUE(shown);
}

// Each section's header stands clear of the note above it, as in the other panes, and the
// sections sit flush with the pane.
TEST_F(LimitSettingsTest, SectionsAreSpacedAsInTheOtherPanes) {
    test::ensureWidgets();
    LimitSettingsSection section(settings, model({P::claude, P::codex}, 1512).facts());
    // Gives the section the height it asks for, so that lack of room does not squeeze the gaps
    // measured below.
    section.resize(560, section.sizeHint().height());
    // Showing the widget makes its layout run; before that the children's positions mean nothing.
    section.show();
    std::vector<const SettingsSection*> sections;
    // Direct children share the section's coordinates, so their positions can be compared with
    // each other.
    for (const QObject* child : section.children())
        if (const auto* s = qobject_cast<const SettingsSection*>(child)) sections.push_back(s);
    ASSERT_EQ(sections.size(), 4u);
    // children() follows the order of creation, which need not be the order on the screen.
    std::sort(sections.begin(), sections.end(),
              [](const SettingsSection* a, const SettingsSection* b) { return a->y() < b->y(); });
    EXPECT_EQ(sections.front()->x(), 0);
    EXPECT_EQ(sections.front()->y(), 0);
    // QRect's bottom() is the last row inside, hence the extra 1. A section from 0 with height 100
    // has its bottom at 99; if the next starts at 118, the gap is 118 - 99 - 1 = 18, which just
    // passes.
    for (std::size_t i = 1; i < sections.size(); ++i)
        EXPECT_GE(sections[i]->geometry().top() - sections[i - 1]->geometry().bottom() - 1, 18) << i;
}

TEST_F(LimitSettingsTest, StatusLineSaysWhatIsMissing) {
    const LimitSettings m = model({P::claude, P::codex});
    // Added after the model was built and still seen, thanks to the lookup in hasApp. The app
    // alone does not help, as the limits are asked of the terminal tool; the line mentions it so
    // that the user is not puzzled.
    apps.insert(P::grok);
    const std::string grokTool = AgentNeed::of(P::grok).tool;
    EXPECT_EQ(m.statusLine(P::grok).text,
              QString::fromStdString("limit için terminal aracı " + grokTool + " gerekir, bulunamadı (uygulaması var)"));
    // Not in apps, so the remark about an installed app must stay away.
    EXPECT_FALSE(m.statusLine(P::antigravity).text.endsWith("(uygulaması var)"));
    // A limits problem while the tool is found: the problem and how to log in, in orange.
    need[P::codex] = AgentNeedStatus{true, true, std::string("oturum kapalı"), false};
    const LimitSettings::Status codex = m.statusLine(P::codex);
    EXPECT_TRUE(codex.warning);
    // The line ends with the provider's own login hint, taken from AgentNeed so that the two
    // cannot drift apart.
    EXPECT_TRUE(codex.text.endsWith(QString::fromStdString(" · giriş: " + AgentNeed::of(P::codex).login)))
        << codex.text.toStdString();
    // Fine, or not shown at all: no line.
    need[P::claude] = AgentNeedStatus{true, true, std::nullopt, true};
    EXPECT_EQ(m.statusLine(P::claude), LimitSettings::Status{});
    settings.set(SettingKey::showLimits, false);
    // Codex still has its problem, but with limits hidden it no longer concerns the user.
    EXPECT_EQ(m.statusLine(P::codex), LimitSettings::Status{});
}

TEST_F(LimitSettingsTest, SectionControlsFollowAndWriteTheSettings) {
    test::ensureWidgets();
    LimitSettingsSection section(settings, model({P::claude, P::codex}, 1512).facts());
    // Searches by name on every call, because rebuild() may add or remove rows and an earlier
    // pointer could be stale.
    auto find = [&](const QString& name) { return section.findChild<QWidget*>(name); };
    ASSERT_TRUE(find("shown-claude"));
    // A provider that is not installed keeps its row but cannot be switched.
    EXPECT_FALSE(find("shown-grok")->isEnabled());
    ASSERT_TRUE(find("pick-claude"));
    // At 1512 there is one slot, so Claude alone is picked although both providers are shown.
    EXPECT_TRUE(find("pick-claude")->findChild<QCheckBox*>()->isChecked());
    EXPECT_FALSE(find("pick-codex")->findChild<QCheckBox*>()->isChecked());

    // Switching Codex off writes at once and the rows follow.
    find("shown-codex")->findChild<QCheckBox*>()->setChecked(false);
    // The box wrote its change at once; the rows are compared after rebuild(), which makes them
    // from the settings again.
    EXPECT_EQ(text(SettingKey::limitProviders), "claude");
    section.rebuild();
    // The pick rows list the shown providers, so Codex has lost its row there and not merely its
    // tick.
    EXPECT_FALSE(find("pick-codex"));

    // "Yok" hides the picks.
    for (QPushButton* b : section.findChildren<QPushButton*>()) {
        if (b->text() == "Yok") b->click();
    }
    EXPECT_EQ(settings.integer(SettingKey::limitStripCount), 0);
    section.rebuild();
    EXPECT_FALSE(find("pick-claude"));

    // With limits hidden the panel's and strip's sections are disabled, the switch is not.
    settings.set(SettingKey::showLimits, false);
    section.rebuild();
    // isEnabledTo looks at the parents up to the section but not beyond, so a row inside a
    // disabled group counts as disabled whatever state the section itself is in.
    EXPECT_FALSE(find("shown-claude")->isEnabledTo(&section));
    for (QCheckBox* box : section.findChildren<QCheckBox*>()) {
        if (box->text() == "Limitleri göster") {
            // The main switch has to stay usable, or limits once hidden could not be brought back
            // from here.
            EXPECT_TRUE(box->isEnabledTo(&section));
        }
    }
}

}  // namespace
}  // namespace pindle
