#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "RivirOzid/Date.h"
#include "ui/DisplayList.h"

namespace pindle {

struct Session;

// The one line under a session's title: who started it or which project it belongs to (the
// head), then its state, background work, a late notice and optionally its age (the tail).
namespace SessionSubtitle {

inline constexpr double fontSize = 11;

struct Text {
    QString head;
    QString tail;
    bool operator==(const Text&) const = default;
};

// A name of the agent's making (a title, a folder) as shown: marked where it holds what cannot
// be seen as itself, and isolated from the words around it when `isolated`. Long names are
// worked out once: the rows show the same ones at every frame.
QString shownName(const std::string& bytes, bool isolated);

// `now` decides whether background work still counts; `minutes` is appended when given.
Text text(const Session& session, std::optional<int> minutes, Date now);
// The two styled runs (and the marks in them, in the marks' colour), cut to `room` units at the end.
std::vector<TextRun> runs(const Text& text, double room);

}  // namespace SessionSubtitle

}  // namespace pindle
