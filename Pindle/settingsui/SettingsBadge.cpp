/*
 * Draws the settings badges from display-list layers and names the symbol of each pane. The view
 * builds its layers anew on each paint from its symbol, tint and current width, so it keeps no
 * drawing to invalidate.
 */
#include "settingsui/SettingsBadge.h"

#include <QPainter>

namespace pindle {

namespace SettingsBadge {

std::vector<Layer> layers(std::string_view symbol, QColor tint, double size) {
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, size, size), 0.26 * size, 0.26 * size);
    PaintOp back;
    back.path = square;
    back.brush = VerticalGradient{0, size, {{0, faded(tint, 0.85)}, {1, tint}}};
    // A glyph set at 0.52 of the side stands about that high; our shapes fill their box less
    // than a font's, so the box is a little larger.
    const double glyph = 0.6 * size;
    PaintOp mark;
    // Centred by leaving half the rest on each side: at size 100 the box is 60 wide and starts at
    // 20.
    mark.path = Symbols::path(symbol, QRectF((size - glyph) / 2, (size - glyph) / 2, glyph, glyph));
    mark.brush = QColor(Qt::white);
    return {Layer("badge", 1, {}, {back, mark})};
}

std::string_view symbolFor(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::general: return "gearshape.fill";
        case SettingsPane::notifications: return "bell.badge.fill";
        case SettingsPane::appearance: return "paintpalette.fill";
        case SettingsPane::pet: return "pawprint.fill";
        case SettingsPane::limits: return "gauge.with.dots.needle.50percent";
        case SettingsPane::agents: return "point.3.connected.trianglepath.dotted";
        case SettingsPane::about: return "info";
    }
    // Reached only by a value outside the enumerators; with no default above, the compiler can
    // warn about a pane left out.
    return "info";
}

}  // namespace SettingsBadge

// Keeps a view of the symbol's text, not a copy, so that text must outlive the widget; the
// literals from symbolFor do.
SettingsBadgeView::SettingsBadgeView(std::string_view symbol, QColor tint, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint) {
    setFixedSize(size, size);
}

void SettingsBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DisplayList list;
    list.layers = SettingsBadge::layers(symbol_, tint_, width());
    paintDisplayList(painter, list);
}

}  // namespace pindle
