/*
 * Reads ranges, heads, tails and whole contents of small temporary files and checks what comes
 * back at the edges. An empty string means there was nothing at that place, while nullopt means
 * the path gave no readable regular file. FIFOs and devices, also behind symbolic links, have to
 * be refused without waiting.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "RivirOzid/AgentFiles.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

using namespace pindle;

TEST(AgentFilesTest, ReadsARangeOfAFile) {
    test::TempDir dir;
    const auto file = dir / "transcript.jsonl";
    test::writeFile(file, "0123456789");
    // Offset 7 with limit 100 stops at the end and gives the last three bytes. Offsets at or past
    // the end, 10 and 99, give an empty string and not nullopt.
    const struct {
        std::uint64_t offset;
        std::size_t limit;
        const char* bytes;
    } cases[] = {
        {0, 100, "0123456789"}, {4, 3, "456"}, {7, 100, "789"}, {10, 5, ""}, {99, 5, ""}, {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentFiles::readRange(file, c.offset, c.limit), c.bytes)
            << c.offset << "+" << c.limit;
}

TEST(AgentFilesTest, ARangeOfSomethingThatIsNoFileIsNothing) {
    test::TempDir dir;
    EXPECT_EQ(AgentFiles::readRange(dir / "missing", 0, 10), std::nullopt);
    EXPECT_EQ(AgentFiles::readRange(dir.path(), 0, 10), std::nullopt);
    // A FIFO named like a transcript neither blocks nor feeds the reader.
    const auto fifo = dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AgentFiles::readRange(fifo, 0, 10), std::nullopt);
}

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end, so a
// reader has to refuse by file type before it reads. The links show that the target's type counts.
TEST(AgentFilesTest, EveryReaderTakesOnlyRegularFilesAndNeverWaits) {
    test::TempDir dir;
    const auto fifo = dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.jsonl");
    std::filesystem::create_symlink(fifo, dir / "fifo-link.jsonl");
    test::FifoReleaser releaser(fifo);
    for (const char* name : {"fifo.jsonl", "zero.jsonl", "fifo-link.jsonl"}) {
        EXPECT_EQ(AgentFiles::readAll(dir / name), std::nullopt) << name;
        EXPECT_FALSE(AgentFiles::readHead(dir / name, 10)) << name;
        EXPECT_EQ(AgentFiles::readTail(dir / name, 10), std::nullopt) << name;
    }
}

TEST(AgentFilesTest, WholeAndTailReads) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    test::writeFile(file, "0123456789");
    EXPECT_EQ(AgentFiles::readAll(file), "0123456789");
    // A limit equal to the size still passes; one byte less refuses the file.
    EXPECT_EQ(AgentFiles::readAll(file, 10), "0123456789");
    EXPECT_EQ(AgentFiles::readAll(file, 9), std::nullopt) << "larger than asked for: refused, not cut";
    EXPECT_EQ(AgentFiles::readTail(file, 3), "789");
    EXPECT_EQ(AgentFiles::readTail(file, 10), "0123456789");
    EXPECT_EQ(AgentFiles::readTail(file, 50), "0123456789");
    EXPECT_EQ(AgentFiles::readTail(dir / "missing", 50), std::nullopt);
}
