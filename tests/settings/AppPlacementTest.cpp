// Where the app's folder lies, when a move is offered, and the move itself: the copy's steps in
// order with a stand-in trash, a failure at each step, and the relaunch around it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "RivirOzid/Files.h"
#include "ModelFakes.h"
#include "platform/LoginItem.h"
#include "settings/AppPlacement.h"
#include "support/AccountFiles.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

namespace fs = std::filesystem;
using AppPlacement::Place;

// Checks where the app's folder is judged to lie, when a move is offered, and how the move and
// relaunch go, including when a step fails. The first tests pass plain paths to AppPlacement and
// touch no files. The copy tests run real file operations in a temporary folder through StepFiles,
// which logs each step and can throw at a chosen one. The relaunch tests reuse that fixture and
// replace process listing, launching, lock handling and quitting with callbacks that write to one
// event list, so the order across them can be compared.
TEST(AppPlacementTest, WhereABundleLies) {
    const fs::path home = "/home/ada";
    // Several rows guard against comparing paths as bare text: "/home/adam" begins with
    // "/home/ada" and "/tmpfiles" with "/tmp", yet neither lies inside. The row with ".." shows
    // that the path is resolved before it is judged. The same Downloads path goes from elsewhere
    // to temporary once it is read-only, while /usr/lib does not change.
    const struct {
        const char* path;
        bool readOnly;
        Place place;
    } cases[] = {
        {"/opt/Pindle", false, Place::applications},
        {"/usr/lib/pindle", false, Place::applications},
        {"/usr/lib/pindle", true, Place::applications},  // a read-only /usr is still a system install
        {"/home/ada/Applications/Pindle", false, Place::applications},
        {"/home/ada/Applications/Tools/Pindle", false, Place::applications},
        {"/home/ada/Applications/Pindle/", false, Place::applications},
        {"/home/ada/Applications", false, Place::elsewhere},  // the folder itself
        {"/opt", false, Place::elsewhere},
        {"/home/adam/Applications/Pindle", false, Place::elsewhere},
        {"/home/ada/Downloads/Pindle", false, Place::elsewhere},
        {"/home/ada/Applications/../Downloads/Pindle", false, Place::elsewhere},
        {"/tmpfiles/Pindle", false, Place::elsewhere},
        {"/tmp/Pindle", false, Place::temporary},
        {"/run/user/1000/Pindle", false, Place::temporary},
        {"/media/ada/USB/Pindle", false, Place::temporary},
        {"/mnt/share/Pindle", false, Place::temporary},
        {"/home/ada/Downloads/Pindle", true, Place::temporary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppPlacement::of(c.path, home, c.readOnly), c.place) << c.path << " " << c.readOnly;
}

// An empty result means no question is asked. A remembered path silences the question just for
// that exact text, and just for a place that is elsewhere, not temporary.
TEST(AppPlacementTest, WhatIsAskedAbout) {
    const fs::path home = "/home/ada";
    const std::string downloads = "/home/ada/Downloads/Pindle";
    const struct {
        const char* path;
        std::optional<std::string> skipped;
        std::optional<Place> asked;
    } cases[] = {
        {"/home/ada/Applications/Pindle", std::nullopt, std::nullopt},
        {"/home/ada/Downloads/Pindle", std::nullopt, Place::elsewhere},
        {"/home/ada/Downloads/Pindle", downloads, std::nullopt},
        // Moved by hand since it was kept: asked again.
        {"/home/ada/Work/Pindle", downloads, Place::elsewhere},
        // Compared as written, not as resolved.
        {"/home/ada/Downloads/./Pindle", downloads, Place::elsewhere},
        // A temporary place is asked about every time.
        {"/tmp/Pindle", std::string("/tmp/Pindle"), Place::temporary},
    };
    // The read-only flag is false in these cases, so the place follows from the path alone.
    for (const auto& c : cases)
        EXPECT_EQ(AppPlacement::prompt(c.path, c.skipped, home, false), c.asked) << c.path;
}

TEST(AppPlacementTest, AnotherCopyIsAnotherProcessRunningTheDestinationsExecutable) {
    const fs::path destination = "/home/ada/Applications/Pindle";
    const pid_t self = 100;
    EXPECT_TRUE(AppPlacement::isOtherCopy({200, destination / "Pindle"}, destination, self));
    // The "./" is resolved before comparing, so a differently written path to the same executable
    // still counts.
    EXPECT_TRUE(AppPlacement::isOtherCopy({200, "/home/ada/Applications/./Pindle/Pindle"}, destination, self));
    // This very process never counts, even when it runs from there.
    EXPECT_FALSE(AppPlacement::isOtherCopy({self, destination / "Pindle"}, destination, self));
    // Being in the destination folder is not enough: the hook program there is not a running copy
    // of the app.
    EXPECT_FALSE(AppPlacement::isOtherCopy({200, destination / "pindle-hook"}, destination, self));
    EXPECT_FALSE(AppPlacement::isOtherCopy({200, "/tmp/Pindle/Pindle"}, destination, self));
}

// Covers a plain path, a path with a space and a path that cannot be written as an entry.
TEST(AppPlacementTest, TheMenuEntryStartsTheInstalledCopy) {
    const auto entry = AppPlacement::menuEntry("/home/ada/Applications/Pindle/Pindle");
    ASSERT_TRUE(entry);
    // The line breaks on both sides make sure that the whole line matches, not a part of a longer
    // one.
    EXPECT_NE(entry->find("\nExec=/home/ada/Applications/Pindle/Pindle\n"), std::string::npos) << *entry;
    EXPECT_NE(entry->find("\nName=Pindle\n"), std::string::npos);
    const auto spaced = AppPlacement::menuEntry("/home/ada b/Applications/Pindle/Pindle");
    ASSERT_TRUE(spaced);
    // Skips the five characters of "Exec=" and reads to the end of the line. Passing that through
    // LoginItem::execProgram checks that the path survives writing and reading back, whatever
    // quoting is used for the space.
    const auto exec = spaced->substr(spaced->find("Exec=") + 5);
    EXPECT_EQ(LoginItem::execProgram(exec.substr(0, exec.find('\n'))), "/home/ada b/Applications/Pindle/Pindle");
    // A line break in the path would end the Exec line early, so no entry is made at all.
    EXPECT_FALSE(AppPlacement::menuEntry("/home/ada\n/Pindle/Pindle"));
}

// --- The copy --------------------------------------------------------------------------------

// The real file operations, logged and able to fail at one step; the trash is a folder of the
// test's own.
class StepFiles final : public AppPlacement::Files {
public:
    explicit StepFiles(fs::path trashFolder) : trash_(std::move(trashFolder)) {}

    // Answers for any path from the flag, so the choice of /opt does not depend on the machine
    // that runs the tests.
    bool writable(const fs::path&) override { return optWritable; }
    // Queries are left out of the log, which holds just the steps that change something.
    bool exists(const fs::path& path) override { return real_->exists(path); }
    void makeFolders(const fs::path& folder) override {
        // The step is announced before the real work, here and in the other operations, so a
        // failure at a step means that the step itself was not done.
        step("makeFolders " + folder.filename().string());
        real_->makeFolders(folder);
    }
    void copy(const fs::path& from, const fs::path& to) override {
        step("copy " + from.filename().string());
        real_->copy(from, to);
    }
    void trash(const fs::path& path) override {
        step("trash " + path.filename().string());
        fs::create_directories(trash_);
        // A plain rename is enough because the trash and the installed copy both lie in the same
        // temporary folder.
        fs::rename(path, trash_ / path.filename());
    }
    void rename(const fs::path& from, const fs::path& to) override {
        // Logs the target's name, unlike copy, since the source of the final rename is the
        // temporary copy.
        step("rename " + to.filename().string());
        real_->rename(from, to);
    }
    // Not logged and never made to fail: this is the cleanup after a failure, and the tests expect
    // the failing step to be the last log entry.
    void removeAll(const fs::path& path) noexcept override { real_->removeAll(path); }

    std::vector<std::string> log;
    // The full text of a log entry, such as "copy resources" or "makeFolders <temporary>". Left
    // empty it matches no step, so nothing fails.
    std::string failAt;
    // The failure is not an exception of the standard kind.
    bool unforeseen = false;
    // False by default, which sends the relaunch tests to the Applications folder under the test's
    // home and not to /opt.
    bool optWritable = false;

private:
    // Writes one log entry and throws if that entry is the chosen one. The name after the first
    // space is replaced when it is a temporary name of the bundle, so expected logs and `failAt`
    // can be fixed texts.
    void step(std::string what) {
        // A temporary copy's name is different every time.
        if (const auto at = what.find(' ');
            at != std::string::npos &&
            pindle::Files::isTemporaryOf(AppPlacement::bundleName, what.substr(at + 1)))
            what = what.substr(0, at + 1) + "<temporary>";
        // Logged before any throw, so the failing step is found at the end of the log.
        log.push_back(what);
        if (what == failAt) {
            // An int is not a std::exception, so a handler for standard exceptions alone would let
            // it through.
            if (unforeseen) throw 7;
            // The trash reports failure with a MoveError that already carries the user's text; the
            // other steps fail with a file system error that the code under test has to put into
            // words.
            if (what.starts_with("trash"))
                throw AppPlacement::MoveError("Eski kopya Çöp’e gönderilemedi; yerinde duruyor.");
            throw fs::filesystem_error("stand-in failure", std::make_error_code(std::errc::no_space_on_device));
        }
    }
    std::unique_ptr<AppPlacement::Files> real_ = AppPlacement::systemFiles();
    fs::path trash_;
};

// Sets up a new bundle in Downloads and an old one in Applications, told apart by the text in
// their program files. Each test then checks which of the two is at the destination, in the trash
// or gone.
class PlacementCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(source / "Pindle", "new app");
        fs::permissions(source / "Pindle", fs::perms(0755));
        writeFile(source / "pindle-hook", "new hook");
        writeFile(source / "resources/sounds/tap-2.wav", "RIFF");
        // A file that does not belong to the app, there to prove that the copy picks what it takes
        // and does not mirror the folder.
        writeFile(source / "test_everything", "not part of the app");
        writeFile(folder / "Pindle/Pindle", "old app");
    }
    // Names everything in the destination folder except the bundle itself, so a forgotten
    // temporary copy shows up whatever its random part is. The folder must exist, as listing a
    // missing one throws.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != AppPlacement::bundleName)
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Declared first because the paths and the trash folder below are built from it.
    TempDir dir;
    fs::path source = dir / "Downloads/Pindle";
    fs::path folder = dir / "Applications";
    StepFiles files{dir / "Trash"};
};

TEST_F(PlacementCopyTest, TheNewCopyIsWholeBeforeTheOldOneGoesToTheTrash) {
    const fs::path installed = AppPlacement::copy(source, folder, files);
    EXPECT_EQ(installed, folder / "Pindle");
    // The order is the point: all copying goes into the temporary folder, and the old copy moves
    // away just before the rename. A failed copy therefore never costs the user the working app.
    EXPECT_EQ(files.log, (std::vector<std::string>{"makeFolders Applications", "makeFolders <temporary>",
                                                   "copy Pindle", "copy pindle-hook", "copy resources",
                                                   "trash Pindle", "rename Pindle"}));
    EXPECT_EQ(readFile(installed / "Pindle"), "new app");
    EXPECT_EQ(readFile(installed / "resources/sounds/tap-2.wav"), "RIFF");
    EXPECT_FALSE(fs::exists(installed / "test_everything"));
    // The program must still be executable after the copy, so its permission bits are compared
    // with the 0755 set in SetUp.
    struct stat info {};
    ASSERT_EQ(::stat((installed / "Pindle").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(readFile(dir / "Trash/Pindle/Pindle"), "old app");
    EXPECT_TRUE(leftovers().empty());
}

// A user of a private group has a umask of 002; still nobody but the user may change the copy
// that the menu entry and the login item start.
TEST_F(PlacementCopyTest, TheCopyAndItsFoldersAreClosedToOthersWhateverTheUmask) {
    // With the folder gone, both Applications and Tools have to be created by the copy, so their
    // permissions are its own doing.
    fs::remove_all(folder);
    // The sources are group-writable too, so carrying their modes over unchanged would also fail
    // the check for 0755.
    fs::permissions(source / "resources", fs::perms(0775));
    fs::permissions(source / "pindle-hook", fs::perms(0775));
    // Under this umask a folder created with the usual 0777 ends up as 0775, which the group could
    // write to.
    const ScopedUmask umask(002);
    const fs::path installed = AppPlacement::copy(source, folder / "Tools", files);
    for (const fs::path& made : {folder, folder / "Tools", installed, installed / "resources",
                                 installed / "pindle-hook", installed / "Pindle"})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms(0755)) << made;
}

// The destination is judged by the rule every folder of ours is, before anything is copied.
TEST_F(PlacementCopyTest, ADestinationOthersCouldChangeIsRefusedBeforeAnythingIsCopied) {
    // Two ways in which others could change the folder: everyone may write to it, or it belongs to
    // another user.
    const std::function<void()> exposures[] = {
        [&] { fs::permissions(folder, fs::perms(0777)); },
        [&] {
            if (::chown(folder.c_str(), 4321, 4321) != 0) GTEST_SKIP() << "giving a folder away needs root";
        },
    };
    for (const auto& expose : exposures) {
        // Undoes the previous round. Otherwise the second round would be refused for the open
        // permissions of the first and would say nothing about ownership.
        fs::permissions(folder, fs::perms(0700));
        ASSERT_EQ(::chown(folder.c_str(), ::getuid(), ::getgid()), 0);
        expose();
        files.log.clear();
        try {
            AppPlacement::copy(source, folder, files);
            ADD_FAILURE() << "copied";
        } catch (const AppPlacement::MoveError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Pindle klasörüne giden yoldaki bir klasör "))
                << error.what();
            // The message has to name the folder at fault, so the user knows which one to look at.
            EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
        }
        // Making the folders comes before the check, so that one step is logged; no temporary
        // folder and no copy may follow.
        EXPECT_EQ(files.log, std::vector<std::string>{"makeFolders Applications"});
        EXPECT_EQ(readFile(folder / "Pindle/Pindle"), "old app");
        EXPECT_TRUE(leftovers().empty());
    }
}

// Runs the same move once for each step, failing there, and checks that the old app is either
// still installed or in the trash, never lost.
TEST_F(PlacementCopyTest, AFailureAtAnyStepLeavesNoTemporaryCopy) {
    const struct {
        const char* step;
        bool oldInPlace;
    } cases[] = {
        {"makeFolders Applications", true},
        {"makeFolders <temporary>", true},
        {"copy Pindle", true},
        {"copy resources", true},
        {"trash Pindle", true},
        // Past the trash: the old copy waits there, and nothing is at the destination.
        {"rename Pindle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Each round starts with an empty trash, an old app in place and an empty log, so no
        // result depends on the round before.
        fs::remove_all(dir / "Trash");
        writeFile(folder / "Pindle/Pindle", "old app");
        files.log.clear();
        files.failAt = c.step;
        try {
            AppPlacement::copy(source, folder, files);
            ADD_FAILURE() << "no failure";
        } catch (const AppPlacement::MoveError& error) {
            // Whatever the step threw, the caller gets a MoveError with a text to show.
            EXPECT_FALSE(std::string(error.what()).empty());
        }
        // Nothing more is attempted after the failure except the unlogged cleanup.
        EXPECT_EQ(files.log.back(), c.step);
        EXPECT_TRUE(leftovers().empty());
        // The two checks are opposites: for "rename Pindle" the destination is empty and the trash
        // holds the old copy, and for the earlier steps it is the other way round.
        EXPECT_EQ(fs::exists(folder / "Pindle/Pindle"), c.oldInPlace);
        EXPECT_EQ(fs::exists(dir / "Trash/Pindle"), !c.oldInPlace);
    }
}

// The other files of the bundle are still there, so this shows that a missing program alone stops
// the move before the old copy is touched.
TEST_F(PlacementCopyTest, ABundleWithoutItsProgramNeverReplacesAnything) {
    fs::remove(source / "Pindle");
    EXPECT_THROW(AppPlacement::copy(source, folder, files), AppPlacement::MoveError);
    EXPECT_EQ(readFile(folder / "Pindle/Pindle"), "old app");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PlacementCopyTest, FailuresAreToldInTheUsersWords) {
    files.failAt = "copy Pindle";
    try {
        AppPlacement::copy(source, folder, files);
        ADD_FAILURE() << "no failure";
    } catch (const AppPlacement::MoveError& error) {
        EXPECT_STREQ(error.what(), "Kopyalanamadı (diskte yer kalmadı).");
    }
}

// A folder is swept only if it has a temporary name of the bundle, is older than this start, is a
// real folder and belongs to the user. Each kept path below breaks one of these conditions.
TEST_F(PlacementCopyTest, WhatAnInterruptedMoveLeftIsSweptAtTheNextStart) {
    const fs::path bundle = folder / AppPlacement::bundleName;
    const fs::path stale = pindle::Files::temporaryName(bundle, "6F1C2B");
    writeFile(stale / "Pindle", "half a copy");
    writeFile(stale / "resources/sounds/tap-2.wav", "RIFF");
    const auto started = fs::file_time_type::clock::now();
    const auto earlier = started - std::chrono::minutes(5);
    // Set after the files are written, since adding entries to a folder renews its modification
    // time.
    fs::last_write_time(stale, earlier);

    // Left alone: a move of this very start, the user's names, files, links and others' folders.
    const fs::path fresh = pindle::Files::temporaryName(bundle, "0A1B2C");
    // In order: too new, two names that merely resemble a temporary one, then a file, a link and
    // another user's folder that all bear proper temporary names.
    const fs::path kept[] = {
        fresh,
        folder / ".pindle-notes",
        folder / ".Pindle.backup",
        pindle::Files::temporaryName(bundle, "7F1C2B"),
        pindle::Files::temporaryName(bundle, "8F1C2B"),
        pindle::Files::temporaryName(bundle, "9F1C2B"),
    };
    fs::create_directories(fresh);
    // One second after the start, so it counts as a move that is still under way.
    fs::last_write_time(fresh, started + std::chrono::seconds(1));
    fs::create_directories(kept[1]);
    fs::create_directories(kept[2]);
    writeFile(kept[3], "a file");
    fs::create_directory_symlink(source, kept[4]);
    fs::create_directories(kept[5]);
    // Giving a folder to another user needs root, so the test cannot go past this line without it.
    ASSERT_EQ(::chown(kept[5].c_str(), 4321, 4321), 0);
    // Ages the others so that their age is not what saves them. Index 0 is skipped to stay fresh,
    // and the link is skipped because setting its time would change the source folder it points
    // to.
    for (std::size_t i = 1; i < std::size(kept); ++i)
        if (!fs::is_symlink(kept[i])) fs::last_write_time(kept[i], earlier);

    // The result is the number of copies removed, here just `stale`.
    EXPECT_EQ(AppPlacement::removeStaleCopies(folder, started), 1u);
    EXPECT_FALSE(fs::exists(stale));
    // Looks at the link itself; plain exists() would follow it and report on its target.
    for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    // The sweep must not have reached through the link into the source folder.
    EXPECT_EQ(readFile(source / "Pindle"), "new app");
    EXPECT_EQ(readFile(folder / "Pindle/Pindle"), "old app");
    // A folder that cannot be listed is nothing to sweep.
    EXPECT_EQ(AppPlacement::removeStaleCopies(dir / "missing", started), 0u);
}

// --- The relaunch ------------------------------------------------------------------------------

class RelaunchTest : public PlacementCopyTest {
protected:
    // The result of the move arrives through the event loop, which needs an application object.
    RelaunchTest() { ensureQtApp(); }
    void SetUp() override {
        PlacementCopyTest::SetUp();
        // The relaunch shares ownership of its file operations, so these tests use this object and
        // leave the base fixture's `files` idle.
        shared = std::make_shared<StepFiles>(dir / "Trash");
        relaunch.bundle = source;
        relaunch.home = dir.path();
        relaunch.entry = dir / "xdg-data/applications/Pindle.desktop";
        // A made-up process number; a test that lists running programs uses 100 for this app
        // itself.
        relaunch.self = 100;
        relaunch.files = shared;
        // Reads the member when called, so a test can fill the list after SetUp. The same holds
        // for `launches` below.
        relaunch.running = [this] { return running; };
        relaunch.launch = [this](const fs::path& executable) {
            events.push_back("launch " + executable.string());
            return launches;
        };
        relaunch.letGo = [this] { events.push_back("let go"); };
        relaunch.takeBack = [this] { events.push_back("take back"); };
        relaunch.quit = [this] { events.push_back("quit"); };
    }
    // Starts the move and turns the event loop until the result arrives, for at most 10 seconds.
    // Returns the failure text, or nothing on success.
    std::optional<QString> run() {
        bool done = false;
        std::optional<QString> failure;
        AppPlacement::moveAndRelaunch(relaunch, [&](std::optional<QString> f) {
            done = true;
            failure = std::move(f);
            events.push_back("done");
        });
        // The answer must not come from inside the call itself but later, from the event loop.
        EXPECT_FALSE(done);
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(done);
        return failure;
    }

    std::shared_ptr<StepFiles> shared;
    AppPlacement::Relaunch relaunch;
    std::vector<RunningPrograms::Program> running;
    bool launches = true;
    // One list for all callbacks, so that their order relative to each other can be checked.
    std::vector<std::string> events;
};

// The lock is let go before the new copy starts, and this app quits last, after the result has
// been reported.
TEST_F(RelaunchTest, MovesWritesTheMenuEntryStartsTheNewCopyAndQuits) {
    EXPECT_EQ(run(), std::nullopt);
    const fs::path installed = dir / "Applications/Pindle";
    EXPECT_EQ(events, (std::vector<std::string>{"let go", "launch " + (installed / "Pindle").string(),
                                                "done", "quit"}));
    EXPECT_EQ(readFile(installed / "Pindle"), "new app");
    const std::string entry = readFile(relaunch.entry);
    EXPECT_NE(entry.find("Exec=" + (installed / "Pindle").string() + "\n"), std::string::npos) << entry;
}

TEST_F(RelaunchTest, AnotherCopyRunningThereStopsTheMoveBeforeAnythingIsTouched) {
    // The first program is this app, running from the source, and must not count; the second runs
    // the executable at the destination and blocks the move.
    running = {{100, source / "Pindle"}, {4242, dir / "Applications/Pindle/Pindle"}};
    // The copy that runs there, by its place.
    EXPECT_EQ(run(), QString::fromStdString((dir / "Applications/Pindle").string() +
                                            " şu an açık. Önce ondan çık, sonra yeniden dene."));
    // Not even the folders were made, so the check comes before the first file operation.
    EXPECT_TRUE(shared->log.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"done"}));
    EXPECT_EQ(readFile(dir / "Applications/Pindle/Pindle"), "old app");
}

// By the time the launch fails, the lock has been let go and the new copy is in place. The lock
// has to be taken back, but the installation is not undone.
TEST_F(RelaunchTest, ANewCopyThatWillNotStartLeavesThisOneRunningWithItsLock) {
    launches = false;
    const std::optional<QString> failure = run();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("Yeni kopya açılamadı")) << failure->toStdString();
    // Index 2 follows "let go" and "launch". With "done" as the last event there was no "quit", so
    // this app keeps running.
    EXPECT_EQ(events.at(2), "take back");
    EXPECT_EQ(events.back(), "done");
    // The installed copy stays.
    EXPECT_EQ(readFile(dir / "Applications/Pindle/Pindle"), "new app");
}

// The lock is not let go until the copy has succeeded, so "done" is the only event and no menu
// entry is written.
TEST_F(RelaunchTest, AFailedCopyIsToldAndNothingStarts) {
    shared->failAt = "copy resources";
    const std::optional<QString> failure = run();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Kopyalanamadı (diskte yer kalmadı).");
    EXPECT_EQ(events, (std::vector<std::string>{"done"}));
    EXPECT_FALSE(fs::exists(relaunch.entry));
}

TEST_F(RelaunchTest, ACopyThatThrowsAnythingElseIsToldToo) {
    shared->failAt = "copy resources";
    shared->unforeseen = true;
    EXPECT_EQ(run(), QStringLiteral("Kopyalanamadı (beklenmedik bir hata).")) << "the offer heard back";
    EXPECT_EQ(events, (std::vector<std::string>{"done"}));
    EXPECT_TRUE(leftovers().empty());
}

// Only the choice of folder is tested; nothing is written to /opt.
TEST_F(RelaunchTest, OptIsTheDestinationWhenItIsWritable) {
    shared->optWritable = true;
    EXPECT_EQ(AppPlacement::destinationFolder(dir.path(), *shared), "/opt");
    shared->optWritable = false;
    EXPECT_EQ(AppPlacement::destinationFolder(dir.path(), *shared), dir / "Applications");
}

}  // namespace
}  // namespace pindle::test
