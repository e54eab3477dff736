#pragma once
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "ui/DisplayList.h"

// The decision card's two kinds of button. The neon bar (deny and allow) is a full-width
// glowing bar that brightens under the pointer and shrinks a little while pressed; the pill
// (a question's "Gönder") is a compact capsule that darkens while pressed and fades when it
// cannot be used. Pure: how a button looks for its state, as layers in the card's units.
namespace pindle::CardButtons {

inline constexpr double neonHeight = 42;
inline constexpr double neonRadius = 12;
inline constexpr double neonTextSize = 14;
inline constexpr double litSeconds = 0.15;  // the ease-out between resting and lit
inline constexpr double pressedScale = 0.97;

// The bar's look at `lit`, 0 resting … 1 under the pointer or pressed (in between while it
// animates); the press alone shrinks it.
struct NeonLook {
    double topOpacity = 0.92;
    double bottomOpacity = 0.84;
    double glowOpacity = 0.55;
    double glowRadius = 10;
    double scale = 1;
    bool operator==(const NeonLook&) const = default;
};
NeonLook neonLook(double lit, bool pressed);

struct Label {
    QString text;
    std::string symbol;  // a name of the panel's symbols, or empty
};

// What assistive tools are told of a bar: by default its text, pressable. A bar that takes no
// press yet keeps the name of what it will do and says why it waits.
struct Spoken {
    QString name = {};  // empty: the label's text
    QString hint = {};
    bool enabled = true;
};

// The bar filling `rect` (its height is neonHeight), named `name`.
Layer neon(const std::string& name, const QRectF& rect, QColor colour, QColor textColour,
           const Label& label, double lit, bool pressed, const Spoken& spoken = {});

inline constexpr double pillTextSize = 13;
struct PillLook {
    double fillOpacity = 1;
    double opacity = 1;
    bool operator==(const PillLook&) const = default;
};
PillLook pillLook(bool pressed, bool enabled);
QSizeF pillSize(const QString& label);
// The capsule with its top-left corner at `rect`'s (its size is pillSize()).
Layer pill(const std::string& name, const QRectF& rect, QColor fill, QColor textColour,
           const QString& label, bool pressed, bool enabled);

}  // namespace pindle::CardButtons
