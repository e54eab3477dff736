/*
 * Writes small character packs to disk for tests: a pack.json and one PNG sheet per clip.
 * writePack derives each sheet's size from the clip's frame count, so the JSON and the images
 * agree, and editPackJSON then changes the finished JSON, so it needs a folder that already has
 * one. The fill colours come from frameColour, which tests can also call to tell from a pixel
 * which frame is showing.
 */
#include "PackFixtures.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include "support/TempDir.h"

namespace pindle::test {

// Since 47 and 360 share no factor, hues repeat only after 360 frames: frame 1 has hue 47, frame 8
// has 376 - 360 = 16.
QColor frameColour(int index) { return QColor::fromHsv((index * 47) % 360, 200, 230); }

void writeSheet(const std::filesystem::path& file, int width, int height, int frameSize,
                int colourShift) {
    std::filesystem::create_directories(file.parent_path());
    QImage sheet(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    for (int i = 0; i * frameSize < width; ++i)
        painter.fillRect(i * frameSize, 0, frameSize, height, frameColour(i + colourShift));
    // Painting has to end before the image is saved.
    painter.end();
    if (!sheet.save(QString::fromStdString(file.string()))) throw std::runtime_error("sheet not saved");
}

void writePack(const std::filesystem::path& folder, const std::string& name, int frameSize,
               const std::vector<ClipSpec>& clips) {
    nlohmann::json pack = {{"name", name}, {"frameSize", frameSize}, {"clips", nlohmann::json::object()}};
    for (const ClipSpec& clip : clips) {
        nlohmann::json entry = {{"file", clip.name + ".png"}, {"frames", clip.frames}, {"fps", clip.fps}};
        // Without rests the key is left out, which differs from writing an empty list.
        if (clip.rests) entry["rests"] = *clip.rests;
        pack["clips"][clip.name] = entry;
        // Six frames of 64 give a sheet 384 wide and 64 high. The colour shift stays 0, so a
        // colour tells the frame but not the clip.
        writeSheet(folder / (clip.name + ".png"), frameSize * clip.frames, frameSize, frameSize);
    }
    writeFile(folder / "pack.json", pack.dump(2));
}

void editPackJSON(const std::filesystem::path& folder,
                  const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json pack = nlohmann::json::parse(readFile(folder / "pack.json"));
    edit(pack);
    // Reached only if parsing and the edit did not throw; until then the old file stays as it was.
    writeFile(folder / "pack.json", pack.dump(2));
}

std::vector<ClipSpec> fullClipSet() {
    return {
        {"idle", 1, 8, {}},        {"blink", 4, 8, {}},      {"walk", 6, 8, {}},
        {"typing", 4, 8, {}},      {"thinking", 4, 8, {}},   {"lookDown", 4, 8, {}},
        {"pointDown", 4, 8, {}},   {"pointAtYou", 4, 8, {}}, {"knock", 5, 10, {}},
        {"sleep", 4, 4, {}},       {"wave", 6, 10, {}},      {"thumbsUp", 4, 8, {}},
        {"celebrate", 4, 8, {}},   {"shrug", 4, 8, {}},      {"wipe", 4, 8, {}},
        {"announce", 4, 8, {}},    {"announceLoop", 6, 6, std::vector<int>{0}},
        {"announceEnd", 3, 10, {}}, {"ask", 4, 8, {}},       {"askLoop", 6, 6, std::vector<int>{0}},
        {"askEnd", 3, 10, {}},
    };
}

}  // namespace pindle::test
