/*
 * Runs the settings store against real files in temporary folders: typed reads with fallbacks,
 * writes, registered defaults, change signals, delayed saves, and the checks made on the file and
 * its folder before they are used. A test typically puts raw values in through the untyped write
 * or straight into the file, then compares the typed view, the JSON on disk, or a second Settings
 * on the same path, which plays the next launch. What the app sees and what is on disk are checked
 * apart, because a change that cannot be saved still holds for the run. Such a failure has to show
 * in the return value, in writeFault and in the log. Where reading the file is what logs, standard
 * error must be captured before the Settings is built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <QByteArray>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "RivirOzid/Files.h"
#include "settings/Settings.h"
#include "support/AccountFiles.h"

namespace pindle {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Used as input that must be refused (a window length) and, negated, as a value that must survive
// a save.
constexpr double inf = std::numeric_limits<double>::infinity();

// gtest builds a new fixture object for each test, so each one has its own folder. The Pindle
// folder is not made here: unless a test writes the file, Settings starts with none.
class SettingsTest : public ::testing::Test {
protected:
    // gtest calls this once before the suite's first test. Qt allows one application object in a
    // process, so it cannot be made anew for each test.
    static void SetUpTestSuite() { test::ensureQtApp(); }
    std::filesystem::path file() const { return dir / "Pindle/settings.json"; }
    // Goes past the Settings object to see what was really saved. parse throws on text that is not
    // JSON, which gtest reports as a failure.
    nlohmann::json onDisk() const { return nlohmann::json::parse(readFile(file())); }

    TempDir dir;
};

// Decodes the literal as UTF-8, which the Turkish texts need, and gives a QString, so a QVariant
// made from it has the type that stored text is compared with.
QString q(const char* text) { return QString::fromUtf8(text); }

TEST_F(SettingsTest, EveryKeyHasItsTypeAndDefault) {
    using T = SettingType;
    struct Row {
        const char* name;
        SettingType type;
        // An invalid QVariant means the setting has no default: with nothing stored, the read must
        // come back invalid too, not as 0 or an empty text.
        QVariant fallback;
    };
    const std::vector<Row> rows{
        {"activity", T::text, q("normal")},
        {"arrivalWave", T::text, q("auto")},
        {"autoCollapse", T::real, 20.0},
        {"claudeContinuations", T::dictionary, QVariantMap()},
        {"claudeRealMessage", T::boolean, false},
        {"claudeReplyMode", T::text, q("context")},
        {"debugHover", T::boolean, false},
        {"debugLimitCard", T::text, QVariant()},
        {"decisionWindow", T::real, 60.0},
        {"glassTint", T::real, 0.4},
        {"heardAgents", T::dictionary, QVariantMap()},
        {"limitProviders", T::text, q("claude,codex")},
        {"limitShowRemaining", T::boolean, false},
        {"limitShowTokens", T::boolean, false},
        {"limitStripCount", T::integer, QVariant()},
        {"limitStripMode", T::text, q("manual")},
        {"limitStripPicks", T::text, q("")},
        {"notifySound", T::text, q("meow")},
        {"onboardingDone", T::integer, qint64(0)},
        {"onboardingStep", T::integer, QVariant()},
        {"onboardingWantsReply", T::boolean, false},
        {"pet", T::text, q("tov")},
        {"placementSkipped", T::text, QVariant()},
        {"replyWindow", T::real, 40.0},
        {"retentionHours", T::integer, qint64(3)},
        {"retentionMinutes", T::integer, qint64(180)},
        {"screens", T::text, q("all")},
        {"settingsPane", T::text, q("general")},
        {"showLimits", T::boolean, true},
        {"tapEnabled", T::boolean, true},
        {"tapVolume", T::real, 0.65},
        {"updateCheck", T::boolean, true},
        {"updateChecked", T::date, QVariant()},
        {"updateFound", T::data, QVariant()},
        {"updatePassed", T::integer, qint64(0)},
        {"v11Migrated", T::boolean, false},
        {"widenWhileWorking", T::boolean, true},
    };
    // Catches a setting added without a row here. The opposite, a row whose name is unknown, stops
    // at the settingKey check in the loop.
    ASSERT_EQ(settingSpecs().size(), rows.size());
    Settings settings(file());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto key = settingKey(row.name);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(settingSpec(*key).name, row.name);
        EXPECT_EQ(settingSpec(*key).type, row.type);
        const QVariant seen = settings.value(*key);
        // QVariant compares numbers across types, so an integer 20 would equal 20.0. The type is
        // therefore checked on its own before the value.
        EXPECT_EQ(seen.typeId(), row.fallback.typeId());
        EXPECT_EQ(seen, row.fallback);
    }
    // Names are matched with their case: this one differs from replyWindow by a single letter.
    EXPECT_FALSE(settingKey("replywindow").has_value());
}

TEST_F(SettingsTest, StoredValuesAreBroughtIntoRangeOrFallBack) {
    struct Case {
        SettingKey key;
        QVariant stored;
        QVariant seen;
    };
    using K = SettingKey;
    // Reals out of range are pulled to the nearest limit: for decisionWindow 10.0 becomes 15 and
    // the integer 1000 becomes 300. A wrong kind, an infinite number or an unknown choice gives
    // the default instead, so the text "90" reads as 60, not 90. An onboardingStep of 7 or -1 is
    // not pulled in but reads as no value. Integers pass for reals, yet 1.0 does not pass for the
    // integer onboardingDone. One unfit entry spoils a whole dictionary: a = 2 with b = "3" reads
    // as empty.
    const std::vector<Case> cases{
        {K::decisionWindow, 10.0, 15.0},
        {K::decisionWindow, qint64(1000), 300.0},
        {K::decisionWindow, q("90"), 60.0},
        {K::decisionWindow, inf, 60.0},
        {K::decisionWindow, true, 60.0},
        {K::replyWindow, 5.0, 15.0},
        {K::replyWindow, 500.0, 120.0},
        {K::tapVolume, 1.5, 1.0},
        {K::glassTint, -0.2, 0.0},
        {K::autoCollapse, 0.0, 0.0},
        {K::activity, q("wild"), q("normal")},
        {K::activity, q("calm"), q("calm")},
        {K::notifySound, q("bell"), q("meow")},
        {K::notifySound, q("glass"), q("glass")},
        {K::screens, q("left"), q("all")},
        {K::claudeReplyMode, q("block"), q("block")},
        {K::claudeReplyMode, q("other"), q("context")},
        {K::limitStripMode, q("automatic"), q("manual")},
        {K::settingsPane, q("limits"), q("limits")},
        {K::settingsPane, q("nowhere"), q("general")},
        {K::showLimits, q("no"), true},
        {K::updateCheck, q("false"), true},
        {K::updateCheck, false, false},
        {K::tapEnabled, qint64(0), true},
        {K::onboardingStep, qint64(7), QVariant()},
        {K::onboardingStep, qint64(-1), QVariant()},
        {K::onboardingStep, q("2"), QVariant()},
        {K::onboardingStep, qint64(4), qint64(4)},
        {K::onboardingDone, 1.0, qint64(0)},
        {K::limitStripCount, qint64(5), qint64(5)},
        {K::retentionMinutes, qint64(720), qint64(720)},
        {K::retentionHours, 6.0, qint64(3)},
        {K::claudeContinuations, QVariantMap{{"a", qint64(2)}, {"b", q("3")}}, QVariantMap()},
        {K::claudeContinuations, QVariantMap{{"a", qint64(2)}}, QVariantMap{{"a", qint64(2)}}},
        {K::heardAgents, QVariantMap{{"claude", 1.7e9}}, QVariantMap{{"claude", 1.7e9}}},
        {K::heardAgents, QVariantMap{{"claude", true}}, QVariantMap()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(settingSpec(c.key).name) + " = " + c.stored.toString().toStdString());
        // A folder for each row, so that what one row stored cannot answer for the next.
        TempDir own;
        Settings settings(own / "settings.json");
        // The untyped write takes a value of the wrong kind for a known name. The rules in the
        // table are therefore applied when the value is read, and what is stored may differ from
        // what is seen.
        ASSERT_TRUE(settings.set(settingSpec(c.key).name, c.stored));
        const QVariant seen = settings.value(c.key);
        EXPECT_EQ(seen.typeId(), c.seen.typeId());
        EXPECT_EQ(seen, c.seen);
    }
}

TEST_F(SettingsTest, RetentionFollowsTheChoiceOrTheOldHours) {
    Settings settings(file());
    settings.set("retentionMinutes", qint64(45));
    settings.set("retentionHours", qint64(6));
    // The stored 45 is not used, and the hours decide: 6 * 60 = 360. At the end of the test 30 is
    // stored beside 12 hours and is returned as it stands, so minutes come first only when they
    // are a value the setting accepts.
    EXPECT_EQ(settings.integer(SettingKey::retentionMinutes), 360);
    settings.remove("retentionHours");
    settings.prepareForLaunch();  // registers 3 hours
    EXPECT_EQ(settings.integer(SettingKey::retentionMinutes), 180);
    settings.set("retentionHours", qint64(12));
    // The stored 12 hides the 3 registered at launch: 12 * 60 = 720.
    EXPECT_EQ(settings.integer(SettingKey::retentionMinutes), 720);
    settings.set("retentionMinutes", qint64(30));
    EXPECT_EQ(settings.integer(SettingKey::retentionMinutes), 30);
}

TEST_F(SettingsTest, KindsSurviveASaveAndAReload) {
    // Ends in 345 milliseconds, so a date saved only to the second would come back unequal.
    const QDateTime checked = QDateTime::fromMSecsSinceEpoch(1777887012345, Qt::UTC);
    // The length is given because the text is followed by raw bytes: 15 characters of JSON, a
    // newline, 0x01 and 0xff make 18. The byte 0xff cannot occur in UTF-8, so the data cannot be
    // saved as plain JSON text and come back the same.
    const QByteArray body("{\"surum\":\"1.2\"}\n\x01\xff", 18);
    const QVariantMap continuations{{"abc", qint64(3)}, {"def", qint64(8)}};
    // Includes values that a simple mapping to JSON would lose: JSON has no number for minus
    // infinity, and an empty text could be mistaken for no value. someList and emptyText are not
    // in the table of settings; the untyped write keeps such names as well.
    const std::vector<std::pair<std::string, QVariant>> values{
        {"tapEnabled", false},
        {"onboardingDone", qint64(1)},
        {"replyWindow", 120.0},
        {"tapVolume", 0.65},
        {"autoCollapse", -inf},
        {"pet", q("kedi ğüşıöç")},
        {"updateChecked", checked},
        {"updateFound", body},
        {"claudeContinuations", continuations},
        {"someList", QVariantList{qint64(1), q("iki"), 3.5}},
        {"emptyText", q("")},
    };
    {
        // Lives only in this block, so it is gone before the second Settings opens the file and
        // the values must come from disk.
        Settings settings(file());
        for (const auto& [name, value] : values) ASSERT_TRUE(settings.set(name, value)) << name;
        EXPECT_TRUE(settings.writeFault().isEmpty());
    }
    Settings reloaded(file());
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        // Looked up by name, since value needs a SettingKey and someList has none.
        const QVariant back = reloaded.object(name);
        EXPECT_EQ(back.typeId(), value.typeId());
        EXPECT_EQ(back, value);
    }
    // A real that happens to be whole stays a real; a Boolean never reads as a number.
    EXPECT_EQ(reloaded.object("replyWindow").typeId(), QMetaType::Double);
    EXPECT_EQ(reloaded.object("tapEnabled").typeId(), QMetaType::Bool);
    // The kind is kept inside a dictionary as well: a count that came back as a double would still
    // compare equal, so its type is checked here.
    EXPECT_EQ(reloaded.object("claudeContinuations").toMap().value("abc").typeId(),
              QMetaType::LongLong);
}

TEST_F(SettingsTest, TypedWritesRefuseAnotherKind) {
    Settings settings(file());
    // The typed write checks the kind before it stores anything, where the untyped one would take
    // these three values. A refusal leaves the setting as it was, which the contains check below
    // confirms.
    EXPECT_FALSE(settings.set(SettingKey::tapEnabled, q("yes")));
    EXPECT_FALSE(settings.set(SettingKey::onboardingDone, 1.0));
    EXPECT_FALSE(settings.set(SettingKey::pet, qint64(3)));
    EXPECT_FALSE(settings.contains("tapEnabled"));
    // The one conversion allowed here is from an integer to a real. The int 50 is stored as the
    // double 50.0, so later reads by name find the type of the setting.
    EXPECT_TRUE(settings.set(SettingKey::replyWindow, 50));
    EXPECT_EQ(settings.object("replyWindow").typeId(), QMetaType::Double);
    EXPECT_EQ(settings.object("replyWindow").toDouble(), 50.0);
    // Values no preference can hold are refused by the untyped write too.
    EXPECT_FALSE(settings.set("glassTint", QVariant::fromValue(QColor(Qt::red))));
    EXPECT_FALSE(settings.contains("glassTint"));
}

TEST_F(SettingsTest, ReplyWindowIsNormalisedAtLaunch) {
    struct Case {
        const char* what;
        std::optional<QVariant> stored;
        bool migrated;
        double after;
    };
    // For a file not yet migrated, 120 is the old default and becomes 40; once v11Migrated is set,
    // the same 120 is kept as a choice. The other rows do not depend on the flag: numbers are held
    // between 15 and 120, so 7 gives 15 and 500 gives 120, and anything that is not a finite
    // number gives 40.
    const std::vector<Case> cases{
        {"missing", std::nullopt, false, 40},
        {"old default before the migration", 120.0, false, 40},
        {"120 after the migration", 120.0, true, 120},
        {"too short", 7.0, false, 15},
        {"too long", 500.0, true, 120},
        {"infinite", inf, true, 40},
        {"text", q("60"), true, 40},
        {"Boolean", true, true, 40},
        {"integer in range", qint64(60), false, 60},
        {"real in range", 35.0, false, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir own;
        Settings settings(own / "settings.json");
        // The untyped write is needed here, as the typed one would refuse the text and the
        // Boolean.
        if (c.stored) settings.set("replyWindow", *c.stored);
        if (c.migrated) settings.set("v11Migrated", true);
        settings.prepareForLaunch();
        // Read by name, to see the value prepareForLaunch stored and not one corrected on reading.
        // The integer 60 must have become a double as well.
        EXPECT_EQ(settings.object("replyWindow").typeId(), QMetaType::Double);
        EXPECT_EQ(settings.object("replyWindow").toDouble(), c.after);
        // The flag is set whichever way the row went, even when nothing was stored before. Without
        // it a later launch would take a chosen 120 for the old default.
        EXPECT_EQ(settings.object("v11Migrated"), QVariant(true));
    }
}

TEST_F(SettingsTest, TheOldDefaultIsRewrittenOnlyOnce) {
    {
        Settings settings(file());
        settings.set("replyWindow", 120.0);
        settings.prepareForLaunch();
        EXPECT_EQ(settings.real(SettingKey::replyWindow), 40);
        settings.set(SettingKey::replyWindow, 120.0);  // the user picks 120 afterwards
    }
    Settings nextLaunch(file());
    // The first launch has saved v11Migrated, so this one leaves 120 alone.
    nextLaunch.prepareForLaunch();
    EXPECT_EQ(nextLaunch.object("replyWindow").toDouble(), 120);
}

TEST_F(SettingsTest, RegisteredDefaultsAreSeenButNeverWritten) {
    Settings settings(file());
    settings.prepareForLaunch();

    // Collected into a set, so the order in which the defaults are registered does not matter.
    std::set<std::string> registered;
    for (const auto& [name, value] : settings.registered()) registered.insert(name);
    EXPECT_EQ(registered, (std::set<std::string>{"autoCollapse", "tapEnabled", "tapVolume",
                                                 "claudeReplyMode", "retentionHours", "screens",
                                                 "activity", "decisionWindow",
                                                 "widenWhileWorking"}));
    EXPECT_EQ(settings.object("autoCollapse"), QVariant(20.0));
    EXPECT_EQ(settings.object("autoCollapse").typeId(), QMetaType::Double);
    EXPECT_EQ(settings.object("retentionHours").typeId(), QMetaType::LongLong);
    EXPECT_EQ(settings.object("tapEnabled"), QVariant(true));
    // contains answers for stored values only, while object above also found the registered one.
    // Code that asks whether the user has set something depends on this difference.
    EXPECT_FALSE(settings.contains("autoCollapse"));
    // Keys read by their own fallback are not registered.
    EXPECT_FALSE(settings.object("showLimits").isValid());

    // Only the launch's two writes reach the file.
    std::set<std::string> written;
    const nlohmann::json stored = onDisk();
    for (const auto& [name, value] : stored.items()) written.insert(name);
    EXPECT_EQ(written, (std::set<std::string>{"replyWindow", "v11Migrated"}));

    Settings reread(file());
    // Registered defaults belong to the Settings object, not to the file. This one has not been
    // prepared for launch, so it finds no autoCollapse.
    EXPECT_FALSE(reread.object("autoCollapse").isValid());
    // A stored value hides the registered one.
    settings.set("screens", q("main"));
    EXPECT_EQ(settings.text(SettingKey::screens), q("main"));
}

TEST_F(SettingsTest, ChangesAreAnnouncedOnce) {
    Settings settings(file());
    std::vector<QString> heard;
    QObject::connect(&settings, &Settings::changed, [&heard](const QString& name) { heard.push_back(name); });

    settings.set("pet", q("kedi"));
    settings.set("pet", q("kedi"));  // same value: no change
    settings.set("screens", q("main"));
    // Registering a default counts as a change only where it alters what is seen. tapEnabled had
    // no value and is announced; screens keeps its stored "main" and is not.
    settings.registerDefaults({{"screens", q("all")}, {"tapEnabled", true}});  // screens is stored
    settings.remove("pet");
    settings.remove("pet");  // already gone
    // Seven calls give four signals, in the order of the calls. The setting is named but its new
    // value is not sent, so a listener has to read it.
    EXPECT_EQ(heard, (std::vector<QString>{q("pet"), q("screens"), q("tapEnabled"), q("pet")}));
}

TEST_F(SettingsTest, RewritesKeepEntriesItCannotRead) {
    // Each value on disk is an object whose single member names its kind. future has a kind that
    // is not known here and odd is a bare number with no kind at all, so of the three only pet can
    // be read.
    writeFile(file(), R"({"future":{"colour":[1,2,3]},"pet":{"text":"tov"},"odd":5})");
    {
        Settings settings(file());
        EXPECT_EQ(settings.text(SettingKey::pet), q("tov"));
        EXPECT_FALSE(settings.object("future").isValid());
        // Saves the whole file again, so the entries that could not be read have to be carried
        // over, or this change to activity would erase them.
        settings.set("activity", q("calm"));
    }
    const nlohmann::json stored = onDisk();
    EXPECT_EQ(stored["future"], nlohmann::json::parse(R"({"colour":[1,2,3]})"));
    EXPECT_EQ(stored["odd"], 5);
    EXPECT_EQ(stored["activity"], nlohmann::json::parse(R"({"text":"calm"})"));
}

TEST_F(SettingsTest, AnUnreadableFileIsKeptAside) {
    writeFile(file(), "{\"pet\": {\"text\": \"tov\"");  // cut short
    Settings settings(file());
    EXPECT_FALSE(settings.contains("pet"));
    settings.set("pet", q("kedi"));
    std::filesystem::path kept = file();
    // += adds to the file name, giving settings.json.unreadable; replace_extension would have
    // dropped the .json.
    kept += ".unreadable";
    // The damaged text must still be there, byte for byte, after the new file has taken its old
    // name. This is the user's only chance to recover settings by hand.
    EXPECT_EQ(readFile(kept), "{\"pet\": {\"text\": \"tov\"");
    EXPECT_EQ(onDisk()["pet"], nlohmann::json::parse(R"({"text":"kedi"})"));
}

// A small file whose shape would cost the parser far more than its size (deep nesting, a
// great many elements) is set aside like any other unreadable one; a large but ordinary one
// still reads.
TEST_F(SettingsTest, AFileShapedBeyondAnySettingsIsKeptAsideUnparsed) {
    // Members "s0":1, "s1":1, … or elements 0,0,… joined by commas.
    auto repeated = [](int count, const std::function<std::string(int)>& item) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + item(i);
        return text;
    };
    // The first two files are valid JSON, so it is their shape that must set them aside: 100000
    // nested arrays in about 200 KB, and 250000 zeros in about 500 KB. The third has a thousand
    // entries but is only four objects deep, and must still be read.
    const struct {
        const char* name;
        std::string bytes;
        // True when the file stays in place and is read. The path also named kept in the loop is
        // the copy set aside when this is false.
        bool kept;
    } cases[] = {
        {"deep", "{\"pet\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {"many elements", "{\"pet\":[" + repeated(250000, [](int) { return "0"; }) + "]}", false},
        {"a thousand counts",
         "{\"claudeContinuations\":{\"dictionary\":{" +
             repeated(1000, [](int i) { return "\"s" + std::to_string(i) + "\":{\"integer\":1}"; }) + "}}}",
         true},
    };
    for (const auto& c : cases) {
        // Clears away the copy left by the row before. It would make the exists check true for the
        // row that expects no copy.
        std::filesystem::remove_all(dir / "Pindle");
        writeFile(file(), c.bytes);
        Settings settings(file());
        std::filesystem::path kept = file();
        kept += ".unreadable";
        EXPECT_EQ(std::filesystem::exists(kept), !c.kept) << c.name;
        if (c.kept) {
            EXPECT_TRUE(settings.contains("claudeContinuations")) << c.name;
        } else {
            EXPECT_EQ(readFile(kept), c.bytes) << c.name;
        }
    }
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsNeverReplaced) {
    // Neither of these is a regular file. Opening a fifo to read can block until something writes
    // to it, and a rename over a link would replace the link and leave its target behind. For the
    // link, the check therefore looks at both the link itself and the text it points to.
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> unchanged;
    } cases[] = {
        {"fifo",
         [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); }},
        {"link",
         [](const std::filesystem::path& p) {
             writeFile(p.parent_path() / "elsewhere.json", R"({"pet":{"text":"tov"}})");
             std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
         },
         [](const std::filesystem::path& p) {
             return std::filesystem::is_symlink(p) &&
                    readFile(p.parent_path() / "elsewhere.json") == R"({"pet":{"text":"tov"}})";
         }},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const std::filesystem::path path = folder / "settings.json";
        c.make(path);
        Settings settings(path);
        // The fault is there as soon as the object is built, before anything is changed, so the
        // user can be told at the start.
        EXPECT_FALSE(settings.writeFault().isEmpty()) << c.name;
        // Held for this run only, and the caller is told it was not saved.
        EXPECT_FALSE(settings.set("pet", q("kedi"))) << c.name;
        EXPECT_EQ(settings.text(SettingKey::pet), q("kedi")) << c.name;
        EXPECT_TRUE(c.unchanged(path)) << c.name;
    }
}

TEST_F(SettingsTest, ASecondUnreadableFileKeepsTheFirstCopy) {
    writeFile(file(), "first damage");
    { Settings settings(file()); }
    // The first Settings has already kept the first damage under .unreadable, so that name is
    // taken. The second copy goes to .unreadable-2 instead of writing over the first.
    writeFile(file(), "second damage");
    Settings settings(file());
    settings.set("pet", q("kedi"));
    std::filesystem::path first = file(), second = file();
    first += ".unreadable";
    second += ".unreadable-2";
    EXPECT_EQ(readFile(first), "first damage");
    EXPECT_EQ(readFile(second), "second damage");
    EXPECT_EQ(onDisk()["pet"], nlohmann::json::parse(R"({"text":"kedi"})"));
}

TEST_F(SettingsTest, ChangesMadeSoonAreWrittenOnceLater) {
    {
        Settings settings(file());
        // Each call returns true though nothing is on disk yet: here the result only says that the
        // change was taken.
        for (int i = 0; i < 200; ++i) EXPECT_TRUE(settings.setSoon("count", qint64(i)));
        // Reads see a pending change at once, so callers need not flush before reading a value
        // back.
        EXPECT_EQ(settings.object("count"), QVariant(qint64(199)));
        // No event loop runs between these lines, so a timer has had no chance to fire.
        EXPECT_FALSE(std::filesystem::exists(file())) << "nothing written yet";
        settings.flush();
        EXPECT_EQ(onDisk()["count"], nlohmann::json::parse(R"({"integer":199})"));
        // A flush with nothing pending writes nothing.
        std::filesystem::remove(file());
        settings.flush();
        EXPECT_FALSE(std::filesystem::exists(file()));
        settings.setSoon("count", qint64(200));
    }
    // Going away writes what was pending.
    EXPECT_EQ(onDisk()["count"], nlohmann::json::parse(R"({"integer":200})"));
}

TEST_F(SettingsTest, AFewChangesSoonBecomeOneWriteOnTheTimer) {
    Settings settings(file());
    settings.setSoon("count", qint64(1));
    settings.setSoon("count", qint64(2));
    EXPECT_FALSE(std::filesystem::exists(file()));
    // No flush is called and the object stays alive, so only the delayed write can create the file
    // while settle waits.
    EXPECT_TRUE(test::settle([&] { return std::filesystem::exists(file()); }));
    // The first version of the file already holds 2. Had each change been written by itself, the
    // wait could have ended on a file that held 1.
    EXPECT_EQ(onDisk()["count"], nlohmann::json::parse(R"({"integer":2})"));
}

TEST_F(SettingsTest, AWriteLeftHalfDoneByACrashIsCleanedUpAndTheUsersBackupKept) {
    writeFile(file(), R"({"pet":{"text":"tov"}})");
    // The name comes from Files instead of being spelled out, so the test keeps to the naming
    // scheme if that changes.
    const std::filesystem::path stale = Files::temporaryName(file(), "aB3dE9");
    // Hidden and beside the settings like a temporary file, but it is the user's. With both files
    // given the same age below, the clean-up has to tell them apart by name.
    const std::filesystem::path backup = dir / "Pindle/.settings.json.backup";
    writeFile(stale, "{\"pet\":");
    writeFile(backup, R"({"pet":{"text":"kedi"}})");
    // Dates both files five minutes back, so that they look like leftovers from an earlier run and
    // not like a save still going on.
    for (const auto& path : {stale, backup})
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(5));
    Settings settings(file());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(readFile(backup), R"({"pet":{"text":"kedi"}})");
    EXPECT_EQ(settings.text(SettingKey::pet), q("tov"));
}

TEST_F(SettingsTest, TheFileIsPrivateAndWrittenWhole) {
    // Neither a nor b exists yet, so the save has to make both folders.
    Settings settings(dir / "a/b/settings.json");
    ASSERT_TRUE(settings.set("pet", q("kedi")));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a/b/settings.json").c_str(), &info), 0);
    // st_mode holds the file type as well; the mask leaves the permission bits. 0600 lets the
    // owner read and write and nobody else do either, and 0700 below does the same for the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "a/b")) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The settings are not secret: a folder of the user's that nobody else may change is saved
// into whatever its read bits, made by another tool or linked from the user's dotfiles.
TEST_F(SettingsTest, ASettingsFolderTheUserKeepsIsSavedInto) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& dotfiles)> make;
        // Tells the fake account files whether the user's group has another member. It is
        // listedMember by default, the stricter case; the 0775 row needs alone, because a folder
        // its group may write to is accepted only when nobody else is in that group.
        test::Sharing sharing = test::Sharing::listedMember;
    } cases[] = {
        {"made beforehand at 0755",
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             std::filesystem::create_directories(folder);
             std::filesystem::permissions(folder, std::filesystem::perms(0755));
         }},
        {"made at 0775 by a user of a private group",
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             // mkdir takes the umask out of the mode it is given: 0777 without 002 is 0775. Under
             // the common umask 022 it would be 0755, and the row would test nothing new.
             const test::ScopedUmask umask(002);
             ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
         },
         test::Sharing::alone},
        {"a link to a folder among the user's dotfiles",
         [](const std::filesystem::path& folder, const std::filesystem::path& dotfiles) {
             std::filesystem::create_directories(dotfiles / "pindle");
             std::filesystem::permissions(dotfiles / "pindle", std::filesystem::perms(0755));
             std::filesystem::create_directory_symlink(dotfiles / "pindle", folder);
         }},
    };
    for (const auto& c : cases) {
        TempDir home;
        const std::filesystem::path folder = home / "Pindle";
        c.make(folder, home / "dotfiles");
        // Noted before the save, to show afterwards that a link is still a link and was not
        // replaced by a real folder.
        const bool link = std::filesystem::is_symlink(folder);
        {
            Settings settings(folder / "settings.json", test::accountFiles(home / "dotfiles", c.sharing));
            EXPECT_TRUE(settings.set("pet", q("kedi"))) << c.name;
            // The first Settings is built with account files that match the row, since whether a
            // group may write safely cannot be told from the mode alone.
            EXPECT_TRUE(settings.writeFault().isEmpty()) << c.name << ": " << settings.writeFault().toStdString();
        }
        EXPECT_EQ(Settings(folder / "settings.json").text(SettingKey::pet), q("kedi")) << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(folder), link) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat((folder / "settings.json").c_str(), &info), 0) << c.name;
        // The file itself is closed to others even where its folder may be read by them.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
    }
}

// A folder someone else could change is neither read nor saved into: what another account put
// there could steer the app. Found at the start, nothing of it is read or written for the run and
// the window says why; found at a save, the change is not saved. Either way the window says which
// folder, and how to put it right.
TEST_F(SettingsTest, ASettingsFolderSomeoneElseCouldChangeIsNeitherReadNorSavedInto) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& elsewhere)> make;
        const char* refused;  // the folder named, in the test folder
        std::string told;     // what the user is told; empty: the folder is no private one
        // Giving a folder to another account takes root. Without it these rows are passed over and
        // the rest still run.
        bool needsRoot = false;
        // Where the settings folder lies in the test's home. One row puts it a level deeper, so
        // that the folder above it can be the link.
        const char* settingsFolder = "Pindle";
    } cases[] = {
        {"writable by others",
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             std::filesystem::create_directories(folder);
             std::filesystem::permissions(folder, std::filesystem::perms(0777));
         },
         "Pindle", "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/Pindle. İzinlerini daralt: chmod go-w ~/Pindle"},
        {"writable by a group with another member",
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             std::filesystem::create_directories(folder);
             std::filesystem::permissions(folder, std::filesystem::perms(0775));
         },
         "Pindle", "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/Pindle. İzinlerini daralt: chmod go-w ~/Pindle"},
        {"a link to a folder others may write",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             std::filesystem::permissions(elsewhere, std::filesystem::perms(0777));
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         "Pindle", "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/Pindle. İzinlerini daralt: chmod go-w ~/Pindle"},
        // Others may not take away what is ours there, but may put their own file in first.
        {"a link to a sticky folder others may write",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             std::filesystem::permissions(elsewhere, std::filesystem::perms(01777));
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         "Pindle", ""},
        {"a link to another user's folder",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             // The tests run as root in these rows, so any id but 0 makes the folder another
             // user's. The link itself stays the user's own, which shows that its target is
             // checked too.
             ASSERT_EQ(::chown(elsewhere.c_str(), 54321, 54321), 0);
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         "Pindle", "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/Pindle. Yalnız senin klasörlerinden geçen bir yol seç.", true},
        {"a link to a shared folder, sticky and open to all",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             ASSERT_EQ(::chown(elsewhere.c_str(), 54321, 54321), 0);
             std::filesystem::permissions(elsewhere, std::filesystem::perms(01777));
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         "Pindle", "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/Pindle. Yalnız senin klasörlerinden geçen bir yol seç.", true},
        {"the folder holding it a link to another user's folder",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             test::makeFolders(elsewhere / "Pindle");
             ASSERT_EQ(::chown(elsewhere.c_str(), 54321, 54321), 0);
             ASSERT_EQ(::chown((elsewhere / "Pindle").c_str(), 54321, 54321), 0);
             // folder is config/Pindle in this row, so the link made here is config. The refusal
             // names config and not Pindle, as it is the first folder on the way that belongs to
             // someone else.
             std::filesystem::create_directory_symlink(elsewhere, folder.parent_path());
         },
         "config", "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/config. Yalnız senin klasörlerinden geçen bir yol seç.", true,
         "config/Pindle"},
        // The way ends in the user's own folder, through a link another account may point
        // elsewhere at any time.
        {"a link to another user's link to the user's own folder",
         [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
             test::makeFolders(folder.parent_path() / "real");
             std::filesystem::create_directory_symlink(folder.parent_path() / "real", elsewhere / "link");
             // lchown changes the owner of the link itself. chown would follow it and give away
             // the folder real, which has to stay the user's for this case.
             ASSERT_EQ(::lchown((elsewhere / "link").c_str(), 54321, 54321), 0);
             ASSERT_EQ(::chown(elsewhere.c_str(), 54321, 54321), 0);
             std::filesystem::create_directory_symlink(elsewhere / "link", folder);
         },
         "elsewhere", "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/elsewhere. Yalnız senin klasörlerinden geçen bir yol seç.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        // What the log and the user are told, for the test's home folder.
        const auto logLine = [&](const std::filesystem::path& home) {
            const std::string named = (home / c.refused).string();
            // An empty told marks a folder refused for not being private, which has its own
            // wording both in the log and for the user.
            return c.told.empty() ? "not a private folder of this user: " + named + " (Permission denied)"
                                  : "someone else could change " + named;
        };
        const auto told = [&](const std::filesystem::path& home) {
            return c.told.empty() ? "Klasör güvenli değil (" + (home / c.refused).string() +
                                        "): senin olmalı, bağ olmamalı ve başkalarına kapalı olmalı. İzinlerini "
                                        "daralt (chmod 700) ya da başka bir yol seç."
                                  : c.told;
        };
        {
            // Found at a save.
            TempDir home;
            // The messages to the user shorten the home folder to ~, so HOME has to be the test's
            // folder for them to match. The log keeps the full path.
            const test::ScopedEnv homeVariable("HOME", home.path().c_str());
            const std::filesystem::path folder = home / c.settingsFolder, elsewhere = home / "elsewhere";
            test::makeFolders(elsewhere);
            Settings settings(folder / "settings.json", test::accountFiles(home / "accounts", test::Sharing::listedMember));
            ASSERT_TRUE(settings.writeFault().isEmpty());
            // The folder is put there only after the Settings has started without a fault, so it
            // is the check made at the save that has to find it.
            c.make(folder, elsewhere);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(settings.set("pet", q("kedi")));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "pindle: settings not saved: " + logLine(home.path()) + "\n");
            EXPECT_EQ(settings.writeFault().toStdString(), "Ayarlar kaydedilemedi: " + told(home.path()));
            EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
            // Where the settings folder is a link, a write through it would land in here.
            // is_directory follows links, so the link that one row keeps in this folder passes as
            // the folder it leads to.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(elsewhere))
                EXPECT_TRUE(entry.is_directory()) << "nothing written: " << entry.path();
            EXPECT_EQ(settings.text(SettingKey::pet), q("kedi")) << "held for this run";
        }
        {
            // Found at the start, with a file another account could have put there.
            TempDir home;
            const test::ScopedEnv homeVariable("HOME", home.path().c_str());
            const std::filesystem::path folder = home / c.settingsFolder, elsewhere = home / "elsewhere";
            test::makeFolders(elsewhere);
            c.make(folder, elsewhere);
            // 290 lies within the allowed 15 to 300, so had the file been read, it would be
            // returned unchanged. Seeing 60 below therefore means that the file was not used.
            const std::string planted = R"({"decisionWindow":{"real":290},"pet":{"text":"yabanci"}})";
            writeFile(folder / "settings.json", planted);
            testing::internal::CaptureStderr();
            Settings settings(folder / "settings.json", test::accountFiles(home / "accounts", test::Sharing::listedMember));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "pindle: not read " + (folder / "settings.json").string() + ": " + logLine(home.path()) + "\n");
            EXPECT_EQ(settings.real(SettingKey::decisionWindow), 60);
            EXPECT_FALSE(settings.contains("pet"));
            EXPECT_EQ(settings.writeFault().toStdString(),
                      "Ayarlar okunmadı, varsayılanlar kullanılıyor (düzeltince Pindle’yi yeniden başlat): " + told(home.path()));
            testing::internal::CaptureStderr();
            EXPECT_FALSE(settings.set("pet", q("kedi")));
            EXPECT_FALSE(settings.set("pet", q("tov")));
            // Two lost changes give one line, as the cause is the same. The capture was started
            // again after the start, so the message about the unread file is not counted here.
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "pindle: settings not saved: " + (folder / "settings.json").string() +
                          " was not read and is left alone: " + logLine(home.path()) + "\n");
            // Changes are refused for the whole run, so the file must be exactly as it was found.
            EXPECT_EQ(readFile(folder / "settings.json"), planted);
            EXPECT_EQ(settings.text(SettingKey::pet), q("tov")) << "held for this run";
        }
    }
}

// In the user's own folder, a file another account owns is not the user's settings: it is left
// unread and alone.
TEST_F(SettingsTest, ASettingsFileAnotherAccountOwnsIsNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another account";
    const std::string planted = R"({"decisionWindow":{"real":290}})";
    writeFile(file(), planted);
    // The owner is changed last, after the folder and file have been made by the test's own
    // account. The folder stays the user's, so only the check on the file can refuse it.
    ASSERT_EQ(::chown(file().c_str(), 54321, 54321), 0);
    testing::internal::CaptureStderr();
    Settings settings(file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pindle: not read " + file().string() + ": owned by another account\n");
    EXPECT_EQ(settings.real(SettingKey::decisionWindow), 60);
    EXPECT_EQ(settings.writeFault().toStdString(),
              "Ayarlar okunmadı, varsayılanlar kullanılıyor (düzeltince Pindle’yi yeniden başlat): Ayarlar dosyası "
              "başka bir hesabın (" + file().string() + "), dokunulmadı. Onu kaldır ya da taşı.");
    EXPECT_FALSE(settings.set(SettingKey::decisionWindow, 120.0));
    EXPECT_EQ(readFile(file()), planted);
    // Once it is gone, the next start reads and saves as ever.
    std::filesystem::remove(file());
    Settings again(file());
    EXPECT_TRUE(again.writeFault().isEmpty());
    EXPECT_TRUE(again.set(SettingKey::decisionWindow, 120.0));
    EXPECT_EQ(Settings(file()).real(SettingKey::decisionWindow), 120);
}

// The user's own file in the user's own folder is still no word of the user's when another
// account may write it: through its mode, its group, or an ACL entry. Such a file is left unread
// and alone, as one another account owns; what only the user may write is read.
TEST_F(SettingsTest, ASettingsFileOthersMayWriteIsNotRead) {
    // Must be an account other than the one running the test: an ACL entry for oneself would let
    // nobody else in, and the rows that expect a refusal would fail.
    const std::string other = ::getuid() == 54321 ? "54322" : "54321";
    // The rows come close to the limit from both sides. The two with 0664 differ only in whether
    // the group has another member, and the two with a user entry only in the w of its rights.
    // Reading by others is allowed; what counts is who may write.
    const struct {
        const char* name;
        mode_t mode;
        std::string acl;  // an entry given with setfacl, or none
        test::Sharing sharing;
        bool read;
    } cases[] = {
        {"others may write", 0666, "", test::Sharing::alone, false},
        {"a group with another member may write", 0664, "", test::Sharing::listedMember, false},
        {"an ACL entry lets another account write", 0644, "u:" + other + ":rw", test::Sharing::alone, false},
        {"an ACL entry lets a group of another write", 0644, "g:" + std::to_string(::getgid() + 1) + ":rw",
         test::Sharing::alone, false},
        {"the user's private group may write", 0664, "", test::Sharing::alone, true},
        {"an ACL entry lets another account read", 0644, "u:" + other + ":r", test::Sharing::alone, true},
    };
    const std::string planted = R"({"decisionWindow":{"real":290}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::filesystem::path settingsFile = home / "Pindle/settings.json";
        writeFile(settingsFile, planted);
        std::filesystem::permissions(settingsFile, std::filesystem::perms(c.mode));
        // The entry goes on after the mode, because changing the mode of a file that has an ACL
        // resets the mask and could take the write right away again. GTEST_SKIP leaves the test,
        // so the rows after this one are not run either.
        if (!c.acl.empty() && !test::setAcl(settingsFile, c.acl)) GTEST_SKIP() << "no setfacl, or no ACLs here";
        testing::internal::CaptureStderr();
        Settings settings(settingsFile, test::accountFiles(home / "accounts", c.sharing));
        const std::string logged = testing::internal::GetCapturedStderr();
        if (c.read) {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(settings.real(SettingKey::decisionWindow), 290);
            EXPECT_TRUE(settings.writeFault().isEmpty());
            // What follows describes a refused file, so the rows that are read stop here.
            continue;
        }
        EXPECT_EQ(logged, "pindle: not read " + settingsFile.string() + ": others may write it\n");
        EXPECT_EQ(settings.real(SettingKey::decisionWindow), 60);
        EXPECT_EQ(settings.writeFault().toStdString(),
                  "Ayarlar okunmadı, varsayılanlar kullanılıyor (düzeltince Pindle’yi yeniden başlat): Ayarlar "
                  "dosyasının yerinde başka bir şey var (" + settingsFile.string() +
                      "), dokunulmadı. Onu kaldır ya da taşı.");
        EXPECT_FALSE(settings.set(SettingKey::decisionWindow, 120.0));
        EXPECT_EQ(readFile(settingsFile), planted);
    }
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndTheValueKept) {
    // A plain file in the place of the folder makes each save fail for root as well, which
    // removing write permission would not do.
    writeFile(dir / "blocker", "a file where a folder should be");
    Settings settings(dir / "blocker/settings.json");
    int told = 0;
    QObject::connect(&settings, &Settings::writeFaultChanged, [&] { ++told; });
    // Counts the lines for failed saves by searching for their fixed beginning, each time from
    // just after the last match, so other output does not disturb the count.
    const auto logged = [](const std::string& text) {
        std::size_t lines = 0;
        for (std::size_t at = text.find("pindle: settings not saved: "); at != std::string::npos;
             at = text.find("pindle: settings not saved: ", at + 1))
            ++lines;
        return lines;
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.set("pet", q("kedi")));
    EXPECT_EQ(settings.writeFault(), q("Ayarlar kaydedilemedi: Klasörün yerinde başka bir şey var (") +
                                         QString::fromStdString((dir / "blocker").string()) +
                                         q("), dokunulmadı. Onu kaldır ya da taşı."));
    EXPECT_EQ(settings.text(SettingKey::pet), q("kedi"));
    EXPECT_FALSE(settings.set(SettingKey::tapEnabled, false));
    // The signal goes out for the second loss though the text of the fault is the same, while the
    // log below has just one line for both. A listener must not take the signal to mean a new
    // message.
    EXPECT_EQ(told, 2) << "each lost change is told";
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged(said), 1u) << "logged once for the same cause: " << said;
    EXPECT_NE(said.find((dir / "blocker").string()), std::string::npos) << said;
    // Once the folder can be made, the next change is saved and the fault goes.
    std::filesystem::remove(dir / "blocker");
    EXPECT_TRUE(settings.set(SettingKey::tapEnabled, true));
    EXPECT_TRUE(settings.writeFault().isEmpty());
    // The fault going away is a change too: two losses and one recovery make 3.
    EXPECT_EQ(told, 3);
    // pet was set while nothing could be saved. It was held in memory and reached the file
    // together with the next change that could be written.
    EXPECT_EQ(Settings(dir / "blocker/settings.json").text(SettingKey::pet), q("kedi"));
    // The same failure after a good write is news again.
    std::filesystem::remove_all(dir / "blocker");
    writeFile(dir / "blocker", "in the way again");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.set(SettingKey::tapEnabled, false));
    EXPECT_FALSE(settings.set(SettingKey::tapEnabled, true));
    said = testing::internal::GetCapturedStderr();
    // The good write in between has reset the log, so the same cause is logged again, but still
    // once for the two failures.
    EXPECT_EQ(logged(said), 1u) << said;
}

TEST_F(SettingsTest, AFileFarLargerThanAnySettingsIsRefusedUnreadAndNeverReplaced) {
    const std::string valid = R"({"pet":{"text":"tov"}})";
    // Spaces bring the file to fileLimit + 1 bytes, the smallest size that is refused. The JSON in
    // front of them is still valid, so only the size can be the reason.
    const std::string padded = valid + std::string(Settings::fileLimit + 1 - valid.size(), ' ');
    writeFile(file(), padded);
    testing::internal::CaptureStderr();
    Settings settings(file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pindle: not read " + file().string() + ": larger than " +
                                                          std::to_string(Settings::fileLimit) + " bytes\n");
    EXPECT_FALSE(settings.writeFault().isEmpty());
    // The change holds for this run, but the caller is told that it was not saved, and the
    // log once.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.set("pet", q("kedi")));
    EXPECT_FALSE(settings.set("pet", q("tov")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pindle: settings not saved: " + file().string() + " could not be read and is left alone\n");
    EXPECT_EQ(settings.text(SettingKey::pet), q("tov"));
    // Asking for a save outright must not write either: the two changes are held, but the file
    // stays as it was found.
    settings.flush();
    EXPECT_EQ(readFile(file()), padded);
}

}  // namespace
}  // namespace pindle
