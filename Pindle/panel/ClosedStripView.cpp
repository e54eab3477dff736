/*
 * Paints one black or dark shape hanging from the top centre, and tells the owner of the view when
 * its size changes. The constructor works out both sizes once; the store's signals then lead to
 * storeChanged, which keeps the open state in wasOpen_, and paintEvent draws from that.
 */
#include "panel/ClosedStripView.h"

#include <QPainter>
#include <QPainterPath>

#include "RivirOzid/PetBox.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

const QColor stripColour(0, 0, 0);
const QColor surfaceColour(18, 18, 20);
constexpr double stripRadius = 8;
constexpr double surfaceRadius = 18;

// The radius is held to half the shorter side so that the corners cannot overlap: a rect 200 wide
// and 10 high with radius 8 gets 5.
QPainterPath hanging(const QRectF& rect, double radius) {
    // Square top edge flush with the screen's, rounded bottom corners.
    const double r = std::min({radius, rect.height() / 2, rect.width() / 2});
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - r, rect.bottom()));
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - r));
    path.closeSubpath();
    return path;
}

}  // namespace

ClosedStripView::ClosedStripView(PanelViewSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Set before the layout below, which takes the strip's scaled height.
    strip_ = QSizeF(setup_.compact * setup_.scale, setup_.compactHeight * setup_.scale);
    const PetBox::Layout layout =
        PetBox::layout(setup_.scale, strip_.height(), setup_.notchGap);
    openSize_ = QSizeF(layout.openSize.width, layout.openSize.height);
    if (setup_.store) {
        connect(setup_.store, &SessionStore::expandedValueChanged, this,
                &ClosedStripView::storeChanged);
        connect(setup_.store, &SessionStore::activeScreenChanged, this,
                &ClosedStripView::storeChanged);
    }
}

std::vector<ClosedStripView::Shape> ClosedStripView::displayList(double width, QSizeF strip,
                                                                 QSizeF open, bool isOpen) {
    const QSizeF size = isOpen ? open : strip;
    // Centred: a strip 200 wide in a width of 400 starts at 100.
    const QRectF rect((width - size.width()) / 2, 0, size.width(), size.height());
    return {isOpen ? Shape{rect, surfaceRadius, surfaceColour}
                   : Shape{rect, stripRadius, stripColour}};
}

// The store's open state is shared by the screens, so the active screen has to be this one too.
bool ClosedStripView::isOpenHere() const {
    return setup_.store && setup_.store->expanded() &&
           setup_.store->activeScreen() == setup_.screenID;
}

void ClosedStripView::storeChanged() {
    const bool open = isOpenHere();
    // Both signals end here, and one change may raise both; only a real flip repaints and reports
    // a size.
    if (open == wasOpen_) return;
    wasOpen_ = open;
    update();
    if (setup_.surfaceChanged) setup_.surfaceChanged(open ? openSize_ : strip_);
}

void ClosedStripView::paint(QPainter& painter, const std::vector<Shape>& shapes) {
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Shape& shape : shapes)
        painter.fillPath(hanging(shape.rect, shape.bottomRadius), shape.colour);
}

void ClosedStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Draws from wasOpen_ rather than asking the store, so the picture matches the size last
    // reported.
    paint(painter, displayList(width(), strip_, openSize_, wasOpen_));
}

// Made without a parent, so the caller has to take ownership.
QWidget* makeClosedStripView(const PanelViewSetup& setup) { return new ClosedStripView(setup); }

}  // namespace pindle
