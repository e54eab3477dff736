#pragma once
#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include "settings/SettingsRoute.h"

// The settings window's symbols, drawn as our own shapes: each is one path to fill, fitted
// into a square box (its smaller side), centred.
namespace pindle::SettingsSymbols {

enum class Symbol {
    gear,     // General
    bell,     // Notifications: a bell with a dot at its shoulder
    palette,  // Appearance: a painter's palette with paint wells cut out
    paw,      // the mascot; also what a character without a picture shows
    gauge,    // Limits: a dial with its needle
    network,  // Agents: three joined nodes
    info,     // About: a lower-case i
    speaker,      // a loudspeaker
    speakerLoud,  // a loudspeaker with three waves
    eye,          // what the hooks see
    lock,         // where their data stays
    hand,         // a raised hand: what they never do
    undo,         // an arrow turning back: taking them away
    checkCircle,  // a disc with a tick cut out
    xCircle,      // a ring with a cross
    refresh,      // a disc with a turning arrow cut out
    warning,      // a triangle with an exclamation mark cut out
};

QPainterPath path(Symbol symbol, const QRectF& box);
Symbol forPane(SettingsPane pane);
// The symbol `side` points square in `colour`, for a label, at `scale` pixels per point.
QPixmap pixmap(Symbol symbol, const QColor& colour, double side, double scale);

}  // namespace pindle::SettingsSymbols
