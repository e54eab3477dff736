// Renders every registered view state into a folder of PNG files:
//     pindle_screenshots OUTPUT_DIR [NAME_FILTER]
// Runs offscreen; exits 1 when a state renders empty or cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>

#include "Shots.h"

namespace pindle::shots {

namespace {
std::vector<Shot>& registry() {
    static std::vector<Shot> shots;
    return shots;
}
}  // namespace

bool add(std::string name, Renderer render) {
    registry().push_back({std::move(name), std::move(render)});
    return true;
}

const std::vector<Shot>& all() { return registry(); }

}  // namespace pindle::shots

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pindle_screenshots OUTPUT_DIR [NAME_FILTER]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    const std::string filter = argc > 2 ? argv[2] : "";
    std::filesystem::create_directories(out);
    int failures = 0;
    int written = 0;
    for (const auto& shot : pindle::shots::all()) {
        if (!filter.empty() && shot.name.find(filter) == std::string::npos) continue;
        const QImage image = shot.render();
        const auto file = out / (shot.name + ".png");
        if (image.isNull() || !image.save(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "screenshots: %s failed\n", shot.name.c_str());
            ++failures;
            continue;
        }
        ++written;
    }
    std::printf("screenshots: %d written to %s\n", written, out.c_str());
    return failures == 0 ? 0 : 1;
}
