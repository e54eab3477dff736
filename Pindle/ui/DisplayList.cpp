#include "ui/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <QConicalGradient>
#include <QFont>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>
#include <QTextLayout>

#include "ui/BoxBlur.h"
#include "ui/ShadowPainter.h"
#include "ui/TextStyle.h"

namespace pindle {

namespace {

// Blurred ops are drawn at this share of the device's resolution; the blur hides it.
constexpr double blurResolution = 0.5;

std::uint64_t paintedLayers = 0;
std::uint64_t shapedLines = 0;

QBrush qtBrush(const Brush& brush) {
    if (const auto* colour = std::get_if<QColor>(&brush)) return QBrush(*colour);
    if (const auto* g = std::get_if<VerticalGradient>(&brush)) {
        QLinearGradient gradient(0, g->y0, 0, g->y1);
        for (const auto& [at, colour] : g->stops) gradient.setColorAt(at, colour);
        return QBrush(gradient);
    }
    if (const auto* g = std::get_if<LinearGradient>(&brush)) {
        QLinearGradient gradient(g->start, g->end);
        for (const auto& [at, colour] : g->stops) gradient.setColorAt(at, colour);
        return QBrush(gradient);
    }
    if (const auto* r = std::get_if<RadialGradient>(&brush)) {
        QRadialGradient gradient(r->centre, r->r1, r->centre, r->r0);
        for (const auto& [at, colour] : r->stops) gradient.setColorAt(at, colour);
        return QBrush(gradient);
    }
    // Qt turns its conical gradients the other way round: mirror the angle and the stops.
    const auto& g = std::get<ConicGradient>(brush);
    QConicalGradient gradient(g.center, -g.angle);
    for (const auto& [at, colour] : g.stops) gradient.setColorAt(1 - at, colour);
    return QBrush(gradient);
}

QPainter::CompositionMode composition(Blend blend) {
    return blend == Blend::plus ? QPainter::CompositionMode_Plus
                                : QPainter::CompositionMode_SourceOver;
}

// A run's glyphs placed as drawText places them from the start of its baseline. Shaping is
// most of what a line costs, and the same lines come back frame after frame (a badge's number
// at every tick of its spinner), so the lines drawn lately keep theirs.
const QList<QGlyphRun>& shaped(const QString& text, const QFont& font) {
    static std::map<std::pair<QString, QString>, QList<QGlyphRun>> kept;
    auto key = std::make_pair(text, font.key());
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    if (kept.size() >= 512) kept.clear();
    ++shapedLines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);  // as drawText, whatever the text
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> runs;
    if (line.isValid()) {
        runs = line.glyphRuns();
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& at : positions) at.ry() -= line.ascent();
            run.setPositions(positions);
        }
    }
    return kept.emplace(std::move(key), std::move(runs)).first->second;
}

// The fonts of the runs drawn lately, by size, weight, resolution and face.
const QFont& deviceFont(double size, int weight, double dpi, bool mono) {
    static std::map<std::tuple<double, int, double, bool>, QFont> kept;
    const auto key = std::make_tuple(size, weight, dpi, mono);
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    if (kept.size() >= 64) kept.clear();
    return kept.emplace(key, TextStyle::deviceFont(size, weight, dpi, mono)).first->second;
}

void paintText(QPainter& painter, const PaintOp& op) {
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    const QTransform before = painter.worldTransform();
    for (const TextRun& run : op.runs) {
        if (run.text.isEmpty()) continue;
        const QFont& font = deviceFont(run.size, run.weight, dpi, run.mono);
        painter.setFont(font);
        painter.setPen(run.colour);
        // The painter moved to the start of the line, as drawText moves to it (its x cut to
        // 1/64), leaves each glyph on the pixel drawText would put it on.
        const QPointF at = op.origin + QPointF(run.x, 0);
        painter.translate(std::trunc(at.x() * 64) / 64, at.y());
        for (const QGlyphRun& glyphs : shaped(run.text, font)) painter.drawGlyphRun(QPointF(0, 0), glyphs);
        painter.setWorldTransform(before);
    }
}

QPen strokePen(const PaintOp& op) {
    QPen pen(qtBrush(op.brush), op.lineWidth, Qt::SolidLine, op.roundCap ? Qt::RoundCap : Qt::FlatCap,
             op.roundCap ? Qt::RoundJoin : Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Below this y a top-to-bottom gradient is clear for good; nothing when it never is.
std::optional<double> clearBelow(const VerticalGradient& g) {
    std::optional<double> from;
    for (auto it = g.stops.rbegin(); it != g.stops.rend() && it->second.alpha() == 0; ++it)
        from = it->first;
    if (!from) return std::nullopt;
    return g.y0 + *from * (g.y1 - g.y0);
}

void fill(QPainter& painter, const PaintOp& op) {
    const auto* gradient = std::get_if<VerticalGradient>(&op.brush);
    const auto clear = gradient && gradient->y1 > gradient->y0 ? clearBelow(*gradient) : std::nullopt;
    if (!clear) {
        painter.fillPath(op.path, qtBrush(op.brush));
        return;
    }
    // Filling only down to where the gradient turns clear spares most of a tall panel.
    const QRectF bounds = op.path.boundingRect();
    if (*clear <= bounds.top()) return;
    painter.save();
    painter.setClipRect(QRectF(bounds.left() - 1, bounds.top() - 1, bounds.width() + 2,
                               *clear - bounds.top() + 1),
                        Qt::IntersectClip);
    painter.fillPath(op.path, qtBrush(op.brush));
    painter.restore();
}

void paintGlass(QPainter& painter, const PaintOp& op, const Backdrop& backdrop) {
    if (backdrop.isNull()) return;
    painter.save();
    painter.setClipPath(op.path, Qt::IntersectClip);
    // The backdrop is laid out in the device's own coordinates, not the canvas's units.
    painter.resetTransform();
    painter.drawImage(backdrop.origin, backdrop.image);
    painter.restore();
}

void paintOp(QPainter& painter, const PaintOp& op, const Backdrop& backdrop,
             ShadowPainter& shadows) {
    switch (op.kind) {
        case PaintOp::Kind::fill:
            fill(painter, op);
            break;
        case PaintOp::Kind::stroke:
            painter.strokePath(op.path, strokePen(op));
            break;
        case PaintOp::Kind::shadow:
            shadows.paint(painter, op);
            break;
        case PaintOp::Kind::glass:
            paintGlass(painter, op, backdrop);
            break;
        case PaintOp::Kind::image:
            painter.drawImage(op.rect, op.image);
            break;
        case PaintOp::Kind::text:
            paintText(painter, op);
            break;
        case PaintOp::Kind::element:
            break;
    }
}

// A fill or stroke drawn sharp into a picture of its own, blurred there and laid over the
// device.
void paintBlurred(QPainter& painter, const PaintOp& op) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    const double unitsToPixels = std::sqrt(std::abs(toDevice.determinant()));
    const double sigma = ShadowPainter::sigma(op.blur);
    const double margin = 3 * sigma + (op.kind == PaintOp::Kind::stroke ? op.lineWidth / 2 : 0) + 1;
    const QRectF bounds = op.path.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QRect area = toDevice.mapRect(bounds).toAlignedRect();
    if (area.isEmpty() || unitsToPixels <= 0) return;
    const QSize size(std::max(1, static_cast<int>(std::ceil(area.width() * blurResolution))),
                     std::max(1, static_cast<int>(std::ceil(area.height() * blurResolution))));
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()) *
                       QTransform::fromScale(blurResolution, blurResolution));
        PaintOp sharp = op;
        sharp.blur = 0;
        sharp.blend = Blend::normal;
        if (op.kind == PaintOp::Kind::stroke)
            p.strokePath(sharp.path, strokePen(sharp));
        else
            p.fillPath(sharp.path, qtBrush(sharp.brush));
    }
    boxBlur(picture, sigma * unitsToPixels * blurResolution);
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(composition(op.blend));
    painter.drawImage(QRectF(area.left() / ratio, area.top() / ratio, area.width() / ratio,
                             area.height() / ratio),
                      picture);
    painter.restore();
}

void paintOps(QPainter& painter, const Layer& layer, const Backdrop& backdrop,
              ShadowPainter& shadows) {
    for (const PaintOp& op : layer.ops) {
        const bool drawable = op.kind == PaintOp::Kind::fill || op.kind == PaintOp::Kind::stroke;
        if (drawable && op.blur > 0) {
            paintBlurred(painter, op);
            continue;
        }
        if (op.blend == Blend::normal) {
            paintOp(painter, op, backdrop, shadows);
            continue;
        }
        const auto mode = painter.compositionMode();
        painter.setCompositionMode(composition(op.blend));
        paintOp(painter, op, backdrop, shadows);
        painter.setCompositionMode(mode);
    }
}

// How far an op reaches beyond its path's bounds, in the layer's units.
QRectF opBounds(const PaintOp& op) {
    if (op.kind == PaintOp::Kind::text) {
        QRectF r;
        for (const TextRun& run : op.runs) {
            const QRectF box = TextStyle::inkBox(run.text, run.size, run.weight, run.mono);
            r |= box.translated(op.origin + QPointF(run.x, 0));
        }
        return r;
    }
    if (op.kind == PaintOp::Kind::image) return op.rect;
    if (op.kind == PaintOp::Kind::element) return {};
    const double reach = (op.kind == PaintOp::Kind::stroke ? op.lineWidth * 5 : 0) + 3 * op.blur;
    return op.path.boundingRect().adjusted(-reach, -reach, reach, reach);
}

// Where a layer may draw, in its units, erring on the large side and quick to find: text is
// given two ems a character rather than laid out. For leaving out layers a partial repaint does
// not reach.
QRectF reach(const Layer& layer) {
    QRectF r;
    for (const PaintOp& op : layer.ops) {
        if (op.kind == PaintOp::Kind::element) continue;
        if (op.kind == PaintOp::Kind::text) {
            for (const TextRun& run : op.runs) {
                const QPointF at = op.origin + QPointF(run.x, 0);
                r |= QRectF(at.x() - run.size, at.y() - 2 * run.size, 2 * run.size * (run.text.size() + 1),
                            3 * run.size);
            }
            continue;
        }
        if (op.kind == PaintOp::Kind::image) {
            r |= op.rect;
            continue;
        }
        const double pad = op.lineWidth * 5 + 3 * op.blur + std::abs(op.offset.x()) + std::abs(op.offset.y());
        r |= op.path.boundingRect().adjusted(-pad, -pad, pad, pad);
    }
    if (layer.clip) r &= layer.clip->boundingRect();
    const double pad = 3 * layer.blur;
    return r.adjusted(-pad, -pad, pad, pad);
}

// A layer drawn apart at a resolution its blur allows, then laid on the painter's device.
void paintOffscreen(QPainter& painter, const Layer& layer, const QTransform& toDevice,
                    const QRectF& deviceClip, double opacity, const Backdrop& backdrop,
                    ShadowPainter& shadows) {
    const double unit = std::max(std::hypot(toDevice.m11(), toDevice.m12()), 0.01);
    const double sigma = ShadowPainter::sigma(layer.blur) * unit;
    // A wide blur hides detail, so it is drawn small: two pixels to a sigma is enough.
    const double resolution = sigma > 0 ? std::clamp(2 / sigma, 0.25, 1.0) : 1.0;
    QRectF units;
    for (const PaintOp& op : layer.ops) units |= opBounds(op);
    if (layer.clip) units &= layer.clip->boundingRect();
    QRectF area = toDevice.mapRect(units).adjusted(-3 * sigma - 1, -3 * sigma - 1, 3 * sigma + 1,
                                                   3 * sigma + 1);
    // Cut to a partial repaint with the blur's reach round it, so that the pixels inside it are
    // the ones a whole repaint gives (the picture keeps its pixel grid: only its edges move).
    const double reach = 3 * sigma + 5 / resolution + 1;
    if (painter.hasClipping()) area &= deviceClip.adjusted(-reach, -reach, reach, reach);
    if (area.isEmpty()) return;
    const QRect pixels = QRectF(area.topLeft() * resolution, area.size() * resolution).toAlignedRect();
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QTransform draw = toDevice * QTransform::fromScale(resolution, resolution) *
                            QTransform::fromTranslate(-pixels.left(), -pixels.top());
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setWorldTransform(draw);
        if (layer.clip) p.setClipPath(*layer.clip);
        paintOps(p, layer, backdrop, shadows);
        if (layer.mask) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.setClipping(false);
            p.fillRect(units.adjusted(-1, -1, 1, 1), qtBrush(*layer.mask));
        }
    }
    if (sigma > 0) boxBlur(image, sigma * resolution);
    painter.save();
    painter.resetTransform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.scale(1 / ratio, 1 / ratio);
    painter.setOpacity(opacity);
    painter.setCompositionMode(composition(layer.blend));
    painter.drawImage(QRectF(pixels.left() / resolution, pixels.top() / resolution,
                             pixels.width() / resolution, pixels.height() / resolution),
                      image);
    painter.restore();
}

}  // namespace

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * colour.alphaF()));
    return colour;
}

const Layer* DisplayList::layer(const std::string& name) const {
    for (const Layer& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

std::vector<const Layer*> DisplayList::named(const std::string& prefix) const {
    std::vector<const Layer*> found;
    for (const Layer& l : layers)
        if (l.name.starts_with(prefix)) found.push_back(&l);
    return found;
}

std::vector<PlacedElement> DisplayList::elements() const {
    std::vector<PlacedElement> found;
    for (const Layer& l : layers) {
        if (l.opacity <= 0) continue;
        const QTransform toDevice = l.transform * transform;
        for (const PaintOp& op : l.ops) {
            if (op.kind != PaintOp::Kind::element) continue;
            QRectF rect = op.rect;
            if (l.clip) rect &= l.clip->boundingRect();
            if (rect.isEmpty()) continue;
            found.push_back({op.accessible, toDevice.mapRect(rect)});
        }
    }
    return found;
}

PaintOp accessibleElement(const QRectF& rect, Accessible::Role role, QString name, QString hint, bool enabled,
                          std::optional<bool> checked) {
    PaintOp op;
    op.kind = PaintOp::Kind::element;
    op.rect = rect;
    op.accessible = {role, std::move(name), std::move(hint), enabled, checked};
    return op;
}

void paintDisplayList(QPainter& painter, const DisplayList& list, const Backdrop& backdrop,
                      ShadowPainter* shadows) {
    ShadowPainter local;
    ShadowPainter& shadowPainter = shadows ? *shadows : local;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform base = painter.worldTransform();
    const double baseOpacity = painter.opacity();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QTransform baseToDevice = base * QTransform::fromScale(ratio, ratio);
    // What may be drawn at all (a partial repaint), in device pixels.
    const QRectF deviceClip =
        painter.hasClipping() ? baseToDevice.mapRect(painter.clipBoundingRect()) : QRectF();
    for (const Layer& layer : list.layers) {
        if (layer.opacity <= 0 || layer.ops.empty()) continue;
        const QTransform transform = layer.transform * list.transform * base;
        // A partial repaint (a badge's tick) leaves out what lies wholly outside it.
        if (!deviceClip.isEmpty() &&
            !(transform * QTransform::fromScale(ratio, ratio)).mapRect(reach(layer)).adjusted(-2, -2, 2, 2).intersects(deviceClip))
            continue;
        ++paintedLayers;
        if (layer.offscreen()) {
            paintOffscreen(painter, layer, transform * QTransform::fromScale(ratio, ratio),
                           deviceClip, baseOpacity * layer.opacity, backdrop, shadowPainter);
            continue;
        }
        painter.save();
        painter.setWorldTransform(transform);
        painter.setOpacity(baseOpacity * layer.opacity);
        if (layer.clip) painter.setClipPath(*layer.clip, Qt::IntersectClip);
        paintOps(painter, layer, backdrop, shadowPainter);
        painter.restore();
    }
    painter.setWorldTransform(base);
    painter.setOpacity(baseOpacity);
}

std::uint64_t paintedLayerCount() { return paintedLayers; }

std::uint64_t shapedTextCount() { return shapedLines; }

}  // namespace pindle
