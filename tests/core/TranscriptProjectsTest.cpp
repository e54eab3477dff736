// The projects of growing transcripts, read a piece at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "RivirOzid/TranscriptProjects.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using Scan = ProjectName::Scan;
using nlohmann::json;

// This line carries no snapshot, so lines like it leave a scan undecided. It ends in a line feed
// and so counts as whole. The "ü" takes two bytes, which is why sizes here are compared in bytes.
const std::string userLine = json{{"type", "user"}, {"message", {{"content", "merhaba dünya"}}}}.dump() + "\n";

std::string snapshotLine(const std::string& name) {
    const std::string prompt = "## Where you are\nProject: \"" + name + "\" (id: `p-1`)";
    return json{{"type", "attachment"}, {"attachment", {{"type", "prompt_snapshot"}, {"systemPrompt", {prompt}}}}}.dump() +
           "\n";
}

void append(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next read. Append mode also creates the file on the first call.
    std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
}

// Each look at a growing transcript gives what a scan of the whole file gives, once its last line
// is whole, and reads each byte once.
TEST(TranscriptProjectsTest, AGrowingTranscriptGivesWhatAWholeScanGivesReadingEachByteOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // appended one after another
        Scan last;
    };
    const std::string snapshot = snapshotLine("Kuş Gözlem");
    // The second case holds two snapshots: the first names no project and decides for none, so the
    // later one with a project changes nothing. The third cuts the snapshot line at bytes 20 and
    // 60, so two looks end inside it.
    const std::vector<Case> cases{
        {"project after some lines", {userLine, userLine + userLine, snapshot, userLine}, Scan::found({"Kuş Gözlem", "p-1"})},
        {"snapshot without a project",
         {userLine, json{{"attachment", {{"type", "prompt_snapshot"}, {"systemPrompt", {"başka"}}}}}.dump() + "\n", snapshot},
         Scan::none()},
        {"snapshot written in three pieces",
         {userLine, snapshot.substr(0, 20), snapshot.substr(20, 40), snapshot.substr(60)},
         Scan::found({"Kuş Gözlem", "p-1"})},
        {"never a snapshot", {userLine, userLine}, Scan::unknown()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "t.jsonl";
        // One reader serves all the looks of a case, since what it remembers between them is under
        // test. A new one for each case starts its byte count at zero.
        TranscriptProjects projects;
        std::string whole;
        Scan previous = Scan::unknown();
        for (const std::string& piece : c.pieces) {
            append(file, piece);
            whole += piece;
            const TranscriptProjects::Result read = projects.read(file.string());
            EXPECT_EQ(read.size, whole.size());
            // A decision is final; a last line still without its line feed is left for the next
            // look.
            if (previous.kind != Scan::Kind::unknown) {
                EXPECT_EQ(read.scan, previous);
            } else if (whole.ends_with('\n')) {
                EXPECT_EQ(read.scan, ProjectName::scan(file));
            }
            previous = read.scan;
        }
        // One more look with nothing appended must repeat the last result.
        EXPECT_EQ(projects.read(file.string()).scan, c.last);
        // Beyond the file itself, each look may read the check bytes again and an unfinished line
        // from its start. That line is at most one snapshot long.
        EXPECT_LE(projects.bytesRead(), whole.size() + c.pieces.size() * (TranscriptProjects::checkBytes + snapshot.size()));
    }
}

TEST(TranscriptProjectsTest, ADecidedTranscriptIsNeverReadAgainAndARewrittenOneIsReadAnew) {
    test::TempDir dir;
    const auto decided = dir / "decided.jsonl";
    const auto rewritten = dir / "rewritten.jsonl";
    TranscriptProjects projects;
    append(decided, userLine + snapshotLine("Bir"));
    ASSERT_EQ(projects.read(decided.string()).scan, Scan::found({"Bir", "p-1"}));
    const std::uint64_t afterDecision = projects.bytesRead();
    // The added snapshot names another project, so a reader that went on past its decision would
    // show it in the result or in the byte count.
    append(decided, std::string(100000, ' ') + "\n" + snapshotLine("İki"));
    EXPECT_EQ(projects.read(decided.string()).scan, Scan::found({"Bir", "p-1"}));
    EXPECT_EQ(projects.bytesRead(), afterDecision);

    // Rewritten in place with other lines before where the last read ended.
    std::string before;
    for (int i = 0; i < 4; ++i) before += userLine;
    append(rewritten, before);
    ASSERT_EQ(projects.read(rewritten.string()).scan, Scan::unknown());
    std::string replaced = snapshotLine("Yeni");
    // The padding makes the new file before.size() + 11 bytes long, line feed included. Being
    // larger than what was read, it looks by size alone like a file that grew. The subtraction is
    // unsigned, so the snapshot line must stay shorter than the four lines it replaces.
    replaced += std::string(before.size() + 10 - replaced.size(), ' ') + "\n";
    { std::ofstream(rewritten, std::ios::binary | std::ios::trunc) << replaced; }
    EXPECT_EQ(projects.read(rewritten.string()).scan, Scan::found({"Yeni", "p-1"}));
}

TEST(TranscriptProjectsTest, ATranscriptThatFillsTheLimitWithoutASnapshotHasNone) {
    test::TempDir dir;
    const auto file = dir / "long.jsonl";
    TranscriptProjects projects;
    std::string lines;
    while (lines.size() < ProjectName::scanLimit / 2) lines += userLine;
    // This first part is at least half the limit long, by less than one line. The limit is not
    // reached, so the answer stays open.
    append(file, lines);
    EXPECT_EQ(projects.read(file.string()).scan, Scan::unknown());
    // Two more halves put about one and a half limits of lines before the snapshot, which
    // therefore lies out of reach.
    append(file, lines + lines + snapshotLine("Geç"));
    EXPECT_EQ(projects.read(file.string()).scan, Scan::none());
    // The second look goes on where the first ended: starting over would cost half a limit more
    // than this bound allows.
    EXPECT_LE(projects.bytesRead(), ProjectName::scanLimit + TranscriptProjects::checkBytes);
}

}  // namespace
}  // namespace pindle
