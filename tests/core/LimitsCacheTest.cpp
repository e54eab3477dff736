/*
 * Checks the file that keeps the last limit readings per provider between runs. Encoding keeps the
 * readings worth keeping and gives nothing if a number cannot be written; decoding is strict about
 * the form of each record and gives no readings for a file that breaks it. Save and load put the
 * same two steps behind a file, with rules on its permissions, its size and the folder it lies in.
 * Problems and hints are written but dropped on reading, so an old error does not come back as a
 * current one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "RivirOzid/LimitsCache.h"
#include "support/TempDir.h"

using namespace pindle;
using Readings = LimitsCache::Readings;

namespace {

// Sets each field that survives a round trip and leaves out problem and hint. The session has a
// reset date without text, the weekly window text without a date, and Opus has both, so either
// optional is tested present and absent. Tests change one field of this value to get the case they
// need.
AgentLimits full() {
    AgentLimits limits;
    limits.session = LimitWindow{42.5, Date{800000000.25}, std::nullopt};
    limits.weekly = LimitWindow{7, std::nullopt, "Pzt 10:00"};
    limits.extra["Opus"] = LimitWindow{90, Date{800100000}, "yarın"};
    limits.notes = {"Kredi: 5", "Plan: Max"};
    limits.resetCredits = 2;
    limits.asOf = Date{799999999.5};
    limits.source = "Claude Code önbelleği";
    return limits;
}

// Carries a problem and a hint on purpose, so the rows that use it and expect a plain reading also
// check that both are dropped.
const char* goodClaude =
    R"({"session":{"used":12},"extra":{},"notes":[],"resetCredits":0,"asOf":700000000,"problem":"p","hint":"h"})";

}  // namespace

TEST(LimitsCacheTest, RoundTripKeepsEveryFieldButTheProblem) {
    AgentLimits claude = full();
    claude.problem = "Çıktı tanınmadı";
    claude.hint = "ipucu";
    const std::optional<std::string> bytes = LimitsCache::encode({{Provider::claude, claude}});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find('\n'), std::string::npos) << "compact";
    // The problem is written, then dropped when read back.
    EXPECT_NE(bytes->find("Çıktı tanınmadı"), std::string::npos);
    // Starts again from full(), without the problem and hint set above, since that is what must
    // come back.
    AgentLimits expected = full();
    EXPECT_EQ(LimitsCache::decode(*bytes), (Readings{{Provider::claude, expected}}));
}

// Three entries fail for different reasons: claude has windows but no asOf, codex has an asOf but
// no window, and antigravity has only an extra window, which does not count. Grok passes with the
// weekly window alone.
TEST(LimitsCacheTest, WritesOnlyMeasuredEntriesWithASessionOrWeeklyWindow) {
    AgentLimits onlyExtra;
    onlyExtra.extra["Gemini Pro"] = LimitWindow{5, std::nullopt, std::nullopt};
    onlyExtra.asOf = Date{1};
    AgentLimits unmeasured = full();
    unmeasured.asOf.reset();
    AgentLimits problemOnly;
    problemOnly.problem = "Giriş gerek";
    problemOnly.asOf = Date{1};
    AgentLimits weeklyOnly;
    weeklyOnly.weekly = LimitWindow{1, std::nullopt, std::nullopt};
    weeklyOnly.asOf = Date{1};
    const std::optional<std::string> bytes = LimitsCache::encode({{Provider::claude, unmeasured},
                                                                  {Provider::codex, problemOnly},
                                                                  {Provider::antigravity, onlyExtra},
                                                                  {Provider::grok, weeklyOnly}});
    ASSERT_TRUE(bytes);
    const nlohmann::json file = nlohmann::json::parse(*bytes);
    // Checking the size as well as the name shows that the other three are left out, not written
    // as empty records.
    EXPECT_EQ(file.size(), 1u);
    EXPECT_TRUE(file.contains("grok"));
    // Absent optional fields are left out; the required ones are always there.
    EXPECT_EQ(file["grok"], nlohmann::json::parse(
        R"({"weekly":{"used":1.0},"extra":{},"notes":[],"resetCredits":0,"asOf":1.0})"));
}

// JSON has no form for these numbers. One of them, even in an extra window or a reset date, makes
// encode give up the whole file, where skipping just that entry would quietly lose a reading.
TEST(LimitsCacheTest, NumbersThatAreNotFiniteCannotBeWritten) {
    AgentLimits limits = full();
    limits.session->used = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(LimitsCache::encode({{Provider::claude, limits}}), std::nullopt);
    limits = full();
    limits.extra["Opus"].resetsAt = Date{std::numeric_limits<double>::infinity()};
    EXPECT_EQ(LimitsCache::encode({{Provider::claude, limits}}), std::nullopt);
}

// Two outcomes must be kept apart. A well-formed entry that is of no use, having no asOf or no
// known provider, is skipped and its neighbours stay. An entry of the wrong form spoils the file,
// so even the good claude record beside it is lost. This holds for unknown providers too: gemini
// with a full record is skipped, but gemini as {"used":1} leaves nothing. Unknown keys inside a
// record do no harm.
TEST(LimitsCacheTest, Reading) {
    AgentLimits claude;
    claude.session = LimitWindow{12, std::nullopt, std::nullopt};
    claude.asOf = Date{700000000};
    const Readings justClaude{{Provider::claude, claude}};
    const std::string c = goodClaude;
    const struct {
        const char* name;
        std::string bytes;
        Readings readings;
    } cases[] = {
        {"problem and hint dropped", "{\"claude\":" + c + "}", justClaude},
        {"an entry without asOf is skipped",
         R"({"codex":{"session":{"used":3},"extra":{},"notes":[],"resetCredits":0}})", {}},
        {"a well-formed entry of no provider is skipped", "{\"gemini\":" + c + ",\"claude\":" + c + "}", justClaude},
        {"a malformed entry of no provider spoils the file", "{\"gemini\":{\"used\":1},\"claude\":" + c + "}", {}},
        {"a missing resetCredits spoils the file",
         "{\"claude\":" + c + R"(,"codex":{"extra":{},"notes":[],"asOf":1})" + "}", {}},
        {"a wrong type anywhere spoils the file",
         "{\"claude\":" + c + R"(,"codex":{"extra":{},"notes":[1],"resetCredits":0,"asOf":1})" + "}", {}},
        {"a window without used spoils the file",
         R"({"claude":{"session":{"resetsAt":5},"extra":{},"notes":[],"resetCredits":0,"asOf":1}})", {}},
        {"text where a date belongs spoils the file",
         R"({"claude":{"session":{"used":1},"extra":{},"notes":[],"resetCredits":0,"asOf":"2026-05-01T10:20:30Z"}})", {}},
        {"a fractional reset count spoils the file",
         R"({"claude":{"session":{"used":1},"extra":{},"notes":[],"resetCredits":1.5,"asOf":1}})", {}},
        {"unknown keys inside records are ignored",
         R"({"claude":{"session":{"used":12,"colour":"red"},"extra":{},"notes":[],"resetCredits":0,"asOf":700000000,"v":2}})",
         justClaude},
        {"not an object", "[]", {}},
        {"not JSON", "{\"claude\":", {}},
        {"empty", "", {}},
    };
    for (const auto& row : cases) EXPECT_EQ(LimitsCache::decode(row.bytes), row.readings) << row.name;
}

// The folders support/Pindle do not exist yet, so the first save has to create them before it can
// write.
TEST(LimitsCacheTest, SaveAndLoadThroughTheFile) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "support/Pindle/limits.json";
    EXPECT_TRUE(LimitsCache::load(file).empty()) << "missing file";
    LimitsCache::save(file, {{Provider::codex, full()}});
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask removes the file type bits from st_mode. What is left must be read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LimitsCache::load(file), (Readings{{Provider::codex, full()}}));

    // Nothing worth keeping still replaces the file; an encoding failure leaves it alone.
    AgentLimits broken = full();
    // Encoding has to finish before the file is touched: the NaN makes it fail, and the reading
    // saved earlier is still there to load.
    broken.weekly->used = std::nan("");
    LimitsCache::save(file, {{Provider::codex, broken}});
    EXPECT_EQ(LimitsCache::load(file), (Readings{{Provider::codex, full()}}));
    // An empty set of readings encodes to {} and is written, which clears the old entries. It must
    // not be taken for a failed encoding.
    LimitsCache::save(file, {});
    EXPECT_EQ(test::readFile(file), "{}");
}

TEST(LimitsCacheTest, AFileFarLargerThanOursIsRefusedUnreadWithALogLine) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "limits.json";
    // Well-formed, but padded past the limit: refused all the same.
    const std::string record = std::string(R"({"claude":)") + goodClaude + "}";
    // Blanks after the record are valid JSON, so the size is the only ground for refusal. The
    // limit is inclusive: one byte more is refused, exactly the limit is read. The later size of 8
    // << 30 bytes is set by resizing, without writing the content, and needs the wide type because
    // the shift would overflow an int.
    test::writeFile(file, record + std::string(LimitsCache::sizeLimit + 1 - record.size(), ' '));
    // Capture starts just before the load, so the comparison covers the whole of what load writes
    // to stderr: one line with the path and the limit.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LimitsCache::load(file).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pindle: not read " + file.string() + ": larger than " +
                                                          std::to_string(LimitsCache::sizeLimit) + " bytes\n");
    // At the limit it is read.
    test::writeFile(file, record + std::string(LimitsCache::sizeLimit - record.size(), ' '));
    EXPECT_EQ(LimitsCache::load(file).size(), 1u);
    // Gigabytes are refused from the size alone, so the start-up never reads them.
    std::filesystem::resize_file(file, std::uintmax_t{8} << 30);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LimitsCache::load(file).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("larger than"), std::string::npos);
}

TEST(LimitsCacheTest, NothingIsSavedIntoASupportFolderOthersCouldChange) {
    test::TempDir dir;
    // Points the data folder into the temporary one, so that dir/data/Pindle is the support folder
    // to which these rules apply.
    const test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const std::filesystem::path support = dir / "data/Pindle";
    std::filesystem::create_directories(support);
    // The mode is set in a step of its own because create_directories is subject to the umask and
    // might not leave the folder open to others.
    std::filesystem::permissions(support, std::filesystem::perms(0777));
    LimitsCache::save(support / "limits.json", {{Provider::codex, full()}});
    EXPECT_FALSE(std::filesystem::exists(support / "limits.json"));

    // Nor through a link in its place.
    std::filesystem::remove(support);
    // The remove before this succeeds only on an empty folder, so it also depends on the first
    // save having left nothing behind. The link then has the name of the support folder but leads
    // elsewhere.
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", support);
    LimitsCache::save(support / "limits.json", {{Provider::codex, full()}});
    // Looks at the target of the link, where a save that followed it would have put the file or a
    // temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}
