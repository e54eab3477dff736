/*
 * Lays the open content over the notch frame. `contentFrame` divides canvas measures by the
 * content's scale to get layout units, and `contentTransform` leads back to the canvas. `compose`
 * uses that transform to place the layers and its inverse to clip them, so the scale must not be
 * zero.
 */
#include "panel/PanelPicture.h"

namespace pindle::PanelPicture {

OpenContent::Frame contentFrame(const NotchFrame& frame, const PanelMotion& motion, bool settled) {
    OpenContent::Frame f;
    f.t = frame.time;
    f.stage = frame.stage;
    // Kept as a pointer: `motion` must outlive the returned frame.
    f.motion = &motion;
    f.width = (PetBox::openWidth * frame.k - 24) / frame.content.scale;
    f.settled = settled;
    // Nothing below the open panel's greatest height on its screen shows.
    f.visible = frame.openLimit / frame.content.scale;
    f.room = (frame.openLimit - frame.header - contentBottomPadding) / frame.content.scale;
    return f;
}

QTransform contentTransform(const NotchFrame& frame) {
    const NotchFrame::Content& c = frame.content;
    // Scales first, then moves, so the offsets are in canvas units.
    return QTransform::fromScale(c.scale, c.scale) *
           QTransform::fromTranslate(surfaceLeft(frame) + c.rect.x, c.rect.y - c.lift);
}

double contentHeight(const NotchFrame& frame, const OpenContent::Drawing& settled) {
    return settled.piece.height * frame.content.scale;
}

QRectF contentClip(const NotchFrame& frame) {
    const QRectF body(surfaceLeft(frame), 0, frame.shape.width, frame.shape.height);
    return contentTransform(frame).inverted().mapRect(body);
}

DisplayList compose(const NotchFrame& frame, OpenContent::Drawing content) {
    DisplayList list = notchDisplayList(frame);
    if (!frame.content.shown || frame.content.opacity <= 0) return list;
    const QTransform place = contentTransform(frame);
    // Nothing of the content is hit outside the panel's body, nor drawn outside the panel's clip.
    content.piece.clipTo(contentClip(frame), place.inverted().map(panelClipPath(frame)));
    for (Layer& layer : content.piece.layers) {
        // The layer's own transform applies first, then the placement; swapped, its offsets would
        // go unscaled.
        layer.transform = layer.transform * place;
        layer.opacity *= frame.content.opacity;
        list.layers.push_back(std::move(layer));
    }
    return list;
}

}  // namespace pindle::PanelPicture
