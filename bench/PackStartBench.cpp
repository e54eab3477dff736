// The app's start-up until its bridge accepts connections, with a packs folder of the built-in
// pack alone and with a pack whose 1,000 clips all name one 4096 × 4096 sheet by different
// paths (a pack.json of about 1.1 MB), which is not chosen. Each launch is timed from the
// start of the process to the first connection its socket accepts, on a private X server.
//
//   bench_pack_start [runs] [app]     (default 5 runs of the app as built)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include "support/AppProcess.h"
#include "support/PrivateXServer.h"
#include "support/TempDir.h"

namespace {

using namespace pindle::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool accepts(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The pack of the report: one sheet, a thousand clips naming it each by a path of its own.
void writeBigPack(const fs::path& folder) {
    fs::create_directories(folder);
    QImage sheet(4096, 4096, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    for (int i = 0; i < 64; ++i) painter.fillRect(i * 64, (i * 37) % 4032, 64, 64, QColor::fromHsv(i * 5, 200, 230));
    painter.end();
    sheet.save(QString::fromStdString((folder / "big.png").string()));
    nlohmann::json clips = nlohmann::json::object();
    clips["idle"] = {{"file", "big.png"}, {"frames", 1}, {"fps", 8}};
    for (int i = 0; i < 1000; ++i) {
        // "./big.png", ".//big.png", "././big.png", …: a thousand names of one file.
        std::string file = "." + std::string(1 + i / 40, '/');
        for (int step = 0; step < i % 40; ++step) file += "./";
        file += "big.png";
        // Padding the file to the size of the report.
        std::vector<int> contacts(250, i % 7);
        clips["clip" + std::to_string(i)] = {{"file", file}, {"frames", 1}, {"fps", 8}, {"contacts", contacts}};
    }
    const nlohmann::json pack = {{"name", "Büyük"}, {"frameSize", 4096}, {"clips", clips}};
    writeFile(folder / "pack.json", pack.dump());
}

void copyBuiltIn(const fs::path& to) {
    fs::copy(fs::path(PINDLE_BIN_DIR) / "resources/characters/tov", to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Seconds from the start of the process to its socket's first accepted connection; negative
// when it did not listen within a minute.
double launch(const std::string& display, const fs::path& packs, const fs::path& app) {
    TempDir home;
    makeFolders(home / "run");
    const fs::path socket = home / "run/bridge.sock";
    const std::string folder = fs::canonical(app.empty() ? fs::path(AppProcess::program) : app).parent_path().string();
    writeFile(home / ".config/Pindle/settings.json",
              nlohmann::json{{"placementSkipped", {{"text", folder}}}, {"onboardingDone", {{"integer", 1}}}}.dump());
    const auto started = std::chrono::steady_clock::now();
    AppProcess process({"HOME=" + home.path().string(), "TMPDIR=" + (home / "run").string(), "PATH=/usr/bin:/bin",
                        "PINDLE_SOCKET=" + socket.string(), "DISPLAY=" + display,
                        "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory"},
                       {"--characters", packs.string()}, {}, {}, app);
    double seconds = -1;
    while (std::chrono::steady_clock::now() - started < 60s) {
        if (accepts(socket)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    process.stop(SIGTERM);
    return seconds;
}

void report(const char* what, const std::string& display, const fs::path& packs, const fs::path& app, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(launch(display, packs, app));
    std::sort(times.begin(), times.end());
    if (times.front() < 0) {
        std::printf("%-34s the socket did not open within a minute\n", what);
        return;
    }
    std::printf("%-34s start to socket listening: median %.3f s, best %.3f s, worst %.3f s (%d runs)\n", what,
                times[times.size() / 2], times.front(), times.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path app = argc > 2 ? fs::path(argv[2]) : fs::path();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication gui(argc, argv);
    PrivateXServer x("1920x1080x24");
    if (x.display().empty()) {
        std::fprintf(stderr, "no private X server\n");
        return 1;
    }
    TempDir plain;
    copyBuiltIn(plain / "tov");
    TempDir heavy;
    copyBuiltIn(heavy / "tov");
    writeBigPack(heavy / "big");
    std::printf("pack.json of the 1,000-clip pack: %.2f MB\n",
                static_cast<double>(fs::file_size(heavy / "big/pack.json")) / (1 << 20));
    report("built-in pack only", x.display(), plain.path(), app, runs);
    report("with the 1,000-clip pack", x.display(), heavy.path(), app, runs);
    return 0;
}
