// The panel's body: the closed strip with its counters, opening, the open panel and its three
// surface forms, the open content (session rows, notices, the empty state, a row swiped
// aside) and the outline beam, drawn over a made-up desktop so the glass has something to
// show through.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <optional>
#include <string>

#include "Shots.h"
#include "panel/AgentBadge.h"
#include "panel/AgentCounter.h"
#include "panel/GlassBackdrop.h"
#include "panel/NotchViewModel.h"
#include "panel/PanelPicture.h"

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
    std::optional<ContentReading> content;  // what the open content shows
    ContentState state;                     // hover, swipes
    std::optional<BeamRun> beam;            // a beam run, `elapsed` counting from its start
};

// The content as the view builds it for a frame.
OpenContent::Drawing content(const Scene& scene, const NotchFrame& frame, const PanelMotion& motion,
                             bool settled) {
    if (!scene.content) return {};
    ContentReading r = *scene.content;
    r.mode = frame.mode;
    return OpenContent::build(r, scene.state, PanelPicture::contentFrame(frame, motion, settled));
}

QImage render(Scene scene) {
    QuietHost host;
    NotchViewModel model(scene.placement, host);
    const auto measure = [&](const NotchFrame& f) {
        return PanelPicture::contentHeight(f, content(scene, f, model.state().motion, true));
    };
    if (scene.content) scene.state.follow(*scene.content, t0, false);
    model.evaluate(scene.reading, t0, measure);
    if (scene.open) {
        scene.reading.expanded = true;
        scene.reading.activeScreen = screen;
    } else {
        // Whatever changed (agents at work) changes now.
        model.evaluate(scene.reading, t0, measure);
    }
    // Evaluated frame by frame, as the view's frame driver does.
    const double end = t0 + scene.elapsed;
    for (double t = t0; t < end; t += 1.0 / 60) model.evaluate(scene.reading, t, measure);
    model.evaluate(scene.reading, end, measure);
    const double scale = scene.placement.scale;
    NotchFrame frame = model.frame(scene.reading, end, 720 * scale);
    if (scene.beam) {
        frame.beam = scene.beam;
        frame.beam->start = end - scene.beam->start;
    }
    QImage image = desktop(QSize(static_cast<int>(720 * scale), static_cast<int>(760 * scale)));
    Backdrop backdrop;
    if (surfaceForm(frame.look) == SurfaceForm::glass) {
        const double w = 520 * frame.k * scale;
        const QRect area(static_cast<int>((720 * scale - w) / 2), 0, static_cast<int>(w),
                         static_cast<int>(720 * scale));
        backdrop = blurredBackdrop(image.copy(area), area.topLeft());
    }
    QPainter painter(&image);
    paintDisplayList(painter, PanelPicture::compose(frame, content(scene, frame, model.state().motion, false)),
                     backdrop);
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
    s.reading.busy = {{Provider::claude, {2, 0}}, {Provider::codex, {1, 1}},
                      {Provider::antigravity, {0, 1}}, {Provider::grok, {1, 0}}};
    s.reading.providersWithLimits = {Provider::claude};
    return s;
}

Scene closedCounters() {
    Scene s = closedIdle();
    // Three agents busy: two working Claude sessions, a Codex one waiting, Grok at work and
    // waiting at once.
    s.reading.busyProviders = {Provider::claude, Provider::codex, Provider::grok};
    s.reading.busy = {{Provider::claude, {2, 0}}, {Provider::codex, {0, 1}}, {Provider::grok, {1, 1}}};
    s.elapsed = 0.5;  // the arcs part way round, the pulse part way up
    s.crop = QRect(200, 0, 360, 40);
    return s;
}

const Date now{800000000};

Session session(Agent agent, std::string id, std::string_view state, double minutesAgo,
                std::string title, std::string cwd) {
    Session s;
    s.agent = agent;
    s.sessionID = std::move(id);
    s.state = std::string(state);
    s.updated = Date{now.seconds - minutesAgo * 60};
    s.title = std::move(title);
    s.cwd = std::move(cwd);
    // Waiting and finished sessions whose cards were put away show as rows.
    s.dismissed = state != SessionState::working;
    return s;
}

ContentReading fourSessions() {
    ContentReading r;
    r.now = now;
    r.sessions.push_back(session(Agent::claude, "c1", SessionState::working, 2,
                                 "Kuş sayımı raporunu güncelle", "/home/dev/kus-gozlem"));
    r.sessions.push_back(session(Agent::codex, "x1", SessionState::waiting, 4,
                                 "Ödeme formundaki doğrulama", "/home/dev/dukkan"));
    Session grok = session(Agent::grok, "g1", SessionState::finished, 12,
                           "Harita katmanlarının önbelleği", "/home/dev/harita");
    grok.launcher = AgentLauncher{Agent::claude, "c1"};
    grok.launcherProject = "kus-gozlem";
    r.sessions.push_back(grok);
    r.sessions.push_back(session(Agent::antigravity, "a1", SessionState::finished, 37,
                                 "Çok uzun bir başlık: giriş ekranındaki yazım hatalarını ve eksik çevirileri düzelt",
                                 "/home/dev/mobil-uygulama"));
    for (const Session& s : r.sessions)
        if (s.state != SessionState::working) r.clearable.insert(s.id());
    return r;
}

Scene openWith(ContentReading reading) {
    Scene s;
    s.open = true;
    s.content = std::move(reading);
    s.crop = QRect(90, 0, 540, 330);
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

// The small badges four times their size on the panel's black: the counters (working,
// waiting, both) of three agents, then the badges with each corner mark and a launcher's mark.
QImage badgeSheet() {
    constexpr double zoom = 4;
    QImage image(static_cast<int>(zoom * 250), static_cast<int>(zoom * 80), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(8, 8, 10));
    DisplayList list;
    list.transform = QTransform::fromScale(zoom, zoom);
    const struct {
        Provider provider;
        int working, waiting;
    } counters[] = {{Provider::claude, 2, 0}, {Provider::codex, 0, 1}, {Provider::grok, 1, 1},
                    {Provider::antigravity, 3, 0}};
    double x = 10;
    for (const auto& c : counters) {
        list.layers.push_back(AgentCounter::layer(c.provider, c.working, c.waiting, 0.5, {x, 10}));
        x += 30;
    }
    const struct {
        Agent agent;
        std::string_view state;
        std::optional<Agent> launcher;
    } badges[] = {{Agent::claude, SessionState::working, std::nullopt},
                  {Agent::codex, SessionState::waiting, std::nullopt},
                  {Agent::grok, SessionState::finished, Agent::claude},
                  {Agent::antigravity, SessionState::idle, std::nullopt},
                  {Agent::codex, "", Agent::antigravity}};
    x = 14;
    for (const auto& b : badges) {
        list.layers.push_back(Layer("badge", 1, {}, AgentBadge::ops(b.agent, b.state, b.launcher, 0.3, {x, 44})));
        x += 40;
    }
    QPainter painter(&image);
    paintDisplayList(painter, list);
    return image;
}

const bool registered = [] {
    shots::add("panel-badges", badgeSheet);
    shots::add("panel-closed-idle", [] { return render(closedIdle()); });
    shots::add("panel-closed-working", [] { return render(closedWorking()); });
    shots::add("panel-closed-counters", [] { return render(closedCounters()); });
    shots::add("panel-content-sessions", [] { return render(openWith(fourSessions())); });
    shots::add("panel-content-hover", [] {
        Scene s = openWith(fourSessions());
        s.state.hovered = "grok:g1";
        return render(s);
    });
    shots::add("panel-content-swipe", [] {
        Scene s = openWith(fourSessions());
        s.state.drags["antigravity:a1"] = Transition::resting(-62);
        return render(s);
    });
    shots::add("panel-content-empty", [] {
        ContentReading r;
        r.now = now;
        Scene s = openWith(r);
        s.crop = QRect(90, 0, 540, 200);
        return render(s);
    });
    shots::add("panel-content-notice", [] {
        ContentReading r = fourSessions();
        r.notice = "Yanıt en fazla 32 KB olabilir.";
        r.setupNotice = "Henüz bağlı ajan yok. Bağlamak için tıkla.";
        return render(openWith(r));
    });
    shots::add("panel-content-many-rows", [] {
        ContentReading r = fourSessions();
        for (int i = 0; i < 3; ++i)
            r.sessions.push_back(session(Agent::codex, "x" + std::to_string(i + 2), SessionState::idle,
                                         60.0 + i, "Eski oturum " + std::to_string(i + 1), "/home/dev/arsiv"));
        return render(openWith(r));
    });
    shots::add("panel-beam-running", [] {
        Scene s = openWith(fourSessions());
        s.beam = BeamRun{Agent::claude, 0.55, false};
        return render(s);
    });
    shots::add("panel-beam-flare", [] {
        Scene s = openWith(fourSessions());
        s.beam = BeamRun{Agent::antigravity, 1.2, false};
        return render(s);
    });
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
