// The panel's body: the closed strip with its counters, opening, the open panel and its three
// surface forms, the open content (session rows, notices, the empty state, a row swiped
// aside, a card below forty working rows) and the outline beam, drawn over a made-up desktop
// so the glass has something to show through.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "PanelScene.h"
#include "Shots.h"
#include "panel/AgentBadge.h"
#include "panel/AgentCounter.h"
#include "panel/ReplyCard.h"

namespace pindle {
namespace {

using namespace shots;

QImage render(const Scene& scene) { return renderScene(scene); }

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

Session session(Agent agent, std::string id, SessionState state, double minutesAgo,
                std::string title, std::string cwd) {
    Session s;
    s.agent = agent;
    s.sessionID = std::move(id);
    s.state = state;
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

// The crop grown, when the content is taller than it, to the panel's whole height and a margin
// below, so its bottom edge and "Hepsini temizle" show.
Scene wholePanel(Scene s) {
    const double height = sceneFrame(s).surfaceSize.height * s.placement.scale;
    s.crop.setHeight(std::max(s.crop.height(), static_cast<int>(std::ceil(height)) + 16));
    return s;
}

// A permission request below `working` working sessions.
Scene cardAmongWorking(int working) {
    ContentReading r;
    r.now = now;
    const Agent agents[] = {Agent::claude, Agent::codex, Agent::grok, Agent::antigravity};
    const char* titles[] = {"Kuş sayımı raporunu güncelle", "Ödeme formundaki doğrulama",
                            "Harita katmanlarının önbelleği", "Giriş ekranının çevirileri",
                            "Yavaş sorguları hızlandır"};
    const char* projects[] = {"kus-gozlem", "dukkan", "harita", "mobil-uygulama", "rapor"};
    for (int i = 0; i < working; ++i)
        r.sessions.push_back(session(agents[i % 4], "w" + std::to_string(i), SessionState::working, 0.5 * i,
                                     titles[i % 5], std::string("/home/dev/") + projects[i % 5]));
    Session card = session(Agent::claude, "istek", SessionState::waiting, 0, "Kuş sayımı", "/home/dev/kus-gozlem");
    card.dismissed = false;
    card.kind = Session::Kind::decision;
    card.decisionEvent = "PermissionRequest";
    card.request = "r-istek";
    card.toolName = "Bash";
    card.toolInput = R"({"command":"npm run build && npm test","description":"Projeyi derler ve testleri koşar"})";
    card.deadline = Date{now.seconds + 42};
    r.sessions.push_back(card);
    r.others = {card};
    Scene s = openWith(r);
    s.cards = [](const Session& c, double width, double) {
        ReplyCard::Input in;
        in.card = &c;
        in.width = width;
        in.now = now;
        in.home = "/home/dev";
        return ReplyCard::draw(in);
    };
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
        std::optional<SessionState> state;
        std::optional<Agent> launcher;
    } badges[] = {{Agent::claude, SessionState::working, std::nullopt},
                  {Agent::codex, SessionState::waiting, std::nullopt},
                  {Agent::grok, SessionState::finished, Agent::claude},
                  {Agent::antigravity, SessionState::idle, std::nullopt},
                  {Agent::codex, std::nullopt, Agent::antigravity}};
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
    // A tenth of a second after the pointer came onto the row: "Yanıtla" fading in, growing
    // from its trailing edge.
    shots::add("panel-content-hover-reply-coming", [] {
        Scene s = openWith(fourSessions());
        s.state.hovered = "grok:g1";
        s.state.replyButtons["grok:g1"] = Transition::resting(0).springTo(1, sceneStart + s.elapsed - 0.1);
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
        return render(wholePanel(openWith(r)));
    });
    shots::add("panel-content-many-rows", [] {
        ContentReading r = fourSessions();
        for (int i = 0; i < 3; ++i)
            r.sessions.push_back(session(Agent::codex, "x" + std::to_string(i + 2), SessionState::idle,
                                         60.0 + i, "Eski oturum " + std::to_string(i + 1), "/home/dev/arsiv"));
        return render(openWith(r));
    });
    // A permission request while forty sessions work: the working rows give up room and
    // scroll (faded at the bottom, the capsule at the top), and the card shows below them.
    shots::add("panel-content-card-among-40-working", [] { return render(wholePanel(cardAmongWorking(40))); });
    // The same on a 1024 × 600 screen with twenty at work: the panel ends above the screen's
    // edge, and the card's buttons show whole.
    shots::add("panel-short-screen-card", [] {
        Scene s = cardAmongWorking(20);
        s.screen = QSize(1024, 600);
        s.placement.room = 600;
        s.crop = QRect(QPoint(0, 0), *s.screen);
        return render(s);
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
        s.placement = {sceneScreen, 220 / 1.4, 24, 1.4, 0};
        s.crop = QRect(84, 0, 840, 240);
        return render(s);
    });
    return true;
}();

}  // namespace
}  // namespace pindle
