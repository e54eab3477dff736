// The panel's body: the closed strip, opening, the open panel and its three surface forms,
// drawn over a made-up desktop so the glass has something to show through.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "Shots.h"
#include "panel/GlassBackdrop.h"
#include "panel/NotchViewModel.h"

namespace pindle {
namespace {

class QuietHost final : public NotchViewModel::Host {
public:
    void updateMascot() override {}
    void setLimitsPanelOpen(bool) override {}
    void refreshLimits() override {}
    void surfaceChanged(Size) override {}
    void closedExtraChanged(double) override {}
    void limitCardChanged(Rect) override {}
};

constexpr std::uint32_t screen = 1;
constexpr double t0 = 1000;

// A desktop of our own: a gradient wallpaper with soft lights and a light window under the
// panel's right half.
QImage desktop(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(18, 84, 110));
    sky.setColorAt(0.55, QColor(70, 52, 130));
    sky.setColorAt(1, QColor(150, 62, 96));
    p.fillRect(image.rect(), sky);
    const struct {
        QPointF at;
        double radius;
        QColor colour;
    } lights[] = {{{150, 120}, 150, QColor(255, 190, 90, 170)},
                  {{560, 260}, 190, QColor(90, 220, 200, 150)},
                  {{330, 420}, 120, QColor(255, 110, 160, 140)}};
    for (const auto& light : lights) {
        QRadialGradient glow(light.at, light.radius);
        glow.setColorAt(0, light.colour);
        glow.setColorAt(1, Qt::transparent);
        p.fillRect(image.rect(), glow);
    }
    const QRectF window(400, 40, 280, 260);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 238, 242));
    p.drawRoundedRect(window, 8, 8);
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(window.x(), window.y(), window.width(), 26), 8, 8);
    p.fillRect(QRectF(window.x(), window.y() + 18, window.width(), 8), QColor(60, 64, 72));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(i % 3 == 0 ? QColor(40, 120, 220) : QColor(90, 94, 104));
        p.drawRoundedRect(QRectF(window.x() + 16, window.y() + 42 + i * 24, 120 + (i * 37) % 120, 9),
                          4, 4);
    }
    return image;
}

struct Scene {
    NotchPlacement placement{screen, 220, 24, 1, 0};
    NotchReading reading;
    bool open = false;
    double elapsed = 3;  // seconds after the change, enough to settle
    QRect crop;
};

QImage render(Scene scene) {
    QuietHost host;
    NotchViewModel model(scene.placement, host);
    model.evaluate(scene.reading, t0);
    if (scene.open) {
        scene.reading.expanded = true;
        scene.reading.activeScreen = screen;
    } else {
        // Whatever changed (agents at work) changes now.
        model.evaluate(scene.reading, t0);
    }
    // Evaluated frame by frame, as the view's frame driver does.
    const double end = t0 + scene.elapsed;
    for (double t = t0; t < end; t += 1.0 / 60) model.evaluate(scene.reading, t);
    model.evaluate(scene.reading, end);
    const double scale = scene.placement.scale;
    const NotchFrame frame = model.frame(scene.reading, end, 720 * scale);
    QImage image = desktop(QSize(static_cast<int>(720 * scale), static_cast<int>(760 * scale)));
    Backdrop backdrop;
    if (surfaceForm(frame.look) == SurfaceForm::glass) {
        const double w = 520 * frame.k * scale;
        const QRect area(static_cast<int>((720 * scale - w) / 2), 0, static_cast<int>(w),
                         static_cast<int>(720 * scale));
        backdrop = blurredBackdrop(image.copy(area), area.topLeft());
    }
    QPainter painter(&image);
    paintDisplayList(painter, notchDisplayList(frame), backdrop);
    painter.end();
    return image.copy(scene.crop);
}

const QRect stripCrop(200, 0, 320, 56);
const QRect openCrop(60, 0, 600, 170);

Scene closedIdle() {
    Scene s;
    s.reading.stripProviders = {Provider::claude, Provider::codex};
    s.crop = stripCrop;
    return s;
}

Scene closedWorking() {
    Scene s = closedIdle();
    // Four agents at work and a limit beside their counters: the right wing widens.
    s.reading.busyProviders = {Provider::claude, Provider::codex, Provider::antigravity,
                               Provider::grok};
    s.reading.providersWithLimits = {Provider::claude};
    return s;
}

Scene openPanel(bool reduceTransparency, bool solid) {
    Scene s;
    s.open = true;
    s.reading.reduceTransparency = reduceTransparency;
    s.reading.solid = solid;
    s.crop = openCrop;
    return s;
}

const bool registered = [] {
    shots::add("panel-closed-idle", [] { return render(closedIdle()); });
    shots::add("panel-closed-working", [] { return render(closedWorking()); });
    shots::add("panel-open-empty", [] { return render(openPanel(false, false)); });
    shots::add("panel-opening", [] {
        Scene s = openPanel(false, false);
        s.elapsed = 0.1;  // a frame of the opening spring
        return render(s);
    });
    shots::add("panel-form-glass", [] { return render(openPanel(false, false)); });
    shots::add("panel-form-solid", [] { return render(openPanel(false, true)); });
    shots::add("panel-form-reduced", [] { return render(openPanel(true, false)); });
    shots::add("panel-open-scale-1.4", [] {
        Scene s = openPanel(false, false);
        s.placement = {screen, 220 / 1.4, 24, 1.4, 0};
        s.crop = QRect(84, 0, 840, 240);
        return render(s);
    });
    return true;
}();

}  // namespace
}  // namespace pindle
