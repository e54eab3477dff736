// What fitting text a model wrote costs on the main thread: each cut and wrap at 100, 8,000,
// 15,000 and 30,000 characters, beside the same cuts made one character at a time as they
// once were; and the first layout of a decision card holding a 15,000-character address or a
// 30,000-character MCP tool name, and of a session row whose folder is 20,000 zero-width
// characters, under the pointer.
#include <benchmark/benchmark.h>

#include <string>

#include <QApplication>
#include <QTextBoundaryFinder>

#include "PermissionSession.h"
#include "panel/ReplyCard.h"
#include "panel/SessionRow.h"
#include "ui/TextStyle.h"

namespace {

using namespace pindle;
using bench::permission;

constexpr double size = 11.5;
constexpr double room = 420;
const QString dots = QStringLiteral("\u2026");

// Measuring text needs a running Qt application, so each benchmark calls this before its first
// measurement; later calls return at once. The platform must be chosen before the application is
// constructed, and a value already set in the environment wins over offscreen. QApplication keeps
// references to argc and argv, which is why they are static.
void ensureApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench-fit";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// The fixed start is 70 characters and each round adds ten, so a length of 100 takes three rounds.
// The final cut matters for lengths that are not reached exactly, or are shorter than the start.
QString address(qsizetype length) {
    QString text = QStringLiteral("https://github.com.account-verify-session.exfil-collector.example/c?d=");
    while (text.size() < length) text += QStringLiteral("a1b2c3d4e5");
    return text.left(length);
}

// A name the reader sees a few letters of, then characters that widen the line by nothing.
QString hidden(qsizetype length) {
    // The length counts only the name and the zero-width run. The visible tail comes on top, so
    // 100 gives 147 characters, and the character count says little about the width.
    QString text = QStringLiteral("klasör");
    while (text.size() < length) text += QChar(0x200B);
    return text + QStringLiteral(" ve sonra görünen, sığmayacak kadar uzun bir ad");
}

QString prose(qsizetype length) {
    QString text;
    while (text.size() < length) text += QStringLiteral("Ajan bu dosyayı okumak ve değiştirmek istiyor. ");
    // The sentence is 47 characters long, so 100 takes three copies, 141 characters, cut back in
    // the middle of a sentence.
    return text.left(length);
}

// The cuts as they were made before: one measurement per character.
QString elideByCharacter(const QString& text) {
    if (TextStyle::width(text, size, TextStyle::medium) <= room) return text;
    // The dots' own width is set aside first, so a head that fits in what is left still fits once
    // they are appended.
    const double left = room - TextStyle::width(dots, size, TextStyle::medium);
    QString best;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Stepping by grapheme keeps a letter and its combining marks together. Each step measures the
    // whole head again, so the work grows with the square of the characters kept. The first head
    // that is too wide ends the search; if that is the very first one, only the dots remain.
    while (finder.toNextBoundary() > 0) {
        const QString head = text.left(finder.position());
        if (TextStyle::width(head, size, TextStyle::medium) > left) break;
        best = head;
    }
    return best + dots;
}

QString elideMiddleByCharacter(const QString& text) {
    if (TextStyle::width(text, size, TextStyle::medium, true) <= room) return text;
    for (qsizetype keep = text.size() - 1; keep > 0; --keep) {
        // An odd count gives its extra character to the front: keep 5 shows three characters, the
        // dots, then two. Counting down makes the first result that fits the longest one, and a
        // long text needs a try for each character dropped.
        const QString shown = text.left((keep + 1) / 2) + dots + text.right(keep / 2);
        if (TextStyle::width(shown, size, TextStyle::medium, true) <= room) return shown;
    }
    return dots;
}

void BM_Elide(benchmark::State& state) {
    ensureApp();
    // Built outside the loop, so only the cut is timed.
    const QString text = hidden(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(TextStyle::elide(text, size, TextStyle::medium, room));
}

void BM_ElideByCharacter(benchmark::State& state) {
    ensureApp();
    const QString text = hidden(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(elideByCharacter(text));
}

void BM_ElideMiddle(benchmark::State& state) {
    ensureApp();
    const QString text = address(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(TextStyle::elideMiddle(text, size, TextStyle::medium, room, true));
}

void BM_ElideMiddleByCharacter(benchmark::State& state) {
    ensureApp();
    const QString text = address(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(elideMiddleByCharacter(text));
}

void BM_FitRuns(benchmark::State& state) {
    ensureApp();
    const QString text = hidden(state.range(0));
    // The list of runs is built anew in each pass, so its cost is part of the time reported.
    for (auto _ : state)
        benchmark::DoNotOptimize(TextStyle::fitRuns({TextStyle::run(QStringLiteral("Claude · "), size, 500, {}),
                                                     TextStyle::run(text, size, 400, {})},
                                                    room));
}

void BM_FitAddress(benchmark::State& state) {
    ensureApp();
    const QString text = address(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(TextStyle::fitTarget(text, size, TextStyle::medium, room, true));
}

void BM_WrapThreeLines(benchmark::State& state) {
    ensureApp();
    const QString text = prose(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextStyle::wrapLimited(text, 13, TextStyle::regular, room, 3, " \u2026"));
}

// The card's first layout, as when it arrives: nothing kept from an earlier frame.
void firstLayout(benchmark::State& state, const Session& s) {
    ensureApp();
    for (auto _ : state) {
        ReplyCard::Input in;
        // Only a pointer is kept here, so the session must outlive the loop. The callers pass a
        // temporary, which lives until this whole call has returned.
        in.card = &s;
        in.width = 496;
        // A fixed time gives each pass the same input, whenever the bench is run.
        in.now = Date{1000};
        in.home = "/home/ayse";
        benchmark::DoNotOptimize(ReplyCard::draw(in));
    }
}

void BM_CardWith15000CharacterAddress(benchmark::State& state) {
    // The address holds no quotes or backslashes, so it can be pasted into the JSON without
    // escaping.
    firstLayout(state, permission("WebFetch", R"({"url":")" + address(15000).toStdString() + "\"}"));
}

void BM_CardWith30000CharacterMcpTool(benchmark::State& state) {
    firstLayout(state, permission("mcp__files__" + std::string(30000, 'o'), R"({"path":"/tmp/x"})"));
}

void BM_RowWithZeroWidthFolderUnderThePointer(benchmark::State& state) {
    ensureApp();
    SessionRow::Input in;
    in.session.agent = Agent::claude;
    in.session.sessionID = "bench";
    std::string folder;
    // Each of these characters takes three bytes in UTF-8, so the folder name is 60,000 bytes
    // long.
    for (int i = 0; i < 20000; ++i) folder += "\u200b";
    in.session.cwd = "/home/ayse/" + folder;
    in.session.state = SessionState::working;
    in.hover = true;
    in.canClear = true;
    in.now = Date{1000};
    // Unlike the card benches, one input serves every pass.
    for (auto _ : state) benchmark::DoNotOptimize(SessionRow::draw(in));
}

// Must stay above the registrations: they read it during static initialization, which follows the
// order of definition in a file.
const std::vector<std::int64_t> lengths = {100, 8000, 15000, 30000};

BENCHMARK(BM_Elide)->ArgsProduct({lengths})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElideByCharacter)->Args({100})->Args({2000})->Args({8000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElideMiddle)->ArgsProduct({lengths})->Unit(benchmark::kMicrosecond);
// These stop at 8,000 characters and run once, because four times the text means about four times
// the tries, each on text about four times as long: roughly sixteen times the work from 2,000 to
// 8,000.
BENCHMARK(BM_ElideMiddleByCharacter)->Args({100})->Args({2000})->Args({8000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitRuns)->ArgsProduct({lengths})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitAddress)->ArgsProduct({lengths})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapThreeLines)->ArgsProduct({lengths})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardWith15000CharacterAddress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardWith30000CharacterMcpTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowWithZeroWidthFolderUnderThePointer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
