#pragma once
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pindle {
class PaintedHost;
}

// Fitting a window of ours to the free part of the screen it opens on, title bar included: a
// small screen (1024 × 600) or a tall panel leaves less room than the window's natural size.
namespace pindle::WindowFit {

// The frame a window manager adds before the window has been shown and its real frame is
// known: a title bar, thin side borders.
inline constexpr int assumedTitleBar = 40;
inline constexpr QMargins assumedFrame{1, assumedTitleBar, 1, 1};

// The frame around `window`'s content: as the window manager drew it once shown, else assumed.
QMargins frameOf(const QWidget& window);

// The largest content that, with `frame` around it, lies in `available`.
QSize room(const QRect& available, const QMargins& frame);

// The factor that shrinks content of `natural` size, proportions kept, into `room`; 1 where it
// fits as it is.
double scaleInto(const QSizeF& natural, const QSize& room);

// `natural` shrunk by `scale`, rounded down so that it stays within the room it was scaled for.
QSize scaled(const QSizeF& natural, double scale);

// Where the frame's top-left corner goes (what QWidget::move takes) for a window of `content`
// framed by `frame`, centred in `available` and moved in so that its title bar and left edge
// are on it.
QPoint centred(const QRect& available, const QSize& content, const QMargins& frame);

// Sizes and places `window`, whose drawing is `natural` units, in `available`: its drawing
// shrunk, proportions kept, where the screen is too small for it.
void fitDrawing(PaintedHost& window, const QSizeF& natural, const QRect& available);

}  // namespace pindle::WindowFit
