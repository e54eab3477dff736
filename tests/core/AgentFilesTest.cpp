#include <gtest/gtest.h>

#include <sys/stat.h>

#include "RivirOzid/AgentFiles.h"
#include "support/TempDir.h"

using namespace pindle;

TEST(AgentFilesTest, ReadsARangeOfAFile) {
    test::TempDir dir;
    const auto file = dir / "transcript.jsonl";
    test::writeFile(file, "0123456789");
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
