#pragma once
#include <optional>
#include <vector>

#include <QRectF>
#include <QString>

#include "RivirOzid/Release.h"
#include "ui/ContentPiece.h"

// The strip the open panel shows among its notices while a newer release is on offer: a click
// on its text opens the download page, its cross skips that build. Drawn in the panel's
// content units.
namespace pindle::UpdateNotice {

inline constexpr double closeWidth = 24;
inline constexpr double closeHeight = 20;
inline constexpr double textSize = 10;

struct Hit {
    enum class Action { openDownload, skip };
    QRectF rect;
    Action action = Action::openDownload;
    QString help;           // tooltip
    QString accessibility;  // what a screen reader says
    bool operator==(const Hit&) const = default;
};

struct Drawing {
    ContentPiece piece;     // its layers; its height is the strip's
    std::vector<Hit> hits;  // front first
};

// "Pindle 1.4 çıktı. İndirmek için tıkla."
QString text(const Release& release);

// The strip for the update check's offer (UpdateCheck::offer()) at `width`; nothing, taking no
// room, while there is none.
std::optional<Drawing> build(const std::optional<Release>& offer, double width);

}  // namespace pindle::UpdateNotice
