#pragma once
#include <optional>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "ui/DisplayList.h"

// The look of the first-run windows (onboarding and the placement offer): their palette, the
// headline and lead texts and the primary and quiet buttons, as display-list layers in points.
namespace pindle::OnboardingPalette {

QColor accent();      // the primary button's fill
QColor accentText();  // text on it
QColor good();
QColor warn();
QColor body();        // the lead's text
QColor dim();         // secondary texts

}  // namespace pindle::OnboardingPalette

namespace pindle::OnboardingLook {

// A piece of text laid out: its ops and how much room it takes.
struct Block {
    std::vector<PaintOp> ops;
    QSizeF size;
    bool cut = false;  // lines were left out: the last one shown ends in an ellipsis
};

// Bold lines of `size` points, split at "\n", each centred on `centreX`, drawn from `top`
// down, a little closer than their natural spacing.
Block headline(const QString& text, double size, double centreX, double top);
// The explanatory paragraph: 16 points, centred, in as few lines as 560 points allow; where
// those lines can break between phrases, each of about the same length.
Block lead(const QString& text, double centreX, double top);
// Any centred paragraph, wrapped at `maxWidth`, with `extraSpacing` between its lines; at
// most `maxLines` of them (0: all), the last one cut with an ellipsis when more would follow.
Block paragraph(const QString& text, double size, int weight, QColor colour, double extraSpacing,
                double maxWidth, double centreX, double top, int maxLines = 0);
// The same paragraph aligned on its left edge at `topLeft`.
Block leftParagraph(const QString& text, double size, int weight, QColor colour,
                    double extraSpacing, double maxWidth, QPointF topLeft);
// Appends a block's ops to a layer; the block's height.
double put(Layer& layer, const Block& block);

struct ButtonState {
    bool enabled = true;
    bool hover = false;
    bool pressed = false;
    bool focused = false;  // reached with the keyboard: a ring around it
    // How far the hover and the press have eased in (0…1); unset: all or nothing as above.
    std::optional<double> hoverLevel = std::nullopt;
    std::optional<double> pressLevel = std::nullopt;

    double hovered() const { return hoverLevel.value_or(hover ? 1 : 0); }
    double held() const { return pressLevel.value_or(pressed ? 1 : 0); }
};

// How large a button with this label is.
QSizeF primarySize(const QString& label);
QSizeF quietSize(const QString& label);
// The buttons drawn in `rect` (as large as their size above).
Layer primaryButton(const std::string& name, const QString& label, const QRectF& rect,
                    const ButtonState& state);
Layer quietButton(const std::string& name, const QString& label, const QRectF& rect,
                  const ButtonState& state);
// The small rounded button of the step screens: 13 points semibold on a translucent capsule,
// with an optional mark before its label.
QSizeF pillSize(const QString& label, bool withMark);
Layer pillButton(const std::string& name, const QString& label, const QRectF& rect,
                 const ButtonState& state, std::vector<PaintOp> mark = {});
QRectF pillMarkBox(const QString& label, const QRectF& rect);
// The keyboard's ring: 2 points of white at 0.9, 4 points outside `rect`, corners `radius` + 3.
PaintOp focusRing(const QRectF& rect, double radius);
// A card's background: dark, lighter and more clearly edged when lit.
std::vector<PaintOp> card(const QRectF& rect, bool lit);

}  // namespace pindle::OnboardingLook
