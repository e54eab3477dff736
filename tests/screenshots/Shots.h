// A registry of view states to render as PNG files, for people to look at (make screenshots).
// Each subsystem adds a source file here that registers its states at start-up:
//
//     static const bool registered = pindle::shots::add("panel-closed-idle", [] { ... });
//
// A renderer returns the finished picture; the file name is the state's name plus ".png".
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QImage>

namespace pindle::shots {

using Renderer = std::function<QImage()>;

struct Shot {
    std::string name;
    Renderer render;
};

// Registers a state; returns true so it can initialise a static.
bool add(std::string name, Renderer render);
const std::vector<Shot>& all();

}  // namespace pindle::shots
