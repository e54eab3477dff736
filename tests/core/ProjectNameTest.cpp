/*
 * Checks how a project name is read out of a system prompt, found in a JSON Lines transcript, and
 * replaced by a folder name when there is none. The helpers build the input: prompt writes the
 * text that project() parses, snapshotLine wraps it in a transcript line, and the scan tests pass
 * such lines as bytes, as one line or as a file. Global operator new and delete are replaced for
 * the whole test program so that one test can measure what a parse allocates, and they count only
 * while that test sets the flag. The last tests fix the folder-name rules and the path built for a
 * transcript.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <fstream>

#include <nlohmann/json.hpp>

#include "RivirOzid/ProjectName.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;
using test::writeFile;
using Scan = ProjectName::Scan;

namespace pindle::ProjectName {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Scan; elsewhere a failed comparison would print raw bytes. Only the project case may
// dereference scan.project.
void PrintTo(const Scan& scan, std::ostream* out) {
    switch (scan.kind) {
        case Scan::Kind::project: *out << "project(" << scan.project->name << ", " << scan.project->id << ")"; break;
        case Scan::Kind::none: *out << "none"; break;
        case Scan::Kind::unknown: *out << "unknown"; break;
    }
}
}  // namespace pindle::ProjectName

namespace {

// Bytes allocated while `counting`, to show what a parse builds.
std::atomic<bool> counting{false};
// A running total of requested sizes that delete never lowers, so it shows everything a parse
// asked for and not its peak. Both variables are atomic because the operators below serve every
// thread, and both are constant-initialised, so allocations made while other globals are being
// built already find them ready.
std::atomic<std::size_t> allocated{0};

}  // namespace

// The replaced operators pair malloc with free; an optimising GCC inlines them and then takes
// the pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The default array forms of new forward here, so the buffers of vectors and strings are
    // counted as well.
    if (counting) allocated += size;
    // malloc(0) may return null, which would look like a failed allocation, while operator new
    // must return a usable pointer even for size 0. One byte is requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form instead of the plain one, so both must release with free
// what malloc returned.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The name goes between the quotes exactly as given: a caller who wants a quote inside it has to
// pass the backslash too. The non-ASCII text before and after makes the parser find the heading in
// the middle of a longer prompt.
std::string prompt(const std::string& quotedName, const std::string& id) {
    return "Sen bir yardımcısın.\n\n## Where you are\n  Project: \"" + quotedName + "\" (id: `" + id +
           "`)\nBaşka satır.";
}

// A null systemPrompt leaves the key out altogether instead of writing null, which is how the "no
// prompts" case is made.
std::string snapshotLine(const json& systemPrompt, const std::string& type = "prompt_snapshot") {
    json attachment{{"type", type}};
    if (!systemPrompt.is_null()) attachment["systemPrompt"] = systemPrompt;
    // nlohmann::json sorts object keys, so "systemPrompt" is written before "type" inside the
    // attachment: a reader going from left to right meets the prompts before it can tell that this
    // is a snapshot. The line also ends in "}" and a line feed, which the nesting case below cuts
    // off.
    return json{{"type", "attachment"}, {"attachment", attachment}, {"uuid", "u-1"}}.dump() + "\n";
}

// A valid transcript line without a snapshot, used both as surroundings and as filler.
const std::string userLine =
    json{{"type", "user"}, {"message", {{"role", "user"}, {"content", "merhaba"}}}}.dump() + "\n";

}  // namespace

TEST(ProjectNameTest, ProjectLineOfTheSystemPrompt) {
    // In the prompt itself the name reads \"Beta\" with backslashes; only that escape is undone,
    // giving plain quotes.
    EXPECT_EQ(ProjectName::project(prompt("Ödeme \\\"Beta\\\" Şube", "prj_01-AB")),
              (DesktopProject{"Ödeme \"Beta\" Şube", "prj_01-AB"}));
    // Other backslash sequences stay as written; white space around the name is trimmed.
    EXPECT_EQ(ProjectName::project(prompt("  a\\\\b\\n  ", "x")), (DesktopProject{"a\\\\b\\n", "x"}));
    // 120 characters for the name and 80 for the id are the longest accepted; the refused list
    // below tries 121 and 81.
    EXPECT_EQ(ProjectName::project(prompt(std::string(120, 'n'), std::string(80, 'i'))),
              (DesktopProject{std::string(120, 'n'), std::string(80, 'i')}));
    // The limit counts characters, not bytes.
    std::string turkish120 = std::string(60, 'a');
    // "ş" takes two bytes in UTF-8, so this name has 60 + 60 = 120 characters but 60 + 120 = 180
    // bytes. A limit on bytes would refuse it.
    for (int i = 0; i < 60; ++i) turkish120 += "ş";
    EXPECT_EQ(ProjectName::project(prompt(turkish120, "x")), (DesktopProject{turkish120, "x"}));
    EXPECT_EQ(ProjectName::project("## Where you are\nProject: \"P\" (id: `p`)"), (DesktopProject{"P", "p"}));

    // Each text breaks one rule: name or id one character too long, an id with a dot, a blank or
    // empty name, an unescaped quote inside the name, the project on the heading's own line, a
    // heading in the wrong case, and no heading at all.
    for (const std::string& text :
         {prompt(std::string(121, 'n'), "x"), prompt("n", std::string(81, 'i')), prompt("n", "id.1"),
          prompt("   ", "x"), prompt("", "x"), prompt("a\"b", "x"), std::string("## Where you are Project: \"P\" (id: `p`)"),
          std::string("## where you are\nProject: \"P\" (id: `p`)"), std::string("Project: \"P\" (id: `p`)")})
        EXPECT_EQ(ProjectName::project(text), std::nullopt) << text;
}

TEST(ProjectNameTest, ScanOfTranscriptBytes) {
    // The project sits in the second prompt of the list, so a scan that stopped at the first one
    // would miss it.
    const std::string withProject = snapshotLine(json::array({"ilk prompt", prompt("Kasa", "k-1")}));
    struct Case {
        const char* name;
        std::string bytes;
        Scan expected;
    };
    // The two empty-handed answers differ: unknown means that no usable snapshot line was seen,
    // none that a snapshot was read and named no project. A number in the prompt list spoils the
    // whole list, even after a prompt with a project. The marker counts only as the type of the
    // top-level attachment, not in a text, a list or a deeper object. The nesting case drops the
    // final "}" and line feed from a good snapshot, adds 200 nested lists and closes it again, so
    // only the depth turns found into unknown.
    const std::vector<Case> cases{
        {"empty", "", Scan::unknown()},
        {"only line feeds", "\n\n\n", Scan::unknown()},
        {"no snapshot", userLine + userLine, Scan::unknown()},
        {"snapshot with project", userLine + withProject + userLine, Scan::found({"Kasa", "k-1"})},
        {"one string prompt", snapshotLine(prompt("Tek", "t")), Scan::found({"Tek", "t"})},
        {"snapshot without heading", snapshotLine(json::array({"prompt"})), Scan::none()},
        {"heading without project line", snapshotLine(json::array({"## Where you are\nnowhere"})), Scan::none()},
        {"heading, then project in a later prompt",
         snapshotLine(json::array({"## Where you are\nnowhere", prompt("Sonra", "s")})), Scan::found({"Sonra", "s"})},
        {"later snapshot has it", snapshotLine(json::array({"x"})) + snapshotLine(prompt("İkinci", "i")),
         Scan::found({"İkinci", "i"})},
        {"prompt list with a number", snapshotLine(json::array({prompt("Y", "y"), 3})), Scan::none()},
        {"no prompts", snapshotLine(nullptr), Scan::none()},
        {"other attachment type", snapshotLine(prompt("Y", "y"), "prompt_snapshot_v2"), Scan::unknown()},
        {"marker in plain text", json{{"type", "user"}, {"text", "\"prompt_snapshot\" " + prompt("Y", "y")}}.dump(),
         Scan::unknown()},
        {"broken json", "{\"attachment\":{\"type\":\"prompt_snapshot\",\"systemPrompt\":", Scan::unknown()},
        {"CR LF line ends", userLine.substr(0, userLine.size() - 1) + "\r\n" + withProject, Scan::found({"Kasa", "k-1"})},
        {"systemPrompt an object", snapshotLine(json{{"p", prompt("Y", "y")}}), Scan::none()},
        {"prompt list holding a list", snapshotLine(json::array({json::array({prompt("Y", "y")})})), Scan::none()},
        {"attachment given twice, the last counts",
         "{\"attachment\":{\"type\":\"prompt_snapshot\",\"systemPrompt\":" + json(prompt("Eski", "e")).dump() +
             "},\"attachment\":{\"type\":\"other\"}}\n",
         Scan::unknown()},
        {"snapshot only deeper in the line",
         json{{"message", {{"attachment", {{"type", "prompt_snapshot"}, {"systemPrompt", prompt("Y", "y")}}}}}}.dump(),
         Scan::unknown()},
        {"a list line", json::array({"prompt_snapshot", prompt("Y", "y")}).dump(), Scan::unknown()},
        {"snapshot nested past the bound of outside input",
         withProject.substr(0, withProject.size() - 2) + ",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}\n",
         Scan::unknown()},
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectName::scanPrefix(c.bytes), c.expected) << c.name;
}

// A snapshot line is read for its prompts alone: a line of a million numbers builds nothing.
TEST(ProjectNameTest, ASnapshotLineOfAFlatListBuildsNothingOfIt) {
    // The prompt comes before the long list, so the result is already within reach when the list
    // starts; the rest of the line still has to be passed without being stored.
    std::string line = R"({"type":"attachment","attachment":{"type":"prompt_snapshot","systemPrompt":)" +
                       json(prompt("Düz", "d")).dump() + R"(,"other":[)";
    // 500,000 times "1," and a final 2 make 500,001 numbers in about 1 MB of text.
    for (int i = 0; i < 500000; ++i) line += "1,";
    line += "2]}}";
    allocated = 0;
    // Counting starts after the line is built and stops before the assertions, because both the
    // growing string and GoogleTest allocate memory of their own.
    counting = true;
    const Scan scan = ProjectName::scanLine(line);
    counting = false;
    EXPECT_EQ(scan, Scan::found({"Düz", "d"}));
    // The prompt and the parser's own buffers; a tree of the list would take tens of megabytes.
    EXPECT_LT(allocated.load(), 64u * 1024) << "bytes allocated for a line of " << line.size();
}

TEST(ProjectNameTest, ScanOfATranscriptFileReadsAtMostTheLimit) {
    TempDir dir;
    // An empty path, a missing file, a folder and an empty file are ordinary answers, not errors:
    // each gives unknown.
    EXPECT_EQ(ProjectName::scan(""), Scan::unknown());
    EXPECT_EQ(ProjectName::scan(dir / "missing.jsonl"), Scan::unknown());
    EXPECT_EQ(ProjectName::scan(dir.path()), Scan::unknown()) << "a folder";
    writeFile(dir / "empty.jsonl", "");
    EXPECT_EQ(ProjectName::scan(dir / "empty.jsonl"), Scan::unknown());

    writeFile(dir / "short.jsonl", userLine);
    EXPECT_EQ(ProjectName::scan(dir / "short.jsonl"), Scan::unknown()) << "may still get its snapshot";

    // Exactly the limit, or one byte less, without a snapshot.
    std::string filler = userLine;
    while (filler.size() < ProjectName::scanLimit) filler += userLine;
    // A file that fills the limit has shown all that will ever be read of it, so the answer is a
    // final none. With one byte less it could still grow a snapshot within the limit and stays
    // unknown. The cut may fall inside a line, which must not change either answer.
    writeFile(dir / "limit.jsonl", filler.substr(0, ProjectName::scanLimit));
    EXPECT_EQ(ProjectName::scan(dir / "limit.jsonl"), Scan::none());
    writeFile(dir / "under.jsonl", filler.substr(0, ProjectName::scanLimit - 1));
    EXPECT_EQ(ProjectName::scan(dir / "under.jsonl"), Scan::unknown());

    // 50 MB logs (mostly holes): a snapshot at the start is found, one far past the limit is
    // never read.
    const std::string snapshot = snapshotLine(prompt("Büyük Günlük", "big"));
    const fs::path early = dir / "early.jsonl";
    writeFile(early, userLine + snapshot);
    // Growing a file with resize_file fills it with zero bytes, so the scan meets a long run of
    // them after the snapshot.
    fs::resize_file(early, 50u * 1024 * 1024);
    EXPECT_EQ(ProjectName::scan(early), Scan::found({"Büyük Günlük", "big"}));

    const fs::path late = dir / "late.jsonl";
    writeFile(late, userLine);
    {
        // Opening with in and out together keeps the user line already written; out alone would
        // truncate the file. The inner block closes the stream, so its bytes are on disk before
        // the file is resized.
        std::fstream out(late, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(40 * 1024 * 1024);
        // The line feed ends the run of zero bytes, so the snapshot stands on a line of its own.
        out << "\n" << snapshot;
    }
    fs::resize_file(late, 50u * 1024 * 1024);
    EXPECT_EQ(ProjectName::scan(late), Scan::none());

    // The same snapshot just inside the limit is found.
    const fs::path inside = dir / "inside.jsonl";
    writeFile(inside, userLine);
    {
        std::fstream out(inside, std::ios::in | std::ios::out | std::ios::binary);
        // One line feed plus the snapshot must end exactly at the limit. With a snapshot of 200
        // bytes, writing starts at limit - 201, the line feed takes that byte and the snapshot the
        // last 200.
        out.seekp(static_cast<std::streamoff>(ProjectName::scanLimit - snapshot.size() - 1));
        out << "\n" << snapshot;
    }
    EXPECT_EQ(fs::file_size(inside), ProjectName::scanLimit);
    // The file is as long as the limit, yet the answer is found: a full prefix means none only
    // when no project was in it.
    EXPECT_EQ(ProjectName::scan(inside), Scan::found({"Büyük Günlük", "big"}));
}

TEST(ProjectNameTest, FolderNames) {
    struct Case {
        std::string cwd;
        std::optional<std::string> origin;
        std::string name;
    };
    // A worktree path is named after the folder before the first /.claude/worktrees/ or
    // /.codex/worktrees/, even when an origin is given; with nothing before it, the last component
    // is used. Otherwise the origin names the row if the cwd is that folder or lies below it,
    // compared by whole components: /Users/u/repository/sub is not inside /Users/u/repo. An origin
    // of "/" or "" is ignored, and an empty cwd leaves the name to the origin.
    const std::vector<Case> cases{
        {"/Users/u/app", std::nullopt, "app"},
        {"/home/ayşe/Projeler/Çalışma Alanı", std::nullopt, "Çalışma Alanı"},
        {"/home/u/İş Yeri/ığdır şube/", std::nullopt, "ığdır şube"},
        {"/", std::nullopt, "/"},
        {"relative/sub", std::nullopt, "sub"},
        {"/Users/u/app/.claude/worktrees/fix-1", std::nullopt, "app"},
        {"/home/u/Ödeme Servisi/.claude/worktrees/dal 2/src", std::nullopt, "Ödeme Servisi"},
        {"/home/u/İş Yeri/.codex/worktrees/abc/İş Yeri", std::nullopt, "İş Yeri"},
        {"/home/u/repo/.codex/worktrees/7f3a", "/elsewhere", "repo"},
        {"/home/u/a/.claude/worktrees/x/.codex/worktrees/y", std::nullopt, "a"},
        {"/.claude/worktrees/fix-1", std::nullopt, "fix-1"},
        {"/home/u/app/.Claude/worktrees/fix-1", std::nullopt, "fix-1"},
        {"/Users/u/repo/sub", "/Users/u/repo", "repo"},
        {"/Users/u/repo/sub", "/Users/u/other", "sub"},
        {"/Users/u/repo/sub", "/Users/u/repo/", "repo"},
        {"/Users/u/repository/sub", "/Users/u/repo", "sub"},
        {"/Users/u/repo", "/Users/u/repo", "repo"},
        {"/Users/u/repo/sub", "/", "sub"},
        {"/Users/u/repo/sub", "", "sub"},
        {"", std::nullopt, ""},
        {"", "/home/u/Kök Klasör", "Kök Klasör"},
        {"", "/home/u/Kök Klasör/", "Kök Klasör"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectName::folder(c.cwd, c.origin), c.name) << c.cwd << " | " << c.origin.value_or("(none)");
}

// A folder whose name draws nothing would leave the row nameless: it is passed over like the
// empty name after a trailing "/", while a name with something visible keeps every character.
TEST(ProjectNameTest, FolderNamesThatDrawNothingArePassedOver) {
    struct Case {
        std::string cwd;
        std::optional<std::string> origin;
        std::string name;
    };
    // Several such folders in a row are all passed over, and the search goes on to the parent,
    // also before a worktree marker, where "u" wins over "fix-1", and inside an origin. When
    // nothing is left, an absolute path gives "/" and a relative one "". A lone combining accent
    // counts as visible.
    const std::vector<Case> cases{
        {"/home/u/proje/\u200B", std::nullopt, "proje"},
        {"/home/u/proje/\u200D\u200C", std::nullopt, "proje"},
        {"/home/u/proje/\uFEFF/", std::nullopt, "proje"},
        {"/home/u/proje/\u2066\u2069", std::nullopt, "proje"},
        {"/home/u/proje/\u200E \u00A0", std::nullopt, "proje"},
        {"/home/u/proje/\u200B/\u2060", std::nullopt, "proje"},
        {"/home/u/ka\u200Byıt", std::nullopt, "ka\u200Byıt"},
        {"/home/u/\u200Bgizli", std::nullopt, "\u200Bgizli"},
        {"/home/u/\u0301", std::nullopt, "\u0301"},
        {"/\u200B", std::nullopt, "/"},
        {"\u200B", std::nullopt, ""},
        {"/home/u/\uFEFF/.claude/worktrees/fix-1", std::nullopt, "u"},
        {"/home/u/proje/\u200B/alt", "/home/u/proje/\u200B", "proje"},
        {"", "/home/u/Kök Klasör/\u2068\u2069", "Kök Klasör"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectName::folder(c.cwd, c.origin), c.name) << c.cwd << " | " << c.origin.value_or("(none)");
    // A desktop name that draws nothing counts as missing, so the folder decides.
    EXPECT_EQ(ProjectName::display("\u200B\u200D", "/w/app", std::nullopt), "app");
    EXPECT_EQ(ProjectName::display(std::nullopt, "/w/app/\u200B", std::nullopt), "app");
    // Only the white space at the ends goes; the zero-width space stays because the name has
    // visible letters.
    EXPECT_EQ(ProjectName::display(" Ödeme\u200B ", "/w/app", std::nullopt), "Ödeme\u200B");
}

TEST(ProjectNameTest, DisplayPrefersTheDesktopProject) {
    EXPECT_EQ(ProjectName::display("  Ödeme Projesi \n", "/w/app", std::nullopt), "Ödeme Projesi");
    // The no-break space counts as white space too, so this name is blank.
    EXPECT_EQ(ProjectName::display(" \t\n\u00A0", "/w/app", std::nullopt), "app");
    EXPECT_EQ(ProjectName::display("", "/w/app", std::nullopt), "app");
    EXPECT_EQ(ProjectName::display(std::nullopt, "/w/app/sub", "/w/app"), "app");
}

TEST(ProjectNameTest, ClaudeTranscriptPath) {
    const fs::path home = "/home/ayşe";
    const std::string id = "f8362cf2-ef13-40b8-95f1-a6028b1026ad";
    EXPECT_EQ(ProjectName::claudeTranscript(home, "/home/dev/work", id),
              "/home/ayşe/.claude/projects/-home-dev-work/" + id + ".jsonl");
    // In the folder part each character other than an ASCII letter or digit becomes "-", the dot
    // included, while the home folder keeps its "ş" as written.
    EXPECT_EQ(ProjectName::claudeTranscript(home, "/Users/ana/my.app", "a"), "/home/ayşe/.claude/projects/-Users-ana-my-app/a.jsonl");
    // One "-" per Unicode scalar: a precomposed ç, a Turkish ğ and an emoji each become one.
    EXPECT_EQ(ProjectName::claudeTranscript(home, "/tmp/a b/ç", "a"), "/home/ayşe/.claude/projects/-tmp-a-b--/a.jsonl");
    // The four bytes are one emoji. "/Dağ_1/" and the emoji give "-", "Da", "-", "-", "1", "-",
    // "-": replacing byte by byte would add three more for the emoji and one for the "ğ".
    EXPECT_EQ(ProjectName::claudeTranscript(home, "/Dağ_1/\xF0\x9F\x98\x80", "a"),
              "/home/ayşe/.claude/projects/-Da--1--/a.jsonl");
    EXPECT_EQ(ProjectName::claudeTranscript(home, "/x", std::string(64, 'a')),
              "/home/ayşe/.claude/projects/-x/" + std::string(64, 'a') + ".jsonl");

    // The id becomes a file name, so separators and dots, which could lead out of the project's
    // folder, give an empty path, as do an empty id, 65 characters, a line feed, "_" and non-ASCII
    // letters.
    for (const std::string& bad : {std::string(""), std::string(65, 'a'), std::string("a/b"), std::string("../x"),
                                   std::string("."), std::string(".."), std::string("abc\n"), std::string("a_b"),
                                   std::string("ç")})
        EXPECT_EQ(ProjectName::claudeTranscript(home, "/x", bad), "") << bad;
    EXPECT_EQ(ProjectName::claudeTranscript(home, "", id), "");
}
