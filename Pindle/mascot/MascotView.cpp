/*
 * Turns the director's state at one moment into the layers that the panel paints. mascotLook()
 * samples the director's clip, frame and animated values into a plain struct, and mascotLayers()
 * combines that with the placement, asks the cache for the picture and adds the sleep mark. Apart
 * from the moon kept in sleepingMoon(), nothing is remembered from one call to the next, so
 * movement comes from calling again with a later time.
 */
#include "mascot/MascotView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "mascot/MascotMotion.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle {

namespace {

constexpr std::array<const char*, 11> closedClips = {
    "blink", "typing", "sleep", "knock", "idle", "announce",
    "announceLoop", "announceEnd", "ask", "askLoop", "askEnd"};

constexpr double sleepMarkOpacity = 0.7;
constexpr double sleepMarkSize = 11;

// A "z" as three strokes inside `r`.
QPainterPath zGlyph(const QRectF& r) {
    QPainterPath z;
    z.moveTo(r.left(), r.top());
    z.lineTo(r.right(), r.top());
    z.lineTo(r.left(), r.bottom());
    z.lineTo(r.right(), r.bottom());
    return z;
}

}  // namespace

MascotLook mascotLook(const MascotDirector& director, double t) {
    MascotLook look;
    look.clip = director.clip();
    look.frame = director.frame();
    look.mirrored = director.mirrored();
    look.x = animatedValue(director.xAnimation(), director.x(), t);
    look.peek = animatedValue(director.peekAnimation(), director.peek(), t);
    // The animated value runs from 0 to 1 and is mapped onto 1 to bounceScale: halfway, 0.5 gives
    // a scale of 1.02.
    look.bounce = 1 + (bounceScale - 1) * animatedValue(director.bounceAnimation(),
                                                        director.bounce() ? 1 : 0, t);
    return look;
}

bool closedStripClip(const std::string& clip) {
    return std::find(closedClips.begin(), closedClips.end(), clip) != closedClips.end();
}

std::pair<std::string, int> shownFrame(const MascotLook& look, bool open) {
    if (open || closedStripClip(look.clip)) return {look.clip, look.frame};
    // The frame number belongs to the clip that is being replaced, so it goes back to 0 with it:
    // "pointDown" frame 7 shows as "idle" frame 0 in the closed strip, while "typing" frame 2
    // stays as it is.
    return {"idle", 0};
}

long long mascotPixels(double side, double scale) {
    const double pixels = side * scale * 2;
    // Converting a double that is not finite or does not fit a long long is undefined, hence the
    // test and the clamp. A side of 40 at scale 1.5 asks for 120 pixels.
    return std::isfinite(pixels) ? static_cast<long long>(std::clamp(pixels, -1e15, 1e15)) : 0;
}

std::string mascotLabel(const CharacterCache& characters, const std::string& clip) {
    const CharacterPack* pack = characters.pack();
    return (pack ? pack->name : std::string("Tovie")) + ": " + clip;
}

std::vector<PaintOp> sleepingMoon(const QRectF& box) {
    // Cutting the bite out of the disc is costly and the box rarely changes: the last moon is
    // kept (the panel draws one mascot box).
    static std::optional<std::pair<QRectF, std::vector<PaintOp>>> last;
    // The box is the whole key, so anything else that came to change the drawing would have to be
    // compared here too.
    if (last && last->first == box) return last->second;
    const double w = box.width();
    const QPointF o = box.topLeft();
    QPainterPath disc;
    // All measures are shares of the width, heights included, as the box is taken to be square. In
    // a box 100 wide the disc has its centre at (42, 58) and radius 33, and the bite at (60, 44)
    // with radius 29 takes away its upper right, leaving a crescent.
    disc.addEllipse(QPointF(o.x() + 0.42 * w, o.y() + 0.58 * w), 0.33 * w, 0.33 * w);
    QPainterPath bite;
    bite.addEllipse(QPointF(o.x() + 0.6 * w, o.y() + 0.44 * w), 0.29 * w, 0.29 * w);
    PaintOp moon;
    moon.kind = PaintOp::Kind::fill;
    moon.path = disc.subtracted(bite);
    moon.brush = SystemColours::orange();
    std::vector<PaintOp> ops = {moon};
    for (const QRectF& r : {QRectF(o.x() + 0.62 * w, o.y() + 0.1 * w, 0.2 * w, 0.17 * w),
                            QRectF(o.x() + 0.78 * w, o.y() + 0.34 * w, 0.13 * w, 0.11 * w)}) {
        PaintOp z;
        z.kind = PaintOp::Kind::stroke;
        z.path = zGlyph(r);
        z.brush = SystemColours::orange();
        z.lineWidth = 0.055 * w;
        z.roundCap = true;
        ops.push_back(z);
    }
    last.emplace(box, ops);
    return ops;
}

std::vector<Layer> mascotLayers(const MascotPlacement& placement, const MascotLook& look,
                                CharacterCache& characters, double t,
                                std::optional<double> sleepingSince) {
    const QRectF& box = placement.box;
    const QPointF centre = box.center();
    const auto [clip, frame] = shownFrame(look, placement.open);

    // The picture: fitted to the box, a little smaller so that a bounce fills it.
    Layer picture{"mascot", 1, {}, {}};
    const QImage image = characters.frames(clip, frame, mascotPixels(box.width(), placement.scale));
    // The bounce scales this back up: a box of 104 gives a picture of 100, which a full bounce of
    // 1.04 brings to 104.
    const double fitted = std::min(box.width(), box.height()) / bounceScale;
    const QRectF inside(centre.x() - fitted / 2, centre.y() - fitted / 2, fitted, fitted);
    if (!image.isNull()) {
        PaintOp op;
        op.kind = PaintOp::Kind::image;
        op.image = image;
        op.rect = inside;
        picture.ops.push_back(op);
    } else {
        // The moon takes the same smaller square as a picture, so it bounces and mirrors within
        // the box alike.
        picture.ops = sleepingMoon(inside);
    }

    // Mirrored and bounced about the box's centre, then moved: the walk only in the open
    // panel, the peek down out of the notch.
    const QPointF offset(placement.open ? std::min(placement.travel, look.x) : 0, look.peek);
    QTransform about;
    // QTransform applies the call made last to a point first: the centre moves to the origin, the
    // scale acts there, and the centre moves back. A negative horizontal scale does the mirroring.
    about.translate(centre.x(), centre.y());
    about.scale(look.mirrored ? -look.bounce : look.bounce, look.bounce);
    about.translate(-centre.x(), -centre.y());
    // The offset comes after the scaling, so a mirrored mascot still walks to the side that look.x
    // says and the bounce does not stretch the distance.
    picture.transform = about * QTransform::fromTranslate(offset.x(), offset.y());
    std::vector<Layer> layers = {picture};

    if (look.clip == "sleep") {
        const double since = sleepingSince.value_or(t);
        // Without a known start the phase stays 0, and a start later than t counts as 0 too, since
        // fmod would give a negative phase. At 4.5 seconds of sleep the phase is 1.5 / 3 = 0.5.
        const double phase = std::fmod(std::max(0.0, t - since), sleepMarkPeriod) / sleepMarkPeriod;
        const double eased = easeOutProgress(phase);
        // A "z" with its right edge on the box's, hanging from half its size above the box.
        const QString mark = QStringLiteral("z");
        const double width = TextStyle::width(mark, sleepMarkSize, TextStyle::regular);
        const double ascent = TextStyle::metrics(sleepMarkSize, TextStyle::regular).ascent;
        // Adding the ascent to the wanted top edge gives the height of the baseline.
        const PaintOp z = TextStyle::line(
            {TextStyle::run(mark, sleepMarkSize, TextStyle::regular, SystemColours::primary())},
            QPointF(box.right() - width, box.top() - sleepMarkSize / 2 + ascent));
        // Only the offset is shared with the picture, not the mirroring or the bounce, so the "z"
        // never appears reversed.
        layers.push_back({"mascot-z", sleepMarkOpacity * (1 - eased),
                          QTransform::fromTranslate(offset.x(), offset.y() - sleepMarkRise * eased),
                          {z}});
    }
    return layers;
}

}  // namespace pindle
