/*
 * Draws a panel scene off screen: the view model is stepped through the scene's time, its last
 * frame is composed with the content into a display list, and that list is painted over a made-up
 * desktop and cropped. sceneFrame stops at the frame, renderScene goes on to the picture. Both go
 * through settle, which writes to the scene it is given, so each hands it a copy.
 */
#include "PanelScene.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "panel/GlassBackdrop.h"
#include "panel/NotchViewModel.h"
#include "panel/PanelPicture.h"

namespace pindle::shots {

namespace {

// The model needs a host to report to; here its reports go nowhere.
class QuietHost final : public NotchViewModel::Host {
public:
    void updateMascot() override {}
    void setLimitsPanelOpen(bool) override {}
    void refreshLimits() override {}
    void surfaceChanged(Size) override {}
    void closedExtraChanged(double) override {}
    void limitCardChanged(Rect) override {}
};

}  // namespace

QImage madeUpDesktop(QSize size) {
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
    // Squares off the title bar's lower corners: the bar is 26 high, and this covers its last 8,
    // the radius of its rounding.
    p.fillRect(QRectF(window.x(), window.y() + 18, window.width(), 8), QColor(60, 64, 72));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(i % 3 == 0 ? QColor(40, 120, 220) : QColor(90, 94, 104));
        p.drawRoundedRect(QRectF(window.x() + 16, window.y() + 42 + i * 24, 120 + (i * 37) % 120, 9),
                          4, 4);
    }
    return image;
}

namespace {

// The content as the view builds it for a frame.
OpenContent::Drawing content(const Scene& scene, const NotchFrame& frame, const PanelMotion& motion,
                             bool settled) {
    if (!scene.content) return {};
    ContentReading r = *scene.content;
    r.mode = frame.mode;
    return OpenContent::build(r, scene.state, PanelPicture::contentFrame(frame, motion, settled), scene.cards);
}

// The model evaluated frame by frame from the scene's start to its end, as the view's frame
// driver does; the frame at the end.
NotchFrame settle(NotchViewModel& model, Scene& scene) {
    const auto measure = [&](const NotchFrame& f) {
        return PanelPicture::contentHeight(f, content(scene, f, model.state().motion, true));
    };
    if (scene.content) scene.state.follow(*scene.content, sceneStart, false);
    // The model first sees the reading as the scene gives it. `expanded` is set only afterwards,
    // so that opening reaches the model as a change.
    model.evaluate(scene.reading, sceneStart, measure);
    if (scene.open) {
        scene.reading.expanded = true;
        scene.reading.activeScreen = sceneScreen;
    } else {
        // Whatever changed (agents at work) changes now.
        model.evaluate(scene.reading, sceneStart, measure);
    }
    const double end = sceneStart + scene.elapsed;
    // The loop stops short of `end` and the evaluation after it lands there exactly: 0.5 s takes
    // about 30 steps and then the last one.
    for (double t = sceneStart; t < end; t += 1.0 / 60) model.evaluate(scene.reading, t, measure);
    model.evaluate(scene.reading, end, measure);
    NotchFrame frame = model.frame(scene.reading, end, 720 * scene.placement.scale);
    if (scene.beam) {
        frame.beam = scene.beam;
        // A scene gives its beam's start as seconds before the end, the frame as a moment: with 2
        // s elapsed, 0.5 becomes sceneStart + 1.5.
        frame.beam->start = end - scene.beam->start;
    }
    return frame;
}

}  // namespace

NotchFrame sceneFrame(Scene scene) {
    QuietHost host;
    NotchViewModel model(scene.placement, host);
    return settle(model, scene);
}

QImage renderScene(const Scene& scene,
                   const std::function<void(DisplayList&, const NotchFrame&)>& more) {
    QuietHost host;
    NotchViewModel model(scene.placement, host);
    Scene evaluated = scene;
    const NotchFrame frame = settle(model, evaluated);
    const double scale = scene.placement.scale;
    const QSize canvas(static_cast<int>(720 * scale), static_cast<int>(760 * scale));
    QImage image = madeUpDesktop(scene.screen.value_or(canvas));
    const QPoint origin((image.width() - canvas.width()) / 2, 0);
    Backdrop backdrop;
    if (surfaceForm(frame.look) == SurfaceForm::glass) {
        const double w = 520 * frame.k * scale;
        const QRect area(static_cast<int>((720 * scale - w) / 2), 0, static_cast<int>(w),
                         static_cast<int>(720 * scale));
        // The blur has to be taken before the panel is painted on the desktop. The cut is made in
        // image coordinates, hence the shift by `origin`; the corner handed on stays in canvas
        // coordinates, because the painter is shifted by `origin` as well. At k = 1 and scale 1
        // the area runs from x = 100 to 620.
        backdrop = blurredBackdrop(image.copy(area.translated(origin)), area.topLeft());
    }
    DisplayList list =
        PanelPicture::compose(frame, content(evaluated, frame, model.state().motion, false));
    if (more) more(list, frame);
    QPainter painter(&image);
    painter.translate(origin);
    paintDisplayList(painter, list, backdrop);
    painter.end();
    // The crop counts image pixels from the desktop's corner, not the canvas's; a null rectangle
    // keeps the whole picture.
    return image.copy(scene.crop);
}

}  // namespace pindle::shots
