#include "panel/AgentCounter.h"

#include <cmath>
#include <map>
#include <tuple>

#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "store/AgentTraits.h"

namespace pindle {

namespace {

using PaintOps::fill;
using PaintOps::stroke;
QPainterPath ring(const QRectF& box) { return PaintOps::ellipse(box); }

// The arc of an ellipse from its rightmost point, `fraction` of the way round, counter-
// clockwise on screen.
QPainterPath arc(const QRectF& box, double fraction) {
    QPainterPath p;
    p.arcMoveTo(box, 0);
    p.arcTo(box, 0, 360 * fraction);
    return p;
}

QTransform turnAbout(QPointF centre, double degrees) {
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(degrees);
    t.translate(-centre.x(), -centre.y());
    return t;
}

}  // namespace

namespace AgentCounter {

QColor colour(Provider provider) {
    switch (provider) {
        case Provider::claude: return SystemColours::orange();
        case Provider::codex: return QColor::fromRgbF(1, 1, 1, 0.95f);
        case Provider::antigravity: return QColor::fromRgbF(0.36f, 0.6f, 1.0f);
        case Provider::grok: return QColor::fromRgbF(0.66f, 0.4f, 1.0f);
    }
    return Qt::white;
}

std::string signature(Provider provider, int working, int waiting) {
    return std::string(rawValue(provider)) + ":" + std::to_string(working) + ":" +
           std::to_string(waiting);
}

QString helpText(Provider provider, int working, int waiting) {
    return TextStyle::qt(displayName(agent(provider))) + ": " +
           QString::number(working) + " çalışıyor, " + QString::number(waiting) +
           " seni bekliyor";
}

double spin(double elapsed) {
    const double turns = std::fmod(std::max(elapsed, 0.0), spinPeriod) / spinPeriod;
    // Qt turns clockwise for positive angles on a screen whose y grows downwards.
    return -360 * turns;
}

double loopPeriod(int working, int waiting) {
    const bool turns = working >= 1;
    const bool pulses = waiting >= 1;
    // 1.2 s and 1.6 s meet again after 4.8 s.
    if (turns && pulses) return 4 * spinPeriod;
    if (turns) return spinPeriod;
    if (pulses) return 2 * pulseHalf;
    return 0;
}

double pulse(double elapsed) {
    const double phase = std::fmod(std::max(elapsed, 0.0), 2 * pulseHalf) / pulseHalf;
    const double rise = phase <= 1 ? phase : 2 - phase;
    return 1 + (pulseScale - 1) * rise;
}

namespace {

// What a counter draws for its counts apart from the turning arc: ring, number and element.
// Laying out the number is most of a counter's cost, and the strip draws the same counts at
// every frame of the arc, so the last few counts' ops are kept.
const std::vector<PaintOp>& stillOps(Provider provider, int working, int waiting) {
    static std::map<std::tuple<Provider, int, int>, std::vector<PaintOp>> kept;
    const auto key = std::make_tuple(provider, working, waiting);
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    if (kept.size() >= 16) kept.clear();
    std::vector<PaintOp> ops;
    const QColor c = colour(provider);
    const QRectF box(1, 1, 18, 18);
    ops.push_back(accessibleElement(QRectF(0, 0, side, side), Accessible::Role::text,
                                    helpText(provider, working, waiting)));
    if (waiting >= 1) ops.push_back(fill(ring(box), c));
    ops.push_back(stroke(ring(box), c, 1.5));
    // The number sits in a 14-high frame 3 below the top, as a text layer draws it.
    const QString count = QString::number(working + waiting);
    const double size = 11;
    const double w = TextStyle::width(count, size, TextStyle::semibold);
    const double ascent = TextStyle::metrics(size, TextStyle::semibold).ascent;
    ops.push_back(TextStyle::line(
        {TextStyle::run(count, size, TextStyle::semibold, waiting < 1 ? c : QColor(Qt::black))},
        {(side - w) / 2, 3 + ascent}));
    return kept.emplace(key, std::move(ops)).first->second;
}

}  // namespace

Layer layer(Provider provider, int working, int waiting, double elapsed, QPointF at) {
    Layer l;
    l.name = "counter-" + std::string(rawValue(provider));
    const QPointF centre(side / 2, side / 2);
    QTransform place = QTransform::fromTranslate(at.x(), at.y());
    if (waiting >= 1) {
        const double s = pulse(elapsed);
        place = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(s, s) *
                QTransform::fromTranslate(centre.x(), centre.y()) * place;
    }
    l.transform = place;
    if (working + waiting < 1) return l;
    l.ops = stillOps(provider, working, waiting);
    if (working >= 1) {
        static const PaintOp still = stroke(arc(QRectF(1, 1, 18, 18), 0.18), Qt::white, 2);
        PaintOp arcOp = still;
        arcOp.path = turnAbout(centre, spin(elapsed)).map(still.path);
        l.ops.push_back(std::move(arcOp));
    }
    return l;
}

}  // namespace AgentCounter

namespace AgentSpinner {

QColor colour(Provider provider) {
    return provider == Provider::codex ? QColor(Qt::white) : AgentCounter::colour(provider);
}

std::vector<PaintOp> ops(Provider provider, double elapsed, const QRectF& box) {
    QTransform fit = QTransform::fromScale(box.width() / side, box.height() / side) *
                     QTransform::fromTranslate(box.left(), box.top());
    const QRectF disc(1, 1, 8, 8);
    const QTransform turn = turnAbout({side / 2, side / 2}, AgentCounter::spin(elapsed)) * fit;
    return {fill(fit.map(ring(disc)), Qt::black),
            stroke(turn.map(arc(disc, 0.7)), colour(provider), 1.5 * box.width() / side)};
}

}  // namespace AgentSpinner

double BadgeClock::since(const std::string& key, const std::string& signature, double now) {
    auto found = started_.find(key);
    if (found == started_.end() || found->second.first != signature) {
        started_[key] = {signature, now};
        return now;
    }
    return found->second.second;
}

std::optional<double> BadgeClock::started(const std::string& key) const {
    const auto found = started_.find(key);
    if (found == started_.end()) return std::nullopt;
    return found->second.second;
}

}  // namespace pindle
