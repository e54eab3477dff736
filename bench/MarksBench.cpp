// What a letter with many combining marks costs: one character of 2 bytes a mark, which a cut by
// characters alone lets through whole, and whose layout takes time that grows faster than its
// marks. For a letter with 30, 1,000, 8,000 and 31,000 marks (62 KB):
// - the cut: the hook building its event from the agent's input, and the app bounding a line
//   another program wrote (the bytes kept are reported as "kept");
// - the measure: the width of the message the app keeps of it, as a finished card shows it;
// - the first layout of a finished card whose message it is, as the app keeps it, and of a
//   permission card whose command it is (a command keeps all it holds up to the tool input's
//   16 KB);
// - the open panel of the report: 150 finished cards with such messages and 10 cards whose
//   command is such a letter, each laid out once, as the panel does when it opens.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <QApplication>

#include <nlohmann/json.hpp>

#include "PermissionSession.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/ShownText.h"
#include "panel/ReplyCard.h"
#include "ui/TextStyle.h"

namespace {

using namespace pindle;

void ensureApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench-marks";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

std::string stacked(std::int64_t marks) {
    std::string text = "a";
    for (std::int64_t i = 0; i < marks; ++i) text += "\u0301";
    return text;
}

// The message the app keeps of a line that carries the text uncut.
std::string keptMessage(const std::string& text) {
    HookEvent line;
    line.message = text;
    return bounded(std::move(line)).message;
}

// The tool input the app keeps of a command that is the text.
std::string keptCommand(const std::string& text) {
    HookEvent line;
    line.toolInput = nlohmann::json{{"command", text}}.dump();
    line.inputTruncated = false;
    return bounded(std::move(line)).toolInput.value_or("");
}

Session finished(const std::string& message, int n) {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = "bench" + std::to_string(n);
    s.cwd = "/home/ayse/kod/pindle";
    s.title = "Pindle";
    s.state = SessionState::finished;
    s.message = message;
    return s;
}

Session command(const std::string& input, int n) {
    Session s = bench::permission("Bash", input);
    s.sessionID = "bench-request" + std::to_string(n);
    s.request = "r" + std::to_string(n);
    return s;
}

// A card's first layout: nothing kept from an earlier frame.
double firstLayout(const Session& s) {
    ReplyCard::Input in;
    in.card = &s;
    in.width = 496;
    in.now = Date{1000};
    in.home = "/home/ayse";
    return ReplyCard::draw(in).height;
}

void BM_HookCut(benchmark::State& state) {
    const nlohmann::json input = {{"session_id", "s"}, {"last_assistant_message", stacked(state.range(0))}};
    std::size_t kept = 0;
    for (auto _ : state) {
        const HookEvent e = HookEvent::fromInput(Agent::claude, "Stop", input);
        kept = e.message.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_DoorCut(benchmark::State& state) {
    HookEvent line;
    line.message = stacked(state.range(0));
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = bounded(line).message.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_MeasureKeptMessage(benchmark::State& state) {
    ensureApp();
    const QString shown = TextStyle::qt(ShownText::plain(keptMessage(stacked(state.range(0)))));
    for (auto _ : state) benchmark::DoNotOptimize(TextStyle::width(shown, 12.5, TextStyle::regular));
    state.counters["kept"] = static_cast<double>(keptMessage(stacked(state.range(0))).size());
}

void BM_FinishedCardFirstLayout(benchmark::State& state) {
    ensureApp();
    const Session s = finished(keptMessage(stacked(state.range(0))), 0);
    for (auto _ : state) benchmark::DoNotOptimize(firstLayout(s));
}

void BM_CommandCardFirstLayout(benchmark::State& state) {
    ensureApp();
    const Session s = command(keptCommand(stacked(state.range(0))), 0);
    for (auto _ : state) benchmark::DoNotOptimize(firstLayout(s));
}

void BM_OpenPanelOf150MessagesAnd10Commands(benchmark::State& state) {
    ensureApp();
    const std::string message = keptMessage(stacked(31'000));
    const std::string input = keptCommand(stacked(8'000));
    std::vector<Session> cards;
    for (int i = 0; i < 150; ++i) cards.push_back(finished(message, i));
    for (int i = 0; i < 10; ++i) cards.push_back(command(input, i));
    for (auto _ : state)
        for (const Session& s : cards) benchmark::DoNotOptimize(firstLayout(s));
}

const std::vector<std::int64_t> marks = {30, 1'000, 8'000, 31'000};

BENCHMARK(BM_HookCut)->ArgsProduct({marks})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoorCut)->ArgsProduct({marks})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureKeptMessage)->ArgsProduct({marks})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinishedCardFirstLayout)->ArgsProduct({marks})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandCardFirstLayout)->Args({30})->Args({1'000})->Args({8'000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPanelOf150MessagesAnd10Commands)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
