// Character packs: validation of pack.json and its sheets, the list of packs, the "pet" choice,
// and frames cut from the sheets with their one-minute cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSignalSpy>

#include "ModelFakes.h"
#include "PackFixtures.h"
#include "mascot/CharacterCache.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using nlohmann::json;
using test::ClipSpec;

// At a frame size of 64 idle.png is 128 by 64 and wave.png 192 by 64. The sheet sizes in the cases
// below are measured against these.
std::vector<ClipSpec> smallPack() { return {{"idle", 2, 8, {}}, {"wave", 3, 10, {}}}; }

// One change made to a pack that was valid until then, so the result can be put down to that
// change alone.
struct ValidationCase {
    const char* what;
    // Gets the pack's own folder. Its parent is the case's temporary directory, which serves as
    // the place outside the pack.
    std::function<void(const std::filesystem::path&)> change;
    bool valid;
};

TEST(CharacterPackValidation, AcceptsOnlyWellFormedPacksWithTheirSheets) {
    const auto edit = [](std::function<void(json&)> f) {
        // f is captured by value because the returned function runs long after edit has returned.
        return [f](const std::filesystem::path& folder) { test::editPackJSON(folder, f); };
    };
    const std::vector<ValidationCase> cases = {
        {"as written", [](const auto&) {}, true},
        {"unknown keys are ignored", edit([](json& p) { p["author"] = "biz"; p["clips"]["idle"]["x"] = 1; }), true},
        {"contacts null is an empty list", edit([](json& p) { p["clips"]["idle"]["contacts"] = nullptr; }), true},
        {"rests null is absent", edit([](json& p) { p["clips"]["idle"]["rests"] = nullptr; }), true},
        {"a whole frame size written as 64.0", edit([](json& p) { p["frameSize"] = 64.0; }), true},
        {"no pack.json", [](const auto& f) { std::filesystem::remove(f / "pack.json"); }, false},
        {"pack.json is not JSON", [](const auto& f) { test::writeFile(f / "pack.json", "{\"name\":"); }, false},
        {"pack.json is an array", [](const auto& f) { test::writeFile(f / "pack.json", "[]"); }, false},
        {"no name", edit([](json& p) { p.erase("name"); }), false},
        {"name null", edit([](json& p) { p["name"] = nullptr; }), false},
        {"frameSize not an integer", edit([](json& p) { p["frameSize"] = 64.5; }), false},
        {"frameSize as text", edit([](json& p) { p["frameSize"] = "64"; }), false},
        {"frameSize 0", edit([](json& p) { p["frameSize"] = 0; }), false},
        {"clips not an object", edit([](json& p) { p["clips"] = json::array(); }), false},
        {"no idle clip", edit([](json& p) { p["clips"].erase("idle"); }), false},
        {"a clip of 0 frames", edit([](json& p) { p["clips"]["wave"]["frames"] = 0; }), false},
        {"fps 0", edit([](json& p) { p["clips"]["wave"]["fps"] = 0; }), false},
        {"fps below 0", edit([](json& p) { p["clips"]["wave"]["fps"] = -8; }), false},
        {"fps as text", edit([](json& p) { p["clips"]["wave"]["fps"] = "8"; }), false},
        {"loop as text", edit([](json& p) { p["clips"]["idle"]["loop"] = "yes"; }), false},
        {"mirrorable as a number", edit([](json& p) { p["clips"]["idle"]["mirrorable"] = 1; }), false},
        {"a rest that is not an integer", edit([](json& p) { p["clips"]["idle"]["rests"] = {0, "x"}; }), false},
        {"contacts not an array", edit([](json& p) { p["clips"]["idle"]["contacts"] = 3; }), false},
        {"file missing", edit([](json& p) { p["clips"]["wave"].erase("file"); }), false},
        {"sheet missing", [](const auto& f) { std::filesystem::remove(f / "wave.png"); }, false},
        {"sheet not an image", [](const auto& f) { test::writeFile(f / "wave.png", "not a png"); }, false},
        {"sheet one pixel too narrow", [](const auto& f) { test::writeSheet(f / "wave.png", 3 * 64 - 1, 64, 64); }, false},
        {"sheet one pixel too low", [](const auto& f) { test::writeSheet(f / "wave.png", 3 * 64, 63, 64); }, false},
        {"sheet larger than needed", [](const auto& f) { test::writeSheet(f / "wave.png", 5 * 64, 80, 64); }, true},
        {"pack.json is a FIFO",
         [](const auto& f) {
             // Opening a FIFO for reading normally blocks until someone writes to it. A loader
             // that opened this one without looking at its type first would hang the test rather
             // than fail it.
             std::filesystem::remove(f / "pack.json");
             ASSERT_EQ(::mkfifo((f / "pack.json").c_str(), 0600), 0);
         },
         false},
        {"a sheet is a FIFO",
         [](const auto& f) {
             // The same for a sheet: the name exists, so a plain check for existence would let it
             // through to an open that waits.
             std::filesystem::remove(f / "wave.png");
             ASSERT_EQ(::mkfifo((f / "wave.png").c_str(), 0600), 0);
         },
         false},
        {"pack.json of many megabytes", [](const auto& f) {
             // 5 << 20 is 5,242,880 spaces in one string. The JSON is well formed and the extra
             // key would be ignored, so the size is the only ground for refusing it.
             test::editPackJSON(f, [](json& p) { p["padding"] = std::string(5 << 20, ' '); });
         }, false},
        {"sheet outside the folder",
         [](const auto& f) {
             // The outside sheet is real and of the right size, so that its place, not its
             // content, is what refuses the pack.
             test::writeSheet(f.parent_path() / "elsewhere.png", 3 * 64, 64, 64);
             test::editPackJSON(f, [](json& p) { p["clips"]["wave"]["file"] = "../elsewhere.png"; });
         },
         false},
        {"sheet by absolute path",
         [](const auto& f) {
             // The path leads to the pack's own good sheet, yet the absolute form is refused all
             // the same.
             test::editPackJSON(f, [&](json& p) { p["clips"]["wave"]["file"] = (f / "wave.png").string(); });
         },
         false},
        {"frames so many that the sheet width overflows",
         edit([](json& p) {
             // This is 2^62, and four frames of it make 2^64, which wraps to 0 in 64 bits. A check
             // on the wrapped product would find any sheet wide enough.
             p["frameSize"] = 4611686018427387904LL;
             p["clips"]["wave"]["frames"] = 4;
         }),
         false},
        {"frameSize beyond 64 bits", edit([](json& p) { p["frameSize"] = 18446744073709551615ULL; }), false},
        {"a sheet is a link to a picture outside the folder",
         [](const auto& f) {
             // The name in pack.json is a plain "wave.png" within the folder; following the link
             // is what shows where the picture lies.
             test::writeSheet(f.parent_path() / "elsewhere.png", 3 * 64, 64, 64);
             std::filesystem::remove(f / "wave.png");
             std::filesystem::create_symlink(f.parent_path() / "elsewhere.png", f / "wave.png");
         },
         false},
        {"a sheet is a link to another picture of the pack",
         [](const auto& f) {
             std::filesystem::rename(f / "wave.png", f / "wave-art.png");
             // The relative target is resolved from the link's own folder, so it stays within the
             // pack. Links as such are allowed.
             std::filesystem::create_symlink("wave-art.png", f / "wave.png");
         },
         true},
        {"a sheet in a linked folder that leads outside",
         [](const auto& f) {
             // The link is a folder on the way, not the last part of the name, and the name has no
             // "..". The path has to be resolved as a whole to notice that it leaves the pack.
             test::writeSheet(f.parent_path() / "art/wave.png", 3 * 64, 64, 64);
             std::filesystem::create_symlink(f.parent_path() / "art", f / "art");
             test::editPackJSON(f, [](json& p) { p["clips"]["wave"]["file"] = "art/wave.png"; });
         },
         false},
        {"pack.json is a link to a file outside the folder",
         [](const auto& f) {
             // The file is moved, not changed, so what the link leads to would still be a valid
             // pack.json.
             std::filesystem::rename(f / "pack.json", f.parent_path() / "pack.json");
             std::filesystem::create_symlink(f.parent_path() / "pack.json", f / "pack.json");
         },
         false},
        {"a sheet cut short after its header",
         [](const auto& f) {
             // A PNG's signature and header chunk take 33 bytes, so 40 leave the picture's size
             // readable and cut into the chunk after it. Knowing the size is therefore not enough
             // to accept a sheet.
             const std::string png = test::readFile(f / "wave.png");
             test::writeFile(f / "wave.png", png.substr(0, 40));
         },
         false},
        // A few bytes of SVG claim as many pixels as they like; only decoding tells.
        {"an SVG sheet that claims a huge picture",
         [](const auto& f) {
             // 30000 by 30000 is 900 million pixels, about 3.6 GB at four bytes each, and
             // comfortably wide and high enough for wave. It has to be refused for being too
             // large.
             test::writeFile(f / "wave.svg",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000"/>)");
             test::editPackJSON(f, [](json& p) { p["clips"]["wave"]["file"] = "wave.svg"; });
         },
         false},
        {"an SVG sheet of a sensible size",
         [](const auto& f) {
             // 192 by 64 is exactly three frames of 64, which shows that the huge picture is
             // refused for its size and not for being SVG.
             test::writeFile(f / "wave.svg",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="192" height="64"/>)");
             test::editPackJSON(f, [](json& p) { p["clips"]["wave"]["file"] = "wave.svg"; });
         },
         true},
        {"two billion frames on a sheet that claims to hold them",
         [](const auto& f) {
             test::writeFile(f / "wave.svg",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000000000" height="1"/>)");
             test::editPackJSON(f, [](json& p) {
                 // With frames of one pixel the claimed width matches the count exactly, and
                 // 2,000,000,000 still fits in a signed 32-bit integer. Neither the comparison nor
                 // an overflow check would refuse it; a limit must.
                 p["frameSize"] = 1;
                 p["clips"]["wave"]["file"] = "wave.svg";
                 p["clips"]["wave"]["frames"] = 2000000000;
             });
         },
         false},
    };
    for (const ValidationCase& c : cases) {
        // A new directory for each case, because some of them write beside the pack and those
        // files must not reach the next case.
        test::TempDir dir;
        const auto folder = dir / "pack";
        test::writePack(folder, "Deneme", 64, smallPack());
        c.change(folder);
        EXPECT_EQ(CharacterCache::loadPack(folder).has_value(), c.valid) << c.what;
    }
}

TEST(CharacterPackValidation, ClipsHoldAtMostTheFrameLimit) {
    const std::int64_t limit = CharacterCache::clipFrameLimit;
    // Both sides of the limit: the limit itself is still accepted and one frame more is not.
    for (const std::int64_t frames : {limit, limit + 1}) {
        test::TempDir dir;
        const auto folder = dir / "pack";
        test::writePack(folder, "Uzun", 1, {{"idle", 1, 8, {}}});
        // A real sheet wide enough for every frame: only the count refuses it.
        test::writeSheet(folder / "long.png", static_cast<int>(limit + 1), 1, 1);
        test::editPackJSON(folder, [&](json& p) {
            p["clips"]["long"] = {{"file", "long.png"}, {"frames", frames}, {"fps", 8}};
        });
        EXPECT_EQ(CharacterCache::loadPack(folder).has_value(), frames <= limit) << frames;
    }
}

TEST(CharacterPackValidation, KeepsWhatPackJSONSays) {
    test::TempDir dir;
    test::writePack(dir / "p", "Deneme", 64, smallPack());
    test::editPackJSON(dir / "p", [](json& p) {
        p["clips"]["wave"]["loop"] = true;
        p["clips"]["wave"]["contacts"] = {1, 2};
        p["clips"]["wave"]["mirrorable"] = true;
        // Given out of order on purpose: the list must come back as {2, 0}, neither sorted nor
        // turned into a range.
        p["clips"]["wave"]["rests"] = {2, 0};
    });
    const auto pack = CharacterCache::loadPack(dir / "p");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->name, "Deneme");
    EXPECT_EQ(pack->frameSize, 64);
    const CharacterPack::Clip wave{"wave.png", 3, 10, true, {1, 2}, true, std::vector<std::int64_t>{2, 0}};
    EXPECT_EQ(pack->clips.at("wave"), wave);
    // The defaults for keys that are left out. Missing contacts are an empty list, while missing
    // rests stay absent, so a reader can tell "none given" from a list.
    const CharacterPack::Clip idle{"idle.png", 2, 8, false, {}, false, std::nullopt};
    EXPECT_EQ(pack->clips.at("idle"), idle);
    EXPECT_TRUE(pack->hasClip("wave"));
    EXPECT_FALSE(pack->hasClip("ask"));
}

TEST(CharacterPackValidation, APackJSONTooLargeOrTooDeepIsRefusedUnparsedAndKept) {
    struct Case {
        const char* what;
        std::string text;
        // A piece of the log line that names the reason, so a case refused on other grounds does
        // not pass.
        const char* told;
    };
    // Each text is aimed at one limit. The brackets fill packFileLimit exactly and so pass on
    // size; the wrapped pack is packNestingLimit arrays with an object inside, one level too deep;
    // the spaces are one byte over the size.
    const std::vector<Case> cases = {
        // Within the size limit, but a parser would build four million nested arrays.
        {"only opening brackets", std::string(CharacterCache::packFileLimit, '['), "nested deeper than"},
        {"a pack wrapped in arrays",
         std::string(CharacterCache::packNestingLimit, '[') + R"({"name":"x"})" +
             std::string(CharacterCache::packNestingLimit, ']'),
         "nested deeper than"},
        {"past the size limit", std::string(CharacterCache::packFileLimit + 1, ' '), "bytes, more than"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const auto folder = dir / "pack";
        test::writePack(folder, "Deneme", 64, smallPack());
        test::writeFile(folder / "pack.json", c.text);
        PackReads reads;
        std::vector<std::string> lines;
        reads.log = [&lines](const std::string& line) { lines.push_back(line); };
        EXPECT_FALSE(CharacterCache::loadPack(folder, &reads)) << c.what;
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find("pack.json"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.told), std::string::npos) << lines[0];
        // No sheet header was read: pack.json is refused before anything it might name is looked
        // at.
        EXPECT_EQ(reads.headers, 0u) << c.what;
        // The length is unchanged, so refusing the file neither removed nor rewrote it.
        EXPECT_EQ(std::filesystem::file_size(folder / "pack.json"), c.text.size()) << c.what;
    }
    // A pack as deep as packs go is not told about.
    test::TempDir dir;
    test::writePack(dir / "pack", "Deneme", 64, smallPack());
    PackReads reads;
    int told = 0;
    reads.log = [&told](const std::string&) { ++told; };
    // This list sits four levels deep: the pack, clips, idle and rests.
    test::editPackJSON(dir / "pack", [](json& p) { p["clips"]["idle"]["rests"] = {0, 1}; });
    EXPECT_TRUE(CharacterCache::loadPack(dir / "pack", &reads));
    EXPECT_EQ(told, 0);
}

TEST(CharacterPackValidation, ASheetTooLargeRefusesItsPackWithALineSayingWhichAndWhy) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        // Each part must be found in the one line that is logged. The first names the pack and the
        // sheet, the last gives the measured value and its limit.
        std::vector<std::string> told;
    };
    // resize_file lengthens the PNG to 33,554,433 bytes, one over the limit of 32 << 20, and
    // leaves its picture data in front as it was. The size of the file alone is at fault.
    const Case cases[] = {
        {"a file past the size limit",
         [](const auto& f) { std::filesystem::resize_file(f / "wave.png", (32 << 20) + 1); },
         {"pack pack refused: sheet wave.png ", std::to_string((32 << 20) + 1) + " bytes, more than " +
                                                     std::to_string(32 << 20)}},
        {"a sheet that claims more pixels than a sheet may hold",
         [](const auto& f) {
             test::writeFile(f / "wave.svg",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000"/>)");
             test::editPackJSON(f, [](json& p) { p["clips"]["wave"]["file"] = "wave.svg"; });
         },
         {"pack pack refused: sheet wave.svg ",
          "30000x30000 pixels, more than " + std::to_string(CharacterCache::sheetPixelLimit)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto folder = dir / "pack";
        test::writePack(folder, "Deneme", 64, smallPack());
        c.change(folder);
        PackReads reads;
        std::vector<std::string> lines;
        reads.log = [&lines](const std::string& line) { lines.push_back(line); };
        EXPECT_FALSE(CharacterCache::loadPack(folder, &reads));
        // Stops before lines[0] is used below, and at the same time holds the loader to a single
        // line per refused pack.
        ASSERT_EQ(lines.size(), 1u);
        for (const std::string& part : c.told) EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    }
    // A sheet refused for another reason is no sheet too large: nothing said of its size.
    test::TempDir dir;
    test::writePack(dir / "pack", "Deneme", 64, smallPack());
    // A missing sheet refuses the pack just as surely, but without a log line.
    std::filesystem::remove(dir / "pack" / "wave.png");
    PackReads reads;
    std::vector<std::string> lines;
    reads.log = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_FALSE(CharacterCache::loadPack(dir / "pack", &reads));
    EXPECT_TRUE(lines.empty());
}

TEST(CharacterPackValidation, ReadsTheHeaderOfEachFileOnceHoweverManyClipsNameIt) {
    test::TempDir dir;
    const auto folder = dir / "pack";
    test::writePack(folder, "Çok", 64, {{"idle", 1, 8, {}}});
    // 512 pixels wide, room for eight frames of 64, which is the most that 1 + i % 8 asks for
    // below.
    test::writeSheet(folder / "big.png", 64 * 8, 64, 64);
    std::filesystem::create_directories(folder / "art");
    // The target is relative to art, so "../big.png" is the sheet in the pack's own folder and the
    // link does not lead outside.
    std::filesystem::create_symlink("../big.png", folder / "art" / "same.png");
    test::editPackJSON(folder, [](json& p) {
        // Five spellings of one file. Counting by the text of the name would give six headers with
        // idle.png, so names have to be resolved before they are compared.
        const std::vector<std::string> names = {"big.png", "./big.png", ".//big.png", "art/same.png",
                                                "art/./same.png"};
        for (int i = 0; i < 200; ++i)
            p["clips"]["c" + std::to_string(i)] = {{"file", names[i % 5]}, {"frames", 1 + i % 8}, {"fps", 8}};
    });
    PackReads reads;
    const std::optional<CharacterPack> pack = CharacterCache::loadPack(folder, &reads);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->clips.size(), 201u);
    EXPECT_EQ(reads.headers, 2u);  // idle.png and big.png
    // Loading a pack settles on the headers here and leaves the pixels until frames are asked for.
    EXPECT_EQ(reads.decodes, 0u);
}

TEST(CharacterPackList, ListsValidPacksBuiltInFirstThenByName) {
    test::TempDir dir;
    test::writePack(dir / "zeta", "Zeta", 64, smallPack());
    test::writePack(dir / "alpha", "alpha", 64, smallPack());
    test::writePack(dir / "tov", "Tov", 64, smallPack());
    test::writePack(dir / "Beta", "beta", 64, smallPack());
    // Its name would sort before alpha, so a hidden folder that was listed would show up right
    // after tov.
    test::writePack(dir / ".gizli", "Aaa", 64, smallPack());
    test::writePack(dir / "broken", "Bozuk", 64, smallPack());
    // Leaves a readable pack.json behind, so the folder drops out of the list because its idle
    // sheet is gone.
    std::filesystem::remove(dir / "broken" / "idle.png");
    test::writeFile(dir / "notes.txt", "not a pack");

    std::vector<std::string> ids;
    for (const PackInfo& info : CharacterCache::scanPacks(dir.path())) ids.push_back(info.id);
    // The order after tov ignores case: by bytes the name "Zeta" would come before "alpha" and
    // "beta". The ids keep the spelling of their folders.
    EXPECT_EQ(ids, (std::vector<std::string>{"tov", "alpha", "Beta", "zeta"}));
    EXPECT_EQ(CharacterCache::scanPacks(dir.path()).at(1),
              (PackInfo{"alpha", "alpha", dir / "alpha"}));
    // A root that does not exist gives an empty list and no exception.
    EXPECT_TRUE(CharacterCache::scanPacks(dir / "missing").empty());
}

TEST(CharacterPackList, TheRootComesFromTheArgumentsOrBesideTheExecutable) {
    const std::filesystem::path beside = "/opt/pindle/bin";
    const std::filesystem::path standard = beside / "resources/characters";
    // A flag without a value after it counts as not given, the first of two flags wins, and a
    // relative path is passed on as it stands.
    const std::vector<std::pair<QStringList, std::filesystem::path>> cases = {
        {{"Pindle"}, standard},
        {{"Pindle", "--characters", "/tmp/packs"}, "/tmp/packs"},
        {{"Pindle", "--characters"}, standard},
        {{"Pindle", "--characters", "/a", "--characters", "/b"}, "/a"},
        {{"Pindle", "-v", "--characters", "rel/packs"}, "rel/packs"},
    };
    for (const auto& [arguments, root] : cases)
        EXPECT_EQ(CharacterCache::packsRoot(arguments, beside), root) << arguments.join(' ').toStdString();
}

// Three valid packs with different frame sizes share one settings file and one hand-driven clock.
// The cache follows the settings, so a test switches packs by setting the key.
class CharacterCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureQtApp();
        // The sizes 128, 48 and 64 are chosen to lie above, below and on the 64-pixel step in
        // which frames are cut.
        test::writePack(dir / "tov", "Tov", 128, {{"idle", 3, 8, {}}, {"wave", 4, 10, {}}});
        test::writePack(dir / "mini", "Mini", 48, {{"idle", 2, 8, {}}});
        test::writePack(dir / "other", "Başka", 64, {{"idle", 1, 8, {}}});
    }
    // Built at the first call and not in SetUp. A test can thus alter the packs on disk
    // beforehand, or call cache() early to have them listed first and alter them afterwards.
    CharacterCache& cache() {
        if (!cache_) cache_ = std::make_unique<CharacterCache>(dir.path(), settings, clock);
        return *cache_;
    }

    test::TempDir dir;
    test::TempDir home;
    Settings settings{home / "settings.json"};
    test::ManualClock clock;
    // Declared last so that it is destroyed first, while the settings and clock it was built with
    // still exist.
    std::unique_ptr<CharacterCache> cache_;
};

TEST_F(CharacterCacheTest, FollowsThePetSettingAndFallsBackToTheBuiltInPack) {
    EXPECT_EQ(cache().id(), "tov");
    ASSERT_TRUE(cache().pack());
    EXPECT_EQ(cache().pack()->name, "Tov");
    int notices = 0;
    // Connected after the first use of the cache, so the count starts with the changes below and
    // leaves out whatever the start did.
    QObject::connect(&cache(), &CharacterCache::petPackChanged, [&notices] { ++notices; });

    struct Step {
        QVariant pet;  // invalid: remove the key
        std::string id;
        int notices;   // petPackChanged so far
    };
    // A notice follows the value of the setting, not the pack it leads to: "yok" and "başka-yok"
    // both give tov, and the count still goes from 2 to 3.
    const std::vector<Step> steps = {
        {"mini", "mini", 1},
        {"mini", "mini", 1},        // the same value again changes nothing
        {"yok", "tov", 2},          // unknown: the built-in pack, announced
        {"başka-yok", "tov", 3},    // another unknown value announces again
        {"", "tov", 4},             // empty text
        {"Mini", "tov", 5},         // ids are case-sensitive
        {"other", "other", 6},
        {QVariant(), "tov", 7},     // removed: the built-in pack
    };
    for (const Step& step : steps) {
        if (step.pet.isValid())
            settings.set(SettingKey::pet, step.pet);
        else
            settings.remove(SettingKey::pet);
        EXPECT_EQ(cache().id(), step.id) << step.pet.toString().toStdString();
        EXPECT_EQ(cache().root(), dir / step.id);
        EXPECT_EQ(notices, step.notices) << step.pet.toString().toStdString();
    }
    // A change of an unrelated key must not reach listeners, since a notice goes with an emptied
    // frame cache.
    settings.set(SettingKey::tapVolume, 0.3);
    EXPECT_EQ(notices, 7);
}

TEST_F(CharacterCacheTest, AChosenPackThatBrokeSinceStartUpGivesTheBuiltInOne) {
    // Builds the cache while mini is still whole, so it gets into the list. Without this call the
    // scan would come after the removal and mini would simply be unknown.
    cache();
    std::filesystem::remove(dir / "mini" / "idle.png");
    settings.set(SettingKey::pet, "mini");
    EXPECT_EQ(cache().id(), "tov");
    // resolvedID() still answers from the list, while id() names the pack that could really be
    // loaded.
    EXPECT_EQ(cache().resolvedID(), "mini");  // still listed
    ASSERT_TRUE(cache().pack());
    EXPECT_EQ(cache().pack()->name, "Tov");
}

TEST_F(CharacterCacheTest, WithoutAnyValidPackThereAreNoFrames) {
    // Removed before the first cache() call, so the scan finds just mini and other. Neither of
    // them steps in for the built-in pack, and asking for frames gives a null image.
    std::filesystem::remove_all(dir / "tov");
    EXPECT_EQ(cache().pack(), nullptr);
    EXPECT_TRUE(cache().frames("idle", 0, 64).isNull());
    EXPECT_EQ(cache().packs().size(), 2u);
}

TEST_F(CharacterCacheTest, FramesComeInSizesOfSixtyFourNeverAboveThePacksOwn) {
    // Sizes are rounded up to the next multiple of 64 and then held to the pack's frame size: 65
    // and 76 give 128, and 5000 gives 128 as well. Zero and below count as the smallest step, and
    // mini's 48 is under even that.
    const std::vector<std::tuple<const char*, long long, int>> cases = {
        {"tov", 0, 64}, {"tov", -5, 64}, {"tov", 1, 64}, {"tov", 64, 64}, {"tov", 65, 128},
        {"tov", 76, 128}, {"tov", 128, 128}, {"tov", 5000, 128},
        {"mini", 0, 48}, {"mini", 10, 48}, {"mini", 200, 48},
    };
    for (const auto& [pack, size, pixels] : cases) {
        settings.set(SettingKey::pet, pack);
        const QImage image = cache().frames("idle", 0, size);
        EXPECT_EQ(image.size(), QSize(pixels, pixels)) << pack << " " << size;
    }
}

TEST_F(CharacterCacheTest, PicksTheFrameByIndexAndFrameZeroOutOfRange) {
    // Each frame of a test sheet has its own colour, so the pixel in the middle of the 64-pixel
    // image tells which frame was cut.
    const auto colourOf = [&](long long index) { return cache().frames("wave", index, 64).pixel(32, 32); };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colourOf(i), test::frameColour(i).rgb()) << i;
    EXPECT_EQ(colourOf(-1), test::frameColour(0).rgb());
    EXPECT_EQ(colourOf(4), test::frameColour(0).rgb());
    EXPECT_EQ(colourOf(99), test::frameColour(0).rgb());
    // An unknown clip is treated differently from an index out of range: it gives no image at all,
    // not a frame of something else.
    EXPECT_TRUE(cache().frames("ask", 0, 64).isNull());
}

TEST_F(CharacterCacheTest, AVariantUnusedForAMinuteIsCutAgainFromTheSheet) {
    const auto centre = [&](const char* clip) { return cache().frames(clip, 0, 64).pixel(32, 32); };
    EXPECT_EQ(centre("wave"), test::frameColour(0).rgb());
    // The sheet changes on disk; the cached frames stay until they fall out.
    test::writeSheet(dir / "tov" / "wave.png", 4 * 128, 128, 128, 5);
    clock.advance(59.5);
    EXPECT_EQ(centre("idle"), test::frameColour(0).rgb());  // another variant; wave is kept
    EXPECT_EQ(cache().cachedVariants(), 2u);
    clock.advance(0.5);  // wave unused for exactly 60 s
    cache().prune();
    // Exactly 60 s is already too old, so wave goes. idle was used half a second ago and is the
    // one that stays.
    EXPECT_EQ(cache().cachedVariants(), 1u);
    EXPECT_EQ(centre("wave"), test::frameColour(5).rgb());

    // A use keeps a variant; a new choice of pack empties the cache.
    clock.advance(59);
    // The result does not matter; the use does. After the second 59 s wave is 118 s old but was
    // used 59 s ago, while idle has gone unused for the whole 118 s and is pruned.
    centre("wave");
    clock.advance(59);
    cache().prune();
    EXPECT_EQ(cache().cachedVariants(), 1u);
    // The unknown value leads to tov again, the pack already in use, and the cache is emptied
    // nevertheless.
    settings.set(SettingKey::pet, "nothing-like-it");
    EXPECT_EQ(cache().cachedVariants(), 0u);
}

TEST_F(CharacterCacheTest, ASheetIsDecodedOnceForEveryNameThatLeadsToIt) {
    // The link and the edit of pack.json come before the first cache() call, so the pack is loaded
    // with both in place.
    std::filesystem::create_symlink("wave.png", dir / "tov" / "alias.png");
    test::editPackJSON(dir / "tov", [](json& p) {
        p["clips"]["same"] = {{"file", "./wave.png"}, {"frames", 4}, {"fps", 8}};
        p["clips"]["linked"] = {{"file", "alias.png"}, {"frames", 2}, {"fps", 8}};
    });
    EXPECT_EQ(cache().reads().decodes, 0u);  // listing and choosing decode nothing
    // Three clip names in two sizes make six variants. They share one decoded sheet because the
    // files are told apart by where they lead, not by how they are written.
    for (const char* clip : {"wave", "same", "linked"})
        for (const long long size : {64, 128}) {
            const QImage image = cache().frames(clip, 1, size);
            ASSERT_FALSE(image.isNull()) << clip;
            EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), test::frameColour(1).rgb()) << clip;
        }
    EXPECT_EQ(cache().reads().decodes, 1u);
    EXPECT_EQ(cache().decodedSheets(), 1u);
    cache().frames("idle", 0, 64);
    EXPECT_EQ(cache().reads().decodes, 2u);

    // Another pack's sheets are decoded once it is chosen, and only what is asked for.
    settings.set(SettingKey::pet, "other");
    // Choosing a pack drops the old one's sheets at once, but the read counter runs on, which is
    // why the next decode is the third.
    EXPECT_EQ(cache().decodedSheets(), 0u);
    EXPECT_FALSE(cache().frames("idle", 0, 64).isNull());
    EXPECT_EQ(cache().reads().decodes, 3u);
}

TEST_F(CharacterCacheTest, SheetsPastThePacksBudgetAreRefusedAndTold) {
    // idle is 3 × 128 by 128, wave 4 × 128 by 128: the budget holds either, not both.
    cache().setSheetBudget(4 * 128 * 128 + 1000);
    std::vector<std::string> lines;
    cache().reads().log = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_FALSE(cache().frames("idle", 2, 64).isNull());
    EXPECT_TRUE(cache().frames("wave", 0, 64).isNull());
    EXPECT_TRUE(cache().frames("wave", 0, 128).isNull());
    // Two sizes of wave were refused and one line was logged: the refusal belongs to the sheet,
    // not to the variant.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("wave.png"), std::string::npos) << lines[0];
    EXPECT_EQ(cache().reads().decodes, 1u);
    // idle keeps its share after its sheet falls out; a refused variant is tried again later,
    // and still refused without another line.
    clock.advance(CharacterCache::unusedLifetime);
    // Passing the time alone frees nothing; the sheet is held until prune() runs.
    EXPECT_EQ(cache().decodedSheets(), 1u);
    cache().prune();
    EXPECT_EQ(cache().decodedSheets(), 0u);
    EXPECT_FALSE(cache().frames("idle", 0, 128).isNull());
    EXPECT_TRUE(cache().frames("wave", 0, 64).isNull());
    EXPECT_EQ(lines.size(), 1u);
    // The second decode is idle's, read again after it fell out. It fits because its share was
    // never given back, and for the same reason wave still does not.
    EXPECT_EQ(cache().reads().decodes, 2u);

    // A new choice starts a new budget.
    settings.set(SettingKey::pet, "other");
    settings.set(SettingKey::pet, "tov");
    // Shares go to whoever asks first. This time wave takes 65,536 pixels and idle is the one
    // refused.
    EXPECT_FALSE(cache().frames("wave", 0, 64).isNull());
    EXPECT_TRUE(cache().frames("idle", 0, 64).isNull());
}

TEST_F(CharacterCacheTest, ASheetCutShortInItsPixelsIsListedButGivesNoFrames) {
    // Listing reads the header only; the pixels are missing when the frames are cut.
    const std::string png = test::readFile(dir / "tov" / "wave.png");
    // A PNG ends with a chunk of 12 bytes, so taking off 20 reaches 8 bytes into the chunk before
    // it and leaves the header untouched.
    test::writeFile(dir / "tov" / "wave.png", png.substr(0, png.size() - 20));
    ASSERT_TRUE(cache().pack());
    EXPECT_TRUE(cache().frames("wave", 0, 64).isNull());
    // One damaged sheet costs its own clip and not the rest of the pack.
    EXPECT_FALSE(cache().frames("idle", 0, 64).isNull());
}

TEST_F(CharacterCacheTest, DeferredReadsNothingUntilLoadedThenDecodesOffTheMainThread) {
    std::vector<std::filesystem::path> opened;
    // Built directly and not through cache(), which would make one that reads at once.
    CharacterCache deferred(dir.path(), settings, clock, CharacterCache::Reading{true, true});
    deferred.reads().opening = [&opened](const std::filesystem::path& file) { opened.push_back(file); };
    // The setting changes before anything is loaded. It must not cause a read now, but load() has
    // to pick it up, as the check for "mini" shows.
    settings.set(SettingKey::pet, "mini");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(deferred.pack(), nullptr);
    EXPECT_TRUE(deferred.packs().empty());
    EXPECT_TRUE(deferred.frames("idle", 0, 64).isNull());

    int loads = 0, changes = 0;
    QObject::connect(&deferred, &CharacterCache::loaded, [&loads] { ++loads; });
    QObject::connect(&deferred, &CharacterCache::petPackChanged, [&changes] { ++changes; });
    deferred.load();
    // The second call finds the packs loaded and announces nothing more, hence one loaded signal
    // for two calls.
    deferred.load();
    EXPECT_EQ(loads, 1);
    // Loading is not a change of choice, so listeners that need the first pack have to follow
    // loaded as well.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(deferred.id(), "mini");
    EXPECT_EQ(deferred.packs().size(), 3u);
    EXPECT_FALSE(opened.empty());
    EXPECT_EQ(deferred.reads().decodes, 0u);

    QSignalSpy ready(&deferred, &CharacterCache::framesReady);
    // Nothing until the sheet is decoded; asking again meanwhile queues nothing more.
    EXPECT_TRUE(deferred.frames("idle", 1, 48).isNull());
    EXPECT_TRUE(deferred.frames("idle", 1, 48).isNull());
    // The wait runs the event loop, which lets the finished cut come back, and returns at the
    // first signal. Ten seconds is just the upper bound for a slow machine.
    ASSERT_TRUE(ready.wait(10000));
    const QImage frame = deferred.frames("idle", 1, 48);
    ASSERT_EQ(frame.size(), QSize(48, 48));
    EXPECT_EQ(frame.pixel(24, 24), test::frameColour(1).rgb());
    EXPECT_EQ(deferred.reads().decodes, 1u);
    EXPECT_EQ(ready.count(), 1);

    // A cut that comes back after another pack was chosen is dropped: "tov" has 128-pixel
    // frames, "other" 64-pixel ones.
    ready.clear();
    settings.set(SettingKey::pet, "tov");
    EXPECT_TRUE(deferred.frames("idle", 0, 128).isNull());
    // The choice changes before the event loop has run again, so the cut for tov cannot have been
    // delivered yet. When it comes back it belongs to a pack no longer chosen.
    settings.set(SettingKey::pet, "other");
    EXPECT_TRUE(deferred.frames("idle", 0, 128).isNull());
    ASSERT_TRUE(ready.wait(10000));
    // The size gives the owner away: 128 was asked for, and 64 is the most that other can give.
    // The single signal and single variant show that the cut for tov left no trace.
    EXPECT_EQ(deferred.frames("idle", 0, 128).size(), QSize(64, 64));
    EXPECT_EQ(deferred.cachedVariants(), 1u);
    EXPECT_EQ(ready.count(), 1);

    // While a new clip is cut, the frame given last at that size stands in for it.
    settings.set(SettingKey::pet, "tov");
    // Nothing stands in here: the frames given earlier belonged to another pack and do not carry
    // over to the new choice.
    EXPECT_TRUE(deferred.frames("idle", 2, 64).isNull());
    ASSERT_TRUE(ready.wait(10000));
    const QImage idle = deferred.frames("idle", 2, 64);
    ASSERT_FALSE(idle.isNull());
    // wave has not been cut yet, so this is the idle image again. The caller has something to draw
    // and asks once more after framesReady, when it gets the real frame.
    EXPECT_EQ(deferred.frames("wave", 3, 64), idle);
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(deferred.frames("wave", 3, 64).pixel(32, 32), test::frameColour(3).rgb());
}

TEST(BuiltInPack, IsValidAndHasEveryClipTheMascotPlays) {
    // The pack that is shipped beside the built program, not one written by the fixtures, so a
    // clip missing from the resources fails here.
    const std::filesystem::path folder = std::filesystem::path(PINDLE_BIN_DIR) / "resources/characters/tov";
    const std::optional<CharacterPack> pack = CharacterCache::loadPack(folder);
    ASSERT_TRUE(pack) << folder;
    for (const ClipSpec& clip : test::fullClipSet())
        EXPECT_TRUE(pack->hasClip(clip.name)) << clip.name;
    // The pickers' thumbnail is the first frame of idle.png.
    EXPECT_EQ(pack->clips.at("idle").file, "idle.png");
    // The knock keeps its own rhythm, the announcement loops settle on a rest frame.
    EXPECT_EQ(pack->clips.at("knock").frames, 5);
    // Five frames at ten per second make the knock last half a second.
    EXPECT_EQ(pack->clips.at("knock").fps, 10);
    EXPECT_TRUE(pack->clips.at("announceLoop").rests.has_value());
    EXPECT_TRUE(pack->clips.at("askLoop").rests.has_value());
    // A gesture's wave plays its first three frames only; the point down lights on frame 2.
    EXPECT_GE(pack->clips.at("wave").frames, 3);
    // Frames are counted from 0, so reaching frame 2 takes at least three of them.
    EXPECT_GE(pack->clips.at("pointDown").frames, 3);
    EXPECT_GE(pack->clips.at("lookDown").frames, 2);
}

}  // namespace
}  // namespace pindle
