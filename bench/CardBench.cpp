// What one frame of a card costs once the card has been laid out: the card's display list built
// the way the panel's card drawer builds it (an input referring to the session, then the
// drawing), and that list painted at scale 1.4. Cards: a small permission request, one
// holding a 650 KB file to write, a 16 KB one-line command, and a finished card showing a long
// message. The first drawing (the layout) happens before the timing starts.
// Then the open panel's content holding 1, 150 and 1,000 held requests, each a 16 KB MCP input
// of 1,000 keys, drawn as the panel's card drawer draws them: a frame at rest, and the frame
// after a new reading of the store in which the cards stayed as they were.
#include <benchmark/benchmark.h>

#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ui/DisplayList.h"
#include "PermissionSession.h"
#include "panel/OpenContent.h"
#include "panel/ReplyCard.h"

namespace {

using namespace pindle;
using bench::permission;

constexpr double scale = 1.4;
constexpr double width = 496;

void ensureApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench-card";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

std::string jsonText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// About `bytes` of source code, lines of varied length.
std::string sourceText(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += std::string(static_cast<std::size_t>(i % 5) * 2, ' ');
        out += "const double value" + std::to_string(i) + " = compute(\"parça " + std::to_string(i * 7) +
               "\", weight * " + std::to_string(i % 13) + ");";
        if (i % 9 == 0) out += "  // the long comment explains why the value is worked out here and not later";
        out += '\n';
    }
    return out;
}

Session smallRequest() { return permission("Bash", R"({"command":"ls -la","description":"Klasörü listele"})"); }

Session largeWrite() {
    return permission("Write", R"({"file_path":"/home/ayse/kod/pindle/big.cpp","content":")" +
                                   jsonText(sourceText(650 * 1024)) + "\"}");
}

Session longCommand() {
    std::string command;
    for (int i = 0; command.size() < 16 * 1024; ++i) command += "--flag" + std::to_string(i) + "=değer ";
    return permission("Bash", R"({"command":")" + command + "\"}");
}

Session longMessage(bool large) {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = "bench";
    s.cwd = "/home/ayse/kod/pindle";
    s.title = "Pindle";
    s.state = SessionState::finished;
    s.replyOpen = true;
    if (!large) {
        s.message = "Bitti, testler geçti.";
        return s;
    }
    for (int i = 0; s.message.size() < 64 * 1024; ++i)
        s.message += "Paragraf " + std::to_string(i) +
                     ": değişiklikler derlendi, testler çalıştı ve sonuçlar gözden geçirildi. ";
    return s;
}

// A held MCP request of 1,000 keys, about 16 KB, under its own id.
Session largeMCP(int n) {
    std::string input = "{";
    for (int k = 0; k < 1000; ++k) {
        if (k > 0) input += ',';
        input += "\"alan" + std::to_string(k) + "\":\"değer " + std::to_string(k * 7) + "\"";
    }
    input += '}';
    Session s = permission("mcp__depo__kaydet", input);
    s.sessionID = "bench" + std::to_string(n);
    s.request = "r" + std::to_string(n);
    return s;
}

// The open content with `count` such cards, drawn the way the panel's drawer draws them.
struct Panel {
    ContentReading reading;
    ContentState content;
    ReplyCard::State state;
    std::uint64_t reads = 1;
    CardDrawer drawer;
    OpenContent::Frame frame;

    explicit Panel(int count) {
        for (int i = 0; i < count; ++i) reading.others.push_back(largeMCP(i));
        reading.sessions = reading.others;
        reading.now = Date{1000};
        reading.lists = OpenContent::rowLists(reading);
        frame.t = 1;
        frame.stage = 1;
        frame.width = width;
        drawer = CardDrawer(
            [this](const Session& card, double w, double t) {
                ReplyCard::Input in;
                in.card = &card;
                in.width = w;
                in.now = Date{1000};
                in.home = "/home/ayse";
                in.t = t;
                return ReplyCard::drawKept(std::move(in), state, reads);
            },
            [this](const Session& card, double w, double) {
                return ReplyCard::keptHeight(
                    card, ReplyCard::measure(card.id(), w, ReplyCard::minReplyHeight, std::nullopt, {}), state, reads);
            });
    }
    double build() { return OpenContent::build(reading, content, frame, drawer).piece.height; }
    // The first layout: built until every card is placed as drawn, as the view builds on its
    // next turns.
    void layOut() {
        while (OpenContent::build(reading, content, frame, drawer).cardsGuessed) {
        }
    }
};

void BM_FrameOfLargeCards(benchmark::State& state) {
    ensureApp();
    Panel panel(static_cast<int>(state.range(0)));
    panel.layOut();
    for (auto _ : state) {
        panel.frame.t += 1.0 / 60;
        benchmark::DoNotOptimize(panel.build());
    }
}

void BM_ReadingAmongLargeCards(benchmark::State& state) {
    ensureApp();
    Panel panel(static_cast<int>(state.range(0)));
    panel.layOut();
    for (auto _ : state) {
        ++panel.reads;
        panel.frame.t += 1.0 / 60;
        benchmark::DoNotOptimize(panel.build());
    }
}

// The card's input as the drawer fills it for a frame, with the layout the card state keeps.
struct Frame {
    Session session;
    ReplyCard::Input base;
    mutable ReplyCard::Layout layout;

    explicit Frame(Session s) : session(std::move(s)) {
        base.width = width;
        base.now = Date{1000};
        base.home = "/home/ayse";
    }
    ContentPiece draw() const {
        ReplyCard::Input in = base;
        in.card = &session;
        in.layout = &layout;
        return ReplyCard::draw(in);
    }
};

void paint(const ContentPiece& piece, QImage& image) {
    DisplayList list;
    list.transform = QTransform::fromScale(scale, scale);
    list.layers = piece.layers;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintDisplayList(p, list);
}

void drawCard(benchmark::State& state, const Session& session) {
    ensureApp();
    const Frame frame(session);
    benchmark::DoNotOptimize(frame.draw());  // the first layout
    for (auto _ : state) benchmark::DoNotOptimize(frame.draw());
}

void drawAndPaintCard(benchmark::State& state, const Session& session) {
    ensureApp();
    const Frame frame(session);
    const ContentPiece first = frame.draw();
    QImage image(QSize(static_cast<int>(width * scale), static_cast<int>(first.height * scale) + 1),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        paint(frame.draw(), image);
        benchmark::ClobberMemory();
    }
}

void BM_DrawSmallDecision(benchmark::State& state) { drawCard(state, smallRequest()); }
void BM_Draw650KBDecision(benchmark::State& state) { drawCard(state, largeWrite()); }
void BM_Draw16KBOneLineCommand(benchmark::State& state) { drawCard(state, longCommand()); }
void BM_DrawSmallReply(benchmark::State& state) { drawCard(state, longMessage(false)); }
void BM_DrawLongReply(benchmark::State& state) { drawCard(state, longMessage(true)); }
void BM_PaintSmallDecision(benchmark::State& state) { drawAndPaintCard(state, smallRequest()); }
void BM_Paint650KBDecision(benchmark::State& state) { drawAndPaintCard(state, largeWrite()); }
void BM_Paint16KBOneLineCommand(benchmark::State& state) { drawAndPaintCard(state, longCommand()); }
void BM_PaintLongReply(benchmark::State& state) { drawAndPaintCard(state, longMessage(true)); }

// What the drawer would add to each frame by copying the session into the card's input.
void BM_CopySession650KB(benchmark::State& state) {
    const Session session = largeWrite();
    for (auto _ : state) {
        Session copy = session;
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(BM_CopySession650KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSmallDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw650KBDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw16KBOneLineCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSmallReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLongReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSmallDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint650KBDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint16KBOneLineCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintLongReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfLargeCards)->Arg(1)->Arg(150)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadingAmongLargeCards)->Arg(1)->Arg(150)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
