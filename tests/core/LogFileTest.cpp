/*
 * Checks the rules for appending to log files on a real file system, using temporary folders. The
 * first tests go through a table of log kinds, whose mode, cap, suffix and folder flag decide how
 * an append behaves. The next ones put links, FIFOs, folders or open permissions in the way and
 * expect a refusal that leaves everything as it was. The last test keeps one log open across many
 * changes, and counts how often the folder is judged and the file opened.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "RivirOzid/LogFile.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;

namespace {

// The append and rotation tests loop over this list, so a new kind is covered by them only once it
// is added here.
const LogKind* const allLogs[] = {&Logs::decisions, &Logs::autoOpen, &Logs::limits, &Logs::wave,
                                  &Logs::realMessage};

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the set-id
// and sticky bits too, so that an unexpected one fails the comparison.
mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// New files get exactly the log's mode under the usual umask.
class UsualUmask {
public:
    // The umask belongs to the whole process, so the destructor puts the old one back for later
    // tests. Under 022 a file created with 0666 would come out as 0644, which the 0600 checks
    // catch; a stricter umask could hide that.
    UsualUmask() : old_(::umask(022)) {}
    ~UsualUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST(LogFileTest, EachLogsKind) {
    const struct {
        const LogKind& kind;
        const char* name;
        mode_t mode;
        std::uintmax_t rotateAbove;
        const char* rotatedSuffix;
        bool makesFolder;
    } cases[] = {
        {Logs::decisions, "decisions.jsonl", 0600, 0, "", false},
        {Logs::autoOpen, "autoopen.log", 0600, 262144, ".1", true},
        {Logs::limits, "limits.log", 0600, 512000, ".old", true},
        {Logs::wave, "wave.log", 0600, 0, "", true},
        {Logs::realMessage, "real-message.log", 0600, 0, "", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.kind.name, row.name);
        EXPECT_EQ(row.kind.mode, row.mode);
        EXPECT_EQ(row.kind.rotateAbove, row.rotateAbove);
        EXPECT_EQ(row.kind.rotatedSuffix, row.rotatedSuffix);
        EXPECT_EQ(row.kind.makesFolder, row.makesFolder);
        const LogFile log("/l/" + std::string(row.name), row.kind);
        // The suffix follows the whole name, as in "/l/limits.log.old". A kind with a cap of 0
        // does not rotate and has an empty rotated path.
        EXPECT_EQ(log.rotated(), row.rotateAbove ? fs::path("/l/" + std::string(row.name) + row.rotatedSuffix) : fs::path());
    }
}

TEST(LogFileTest, AppendsCreatingTheFileWithTheLogsMode) {
    // The guard needs a name to live until the end of the test; an unnamed temporary would restore
    // the umask at once.
    const UsualUmask umask;
    for (const LogKind* kind : allLogs) {
        SCOPED_TRACE(std::string(kind->name));
        test::TempDir dir;
        const fs::path file = dir / "state/Pindle" / std::string(kind->name);
        const LogFile log(file, *kind);
        if (!kind->makesFolder) {
            // The folder is someone else's to make: nothing is made for it.
            EXPECT_FALSE(log.append("lost\n"));
            EXPECT_FALSE(fs::exists(file.parent_path()));
            test::makeFolders(file.parent_path());
        }
        EXPECT_TRUE(log.append("one\n"));
        // Bytes go in as given, with no newline added: "two" and the "\n" after it make one line
        // from two appends.
        EXPECT_TRUE(log.append("two"));
        EXPECT_TRUE(log.append("\n"));
        EXPECT_EQ(test::readFile(file), "one\ntwo\n");
        EXPECT_EQ(modeOf(file), kind->mode);
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    }
}

TEST(LogFileTest, RotatesOnlyAboveItsCap) {
    const UsualUmask umask;
    for (const LogKind* kind : allLogs) {
        SCOPED_TRACE(std::string(kind->name));
        // Kinds without a cap are tried at 600000 bytes, more than the largest cap in use, so that
        // rotating by another kind's cap would show.
        const std::uintmax_t cap = kind->rotateAbove ? kind->rotateAbove : 600000;
        for (const std::uintmax_t size : {cap, cap + 1}) {
            test::TempDir dir;
            const LogFile log(dir / std::string(kind->name), *kind);
            // For a kind that does not rotate there is no rotated path, so an unrelated file
            // stands in and must stay untouched.
            const fs::path older = kind->rotateAbove ? log.rotated() : dir / "unrelated";
            test::writeFile(older, "older\n");
            // Written by hand, so with the fixtures' mode: the fresh file shows the log's own.
            test::writeFile(log.path(), std::string(size, 'x'));
            ::chmod(log.path().c_str(), 0640);
            ASSERT_TRUE(log.append("new\n"));
            if (kind->rotateAbove && size > cap) {
                EXPECT_EQ(test::readFile(log.path()), "new\n");
                EXPECT_EQ(modeOf(log.path()), kind->mode);
                EXPECT_EQ(fs::file_size(older), size);
            } else {
                EXPECT_EQ(fs::file_size(log.path()), size + 4);
                EXPECT_EQ(test::readFile(older), "older\n");
            }
        }
    }
}

// Each case puts something other than a regular file at the log's path. Following a link would
// show as a changed target or as a new "nowhere". The FIFO has no reader, so a blocking open for
// writing would hang the test.
TEST(LogFileTest, WritesOnlyIntoARegularFile) {
    const LogKind& kind = Logs::limits;
    const struct {
        const char* what;
        void (*place)(const fs::path& file, const fs::path& target);
    } cases[] = {
        {"a link to a file", [](const fs::path& file, const fs::path& target) { fs::create_symlink(target, file); }},
        {"a dangling link", [](const fs::path& file, const fs::path& target) {
             fs::create_symlink(target.parent_path() / "nowhere", file);
         }},
        {"a FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path target = dir / "target";
        // Past the cap, so that a rotation would show too.
        test::writeFile(target, std::string(kind.rotateAbove + 1, 'x'));
        const LogFile log(dir / "logs/limits.log", kind);
        test::makeFolders(log.path().parent_path());
        row.place(log.path(), target);
        const fs::file_type before = fs::symlink_status(log.path()).type();

        EXPECT_FALSE(log.append("line\n"));
        EXPECT_EQ(fs::symlink_status(log.path()).type(), before);
        // Asks about the entry itself, since a link moved to the rotated name would seem absent if
        // it were followed and led nowhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(log.rotated())));
        EXPECT_EQ(fs::file_size(target), kind.rotateAbove + 1);
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
}

TEST(LogFileTest, RefusesAFifoEvenWithAReader) {
    test::TempDir dir;
    const LogFile log(dir / "wave.log", Logs::wave);
    ASSERT_EQ(::mkfifo(log.path().c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer. Once a reader is there, opening the
    // FIFO for writing succeeds, so the refusal has to come from the file's type and not from a
    // failed open.
    const int reader = ::open(log.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(log.append("line\n"));
    char byte;
    // A read of 0 means no data and no writer. Had the append left its end open, the read would
    // give -1 instead.
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing was written, and no writer is left
    ::close(reader);
}

// This kind makes its folder when it is missing, but one that already exists is judged as it
// stands: the append fails and the mode is not tightened.
TEST(LogFileTest, NothingIntoAFolderOthersMayEnter) {
    test::TempDir dir;
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    const LogFile log(folder / "autoopen.log", Logs::autoOpen);
    EXPECT_FALSE(log.append("line\n"));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(modeOf(folder), 0777u);
}

// A log written line after line judges its folder and opens its file once, and again only when
// either may have changed: the folder was opened to others or replaced, the file rotated or moved
// away. Whatever changed, every line lands where a fresh LogFile would put it, or nowhere.
TEST(OpenLogTest, JudgesTheFolderAndOpensTheFileAgainOnlyWhenTheyMayHaveChanged) {
    const UsualUmask umask;
    test::TempDir dir;
    const fs::path folder = dir / "state/Pindle";
    OpenLog log(LogFile(folder / "autoopen.log", Logs::autoOpen));
    const fs::path file = log.log().path();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(log.append("line " + std::to_string(i) + "\n"));
    EXPECT_EQ(log.judgements(), 1u);
    EXPECT_EQ(log.opens(), 1u);
    EXPECT_EQ(fs::file_size(file), 100 * std::string("line 10\n").size() - 10);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool written;             // the next line reaches the file
        std::size_t judgements;   // so far
        std::size_t opens;        // so far
        bool rotates;             // the next line starts a new generation
    };
    // The counts add up over the steps, so their order matters and a new step shifts all later
    // numbers. A changed file costs an open but no judgement. A changed folder costs a judgement,
    // and the file is opened again only if the folder passes: closing it to others gives 2, 3 and
    // reopening for us 3, 4. A link in the folder's place is refused even though it leads to a
    // private folder.
    const Step steps[] = {
        {"nothing changed", [] {}, true, 1, 1, false},
        {"moved away", [&] { fs::rename(file, dir / "moved.log"); }, true, 1, 2, false},
        {"replaced by another file", [&] { test::writeFile(dir / "other", ""); fs::rename(dir / "other", file); },
         true, 1, 3, false},
        {"the folder opened to others", [&] { ::chmod(folder.c_str(), 0755); }, false, 2, 3, false},
        {"the folder closed again", [&] { ::chmod(folder.c_str(), 0700); }, true, 3, 4, false},
        {"the folder replaced by a link to one of ours",
         [&] {
             fs::rename(folder, dir / "state/elsewhere");
             fs::create_directory_symlink(dir / "state/elsewhere", folder);
         },
         false, 4, 4, false},
        {"the folder back", [&] {
             // Removes the link alone, not the folder it leads to, which then moves back under its
             // old name.
             fs::remove(folder);
             fs::rename(dir / "state/elsewhere", folder);
         },
         true, 5, 5, false},
        {"rotated past its cap", [&] { test::writeFile(file, std::string(Logs::autoOpen.rotateAbove + 1, 'x')); },
         true, 5, 6, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::string before = fs::exists(file) ? test::readFile(file) : "";
        EXPECT_EQ(log.append("next\n"), step.written);
        if (step.written) {
            EXPECT_EQ(test::readFile(file), step.rotates ? "next\n" : before + "next\n");
        } else {
            EXPECT_EQ(fs::exists(file) ? test::readFile(file) : "", before);
        }
        EXPECT_EQ(log.judgements(), step.judgements);
        EXPECT_EQ(log.opens(), step.opens);
        // Nothing changed since: judged and opened as they are.
        if (step.written) {
            // A second line must leave both counts alone, also right after a rotation, when the
            // file just started has to be the one held open.
            EXPECT_TRUE(log.append("again\n"));
            EXPECT_EQ(log.judgements(), step.judgements);
            EXPECT_EQ(log.opens(), step.opens);
        }
    }
    EXPECT_EQ(fs::file_size(file.string() + ".1"), Logs::autoOpen.rotateAbove + 1);
    // Nothing went into the file once it had been moved away.
    EXPECT_TRUE(test::readFile(dir / "moved.log").ends_with("line 99\nnext\nagain\n"));
}
