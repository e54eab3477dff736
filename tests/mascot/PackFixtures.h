#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include <nlohmann/json.hpp>

namespace pindle::test {

struct ClipSpec {
    std::string name;
    int frames = 1;
    double fps = 8;
    std::optional<std::vector<int>> rests;
};

// The colour of frame `index` in the sheets writePack makes: each frame of a sheet differs.
QColor frameColour(int index);

// A valid pack folder: pack.json and one sheet "<clip>.png" per clip, exactly frameSize ×
// frames wide and frameSize high, each frame filled with frameColour(i).
void writePack(const std::filesystem::path& folder, const std::string& name, int frameSize,
               const std::vector<ClipSpec>& clips);
void writeSheet(const std::filesystem::path& file, int width, int height, int frameSize,
                int colourShift = 0);
// Rewrites a pack's pack.json through `edit`.
void editPackJSON(const std::filesystem::path& folder,
                  const std::function<void(nlohmann::json&)>& edit);

// Every clip the mascot plays, with the built-in pack's shape of the announcement loops.
std::vector<ClipSpec> fullClipSet();

}  // namespace pindle::test
