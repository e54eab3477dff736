#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RivirOzid/LineReader.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

using namespace pindle;
using test::TempDir;

namespace {

constexpr std::array<std::string_view, 2> needles{"\"usage\"", "\"assistant\""};

// Reads `path` on from `state` and returns the lines handed over.
std::vector<std::string> visit(const std::filesystem::path& path, LineReader::FileState& state, std::size_t minimum = 21) {
    LineReader::Buffer buffer;
    EXPECT_TRUE(buffer.usable());
    std::vector<std::string> lines;
    LineReader::readNewLines(path.c_str(), state, {needles, minimum}, buffer,
                             [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void append(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// A line with both needles, padded with `filler` to `length` bytes.
std::string wanted(std::size_t length, char filler = '.') {
    std::string line = "\"usage\"\"assistant\"";
    line.resize(length, filler);
    return line;
}

}  // namespace

TEST(LineReaderTest, OnlyCompleteLinesAndEachOnce) {
    const TempDir dir;
    const auto path = dir / "t.jsonl";
    const std::string first = wanted(40, 'a'), second = wanted(50, 'b');
    test::writeFile(path, first + "\n" + second.substr(0, 30));
    LineReader::FileState state;
    EXPECT_EQ(visit(path, state), std::vector<std::string>{first});
    EXPECT_EQ(state.offset, first.size() + 1);  // at the start of the unfinished line

    EXPECT_TRUE(visit(path, state).empty());  // nothing new
    append(path, second.substr(30));
    EXPECT_TRUE(visit(path, state).empty());  // still no newline
    EXPECT_EQ(state.offset, first.size() + 1);
    append(path, "\n");
    EXPECT_EQ(visit(path, state), std::vector<std::string>{second});
    EXPECT_EQ(state.offset, first.size() + second.size() + 2);
    EXPECT_TRUE(visit(path, state).empty());
}

TEST(LineReaderTest, NeedlesAndLength) {
    const struct {
        const char* name;
        std::string line;
        bool handed;
    } cases[] = {
        {"20 bytes with both needles", wanted(20), false},
        {"21 bytes with both needles", wanted(21), true},
        {"only one needle", std::string("\"usage\"") + std::string(40, 'x'), false},
        {"needles without their quotes", std::string("usage assistant ") + std::string(40, 'x'), false},
        {"needles in the other order", std::string("\"assistant\" \"usage\" ") + std::string(40, 'x'), true},
        {"not UTF-8", wanted(30) + "\xff\xfe\xc3", true},
    };
    for (const auto& row : cases) {
        const TempDir dir;
        test::writeFile(dir / "t.jsonl", "short\n" + row.line + "\n");
        LineReader::FileState state;
        const std::vector<std::string> lines = visit(dir / "t.jsonl", state);
        EXPECT_EQ(lines, row.handed ? std::vector<std::string>{row.line} : std::vector<std::string>{}) << row.name;
        EXPECT_EQ(state.offset, row.line.size() + 7) << row.name;
    }
}

TEST(LineReaderTest, ShrunkFileIsReadAgainReplacedOneReadOn) {
    const TempDir dir;
    const auto path = dir / "t.jsonl";
    const std::string a = wanted(30, 'a'), b = wanted(30, 'b'), c = wanted(25, 'c');
    test::writeFile(path, a + "\n" + b + "\n");
    LineReader::FileState state;
    visit(path, state);
    state.events.push_back({Date{1}, {1, 0, 0, 0}});

    // Rewritten shorter: whatever was learnt is dropped and the file read from its start.
    test::writeFile(path, c + "\n");
    EXPECT_EQ(visit(path, state), std::vector<std::string>{c});
    EXPECT_TRUE(state.events.empty());
    EXPECT_EQ(state.offset, c.size() + 1);

    // Emptied: nothing to read, nothing kept.
    state.events.push_back({Date{1}, {1, 0, 0, 0}});
    test::writeFile(path, "");
    EXPECT_TRUE(visit(path, state).empty());
    EXPECT_EQ(state.offset, 0u);
    EXPECT_TRUE(state.events.empty());

    // Replaced by a file at least as long: the reader knows it only by path and size and reads
    // on from where it stopped.
    test::writeFile(path, a + "\n");
    visit(path, state);
    test::writeFile(path, b + "\n" + c + "\n");
    EXPECT_EQ(visit(path, state), std::vector<std::string>{c});
}

TEST(LineReaderTest, UnopenableFileKeepsItsState) {
    const TempDir dir;
    LineReader::FileState state{123, {{Date{5}, {1, 2, 3, 4}}}};
    LineReader::Buffer buffer;
    const bool opened = LineReader::readNewLines((dir / "missing.jsonl").c_str(), state, {needles, 21}, buffer,
                                                 [](std::string_view) { ADD_FAILURE() << "no line expected"; });
    EXPECT_FALSE(opened);
    EXPECT_EQ(state.offset, 123u);
    EXPECT_EQ(state.events.size(), 1u);
}

TEST(LineReaderTest, WhatIsNoRegularFileIsNeitherReadNorWaitedOn) {
    // A transcript swapped for a FIFO (or a link to a device) after the listing: the count
    // holds the ledger's lock while it reads, so a wait here would stall every later count.
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.jsonl").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.jsonl");
    test::FifoReleaser releaser(dir / "fifo.jsonl");
    for (const char* name : {"fifo.jsonl", "zero.jsonl"}) {
        LineReader::FileState state{123, {{Date{5}, {1, 2, 3, 4}}}};
        LineReader::Buffer buffer;
        const bool opened = LineReader::readNewLines((dir / name).c_str(), state, {needles, 21}, buffer,
                                                     [](std::string_view) { ADD_FAILURE() << "no line expected"; });
        EXPECT_FALSE(opened) << name;
        EXPECT_EQ(state.offset, 123u) << name;
        EXPECT_EQ(state.events.size(), 1u) << name;
    }
}

TEST(LineReaderTest, LinesLongerThanTheBufferArePassedOver) {
    constexpr std::size_t capacity = LineReader::capacity;
    const std::string after = wanted(60, 'z');
    const struct {
        const char* name;
        std::size_t length;
        bool handed;
    } cases[] = {
        {"one byte short of the buffer", capacity - 1, true},
        {"exactly the buffer", capacity, false},
        {"a little more", capacity + 100, false},
        {"five megabytes and some", 5 * 1024 * 1024 + 1000, false},
    };
    for (const auto& row : cases) {
        const TempDir dir;
        const auto path = dir / "t.jsonl";
        // Needles at both ends, so that a wrongly handed-over tail would show.
        std::string big = wanted(row.length, 'x');
        big.replace(big.size() - 18, 18, "\"usage\"\"assistant\"");
        // The long line's newline comes in a later visit.
        test::writeFile(path, big);
        LineReader::FileState state;
        EXPECT_TRUE(visit(path, state).empty()) << row.name;
        EXPECT_EQ(state.offset, 0u) << row.name;
        append(path, "\n" + after + "\n" + after.substr(0, 10));
        const std::vector<std::string> lines = visit(path, state);
        const std::vector<std::string> expected =
            row.handed ? std::vector<std::string>{big, after} : std::vector<std::string>{after};
        EXPECT_EQ(lines.size(), expected.size()) << row.name;
        EXPECT_TRUE(lines == expected) << row.name;
        EXPECT_EQ(state.offset, row.length + after.size() + 2) << row.name;
    }
}

TEST(LineReaderTest, AgreesWithSplittingTheWholeFile) {
    // Lines of every length around the read size and the buffer's end, visited while the file
    // grows in pieces cut anywhere, must be handed over exactly as splitting the final file
    // would.
    std::mt19937_64 random(6213);
    std::string content;
    while (content.size() < 3 * LineReader::readSize) {
        const std::size_t length = random() % 4 == 0 ? random() % 200'000 : random() % 600;
        std::string line = random() % 3 == 0 ? wanted(std::max<std::size_t>(length, 18), 'w') : std::string(length, 'n');
        if (random() % 5 == 0 && line.size() > 30) line.replace(line.size() / 2, 7, "\"usage\"");  // one needle only
        content += line + "\n";
    }
    content += wanted(100);  // an unfinished last line
    std::vector<std::string> expected;
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = content.substr(start, end - start);
        if (line.size() >= 21 && line.find("\"usage\"") != std::string::npos && line.find("\"assistant\"") != std::string::npos)
            expected.push_back(line);
    }

    const TempDir dir;
    const auto path = dir / "t.jsonl";
    test::writeFile(path, "");
    LineReader::FileState state;
    std::vector<std::string> handed;
    for (std::size_t written = 0; written < content.size();) {
        const std::size_t piece = std::min<std::size_t>(content.size() - written, random() % (LineReader::readSize * 2));
        append(path, content.substr(written, piece));
        written += piece;
        const std::vector<std::string> lines = visit(path, state);
        handed.insert(handed.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(handed.size(), expected.size());
    EXPECT_TRUE(handed == expected);
    EXPECT_EQ(state.offset, content.rfind('\n') + 1);
}
