#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include <sys/stat.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/TranscriptTitles.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;

namespace {

std::string titleLine(const std::string& title) {
    return R"({"type":"custom-title","customTitle":")" + title + "\"}\n";
}
const std::string filler = R"({"type":"assistant","message":{"content":"Tamam."}})" "\n";

void append(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::app) << bytes; }

// What a whole read of the file's last bytes finds.
std::optional<std::string> wholeRead(const fs::path& file) {
    const std::optional<std::string> tail = AgentFiles::readTail(file, TranscriptTitles::tailBytes);
    return tail ? TitleResolver::customTitle(*tail) : std::nullopt;
}

ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// A transcript is read where it changed: an unchanged one costs no bytes, one that grew the
// bytes it grew by and the few it checks before them, and a title that scrolled out of the last bytes is gone.
TEST(TranscriptTitlesTest, ReadsOnlyWhatChanged) {
    test::TempDir dir;
    const fs::path file = dir / "s.jsonl";
    std::string start = titleLine("Eski");
    while (start.size() < (1u << 20)) start += filler;
    test::writeFile(file, start);
    TranscriptTitles titles;

    EXPECT_EQ(titles.read(file), std::nullopt) << "the title lies before the last bytes";
    EXPECT_EQ(titles.bytesRead(), TranscriptTitles::tailBytes);
    EXPECT_EQ(titles.read(file), std::nullopt);
    EXPECT_EQ(titles.bytesRead(), TranscriptTitles::tailBytes) << "unchanged: nothing read";

    append(file, titleLine("Kuş sayımı"));
    EXPECT_EQ(titles.read(file), "Kuş sayımı");
    EXPECT_EQ(titles.bytesRead(),
              TranscriptTitles::tailBytes + TranscriptTitles::checkBytes + titleLine("Kuş sayımı").size());
    EXPECT_EQ(titles.known(file), "Kuş sayımı");

    // A line still being written is read again once it is whole.
    append(file, R"({"type":"custom-title",)");
    const std::uint64_t before = titles.bytesRead();
    EXPECT_EQ(titles.read(file), "Kuş sayımı");
    append(file, R"("customTitle":"Yeni"})" "\n");
    EXPECT_EQ(titles.read(file), "Yeni");
    EXPECT_EQ(titles.bytesRead() - before,
              2 * TranscriptTitles::checkBytes + std::string(R"({"type":"custom-title",)").size() * 2 +
                  std::string(R"("customTitle":"Yeni"})" "\n").size());

    std::string more;
    while (more.size() <= TranscriptTitles::tailBytes) more += filler;
    append(file, more);
    EXPECT_EQ(titles.read(file), std::nullopt) << "scrolled out of the last bytes";

    // Replaced by another file: read anew.
    test::writeFile(dir / "other.jsonl", titleLine("Başka"));
    fs::rename(dir / "other.jsonl", file);
    EXPECT_EQ(titles.read(file), "Başka");
    EXPECT_EQ(titles.read(dir / "missing.jsonl"), std::nullopt);
    EXPECT_EQ(titles.read(dir.path()), std::nullopt) << "a folder";
}

// A transcript rewritten in place (same file, larger) is read from the start, not taken for
// one that only grew: the few bytes kept from before the place the last read reached differ.
TEST(TranscriptTitlesTest, ARewriteInPlaceIsReadAnew) {
    test::TempDir dir;
    const fs::path file = dir / "s.jsonl";
    std::string old;
    for (int i = 0; i < 20; ++i) old += R"({"type":"assistant","n":)" + std::to_string(i) + "}\n";
    test::writeFile(file, old);
    TranscriptTitles titles;
    EXPECT_EQ(titles.read(file), std::nullopt);

    // The same bytes before the old end, and more after: only the new tail and the check.
    append(file, filler);
    std::uint64_t before = titles.bytesRead();
    EXPECT_EQ(titles.read(file), std::nullopt);
    EXPECT_EQ(titles.bytesRead() - before, TranscriptTitles::checkBytes + filler.size());

    // Rewritten through the same file, larger, with a title near the start.
    const std::string rewritten = titleLine("Baştan yazıldı") + std::string(old.size() + 100, ' ') + "\n";
    const ino_t inode = inodeOf(file);
    test::writeFile(file, rewritten);
    ASSERT_EQ(inodeOf(file), inode);
    before = titles.bytesRead();
    EXPECT_EQ(titles.read(file), "Baştan yazıldı");
    EXPECT_EQ(titles.bytesRead() - before, TranscriptTitles::checkBytes + rewritten.size());
    EXPECT_EQ(titles.read(file), TitleResolver::customTitle(rewritten)) << "what a fresh read finds";
}

// Grown in pieces of any size, cut anywhere, the title is always the one a whole read of the
// last bytes finds. Half the rounds start empty; the others start near the size of the last
// bytes, so that every piece pushes lines, titles among them, out of the window.
TEST(TranscriptTitlesTest, GrowingTranscriptsGiveWhatAWholeReadGives) {
    test::TempDir dir;
    std::mt19937 random(11);
    const std::string lines[] = {titleLine("Bir"), titleLine("İki"), filler, std::string(40000, 'x') + "\n",
                                 R"({"type":"custom-title"})" "\n", R"({"type":"custom-title","customTitle":"CR"})" "\r\n",
                                 "\xFF\xFE" + titleLine("Bozuk"), R"({"type":"custom\u002dtitle","customTitle":"Kaçışlı"})" "\n"};
    const auto moreLines = [&](std::string& pending, std::size_t bytes) {
        while (pending.size() < bytes) pending += lines[random() % std::size(lines)];
    };
    int windowMoves = 0;
    for (int round = 0; round < 10; ++round) {
        const fs::path file = dir / ("t" + std::to_string(round) + ".jsonl");
        const bool nearFull = round % 2 == 1;
        std::string pending;
        const std::size_t start = nearFull ? TranscriptTitles::tailBytes - 30000 + random() % 60000 : 0;
        moreLines(pending, start);
        test::writeFile(file, pending.substr(0, start));
        pending.erase(0, start);
        TranscriptTitles titles;
        ASSERT_EQ(titles.read(file), wholeRead(file)) << "round " << round << ", at the start";
        for (int step = 0; step < (nearFull ? 5 : 20); ++step) {
            moreLines(pending, 64);
            const std::size_t cut = 1 + random() % std::min<std::size_t>(pending.size(), 60000);
            windowMoves += fs::file_size(file) + cut > TranscriptTitles::tailBytes;
            append(file, pending.substr(0, cut));
            pending.erase(0, cut);
            ASSERT_EQ(titles.read(file), wholeRead(file)) << "round " << round << ", step " << step;
        }
    }
    EXPECT_GE(windowMoves, 20) << "pieces should push lines out of the last bytes";
}
