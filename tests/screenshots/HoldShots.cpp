// The open panel held still under the pointer: the pointer rests on "Reddet" of a permission
// card when Claude Code repeats the request and another session starts waiting. Before, while
// the pointer stays (nothing moves), and once it has left (the waiting card shows on top). Also a
// new session's row, and a finished turn's card, that come while the pointer rests beside
// "Hepsini temizle".
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "PanelScene.h"
#include "Shots.h"
#include "panel/ContentHold.h"
#include "panel/PanelPicture.h"
#include "panel/ReplyCard.h"
#include "store/SessionModel.h"

namespace pindle {
namespace {

using namespace shots;

const Date now{800000000};

Session record(std::string id, SessionState state, double secondsAgo, std::string title) {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = std::move(id);
    s.cwd = "/home/ayse/kod/kus-gozlem";
    s.title = std::move(title);
    s.state = state;
    s.updated = Date{now.seconds - secondsAgo};
    return s;
}

Session request() {
    Session s = record("p1", SessionState::waiting, 8, "Claude Code izin istiyor");
    s.kind = Session::Kind::decision;
    s.decisionEvent = "PermissionRequest";
    s.request = "r-p1";
    s.toolName = "Bash";
    s.toolInput = nlohmann::json{{"command", "touch made-by-fake.txt"}, {"description", "create file"}}.dump();
    s.deadline = Date{now.seconds + 52};
    return s;
}

Session finished() {
    Session s = record("f1", SessionState::finished, 240, "Harita katmanları");
    s.message = "Önbelleği temizledim; katmanlar artık yeniden çiziliyor.";
    return s;
}

// The store as the panel reads it: every card in `others`, newest first, and the rows' lists.
ContentReading whole(std::vector<Session> cards, std::vector<Session> working) {
    ContentReading r;
    r.now = now;
    r.sessions = working;
    r.sessions.insert(r.sessions.end(), cards.begin(), cards.end());
    std::stable_sort(cards.begin(), cards.end(), [](const Session& a, const Session& b) { return a.updated > b.updated; });
    r.others = std::move(cards);
    r.lists = OpenContent::rowLists(std::move(working), {});
    return r;
}

// Before: the request and an older finished turn as cards; the two sessions at work as rows.
ContentReading before() {
    return whole({request(), finished()}, {record("p1", SessionState::working, 10, "Kuş sayımı"),
                                           record("x1", SessionState::working, 30, "Ödeme formu")});
}

// The store 6 s later: the repeated request changed nothing of its session; the other session
// waits in its app, its card newest of all.
ContentReading notified() {
    return whole({request(), finished(), record("x1", SessionState::waiting, 0, "Ödeme formu")},
                 {record("p1", SessionState::working, 10, "Kuş sayımı")});
}

Scene scene(ContentReading reading) {
    Scene s;
    s.open = true;
    s.content = std::move(reading);
    s.crop = QRect(90, 0, 540, 330);
    s.cards = [](const Session& c, double width, double) {
        ReplyCard::Input in;
        in.card = &c;
        in.width = width;
        in.now = now;
        in.home = "/home/ayse";
        return ReplyCard::draw(in);
    };
    const double height = sceneFrame(s).surfaceSize.height * s.placement.scale;
    s.crop.setHeight(std::max(s.crop.height(), static_cast<int>(std::ceil(height)) + 16));
    return s;
}

// Where the pointer rests in the content as `aimed` shows it, in the content's units.
using Aim = std::function<std::optional<QPointF>(const ContentPiece&)>;

// On the button `at` of the first card.
Aim onButton(DecisionAction at) {
    return [at](const ContentPiece& content) -> std::optional<QPointF> {
        for (const ContentHit& hit : content.hits)
            if (const auto* d = std::get_if<Act::Decide>(&hit.action); d && d->action == at) return hit.rect.center();
        return std::nullopt;
    };
}

// The pointer drawn where it rests, as first shown.
QImage withPointer(const Scene& shown, const Scene& aimed, const Aim& aim) {
    const NotchFrame frame = sceneFrame(aimed);
    ContentReading r = *aimed.content;
    r.mode = frame.mode;
    OpenContent::Frame f;
    f.stage = frame.stage;
    const OpenContent::Drawing content = OpenContent::build(r, aimed.state, f, aimed.cards);
    std::optional<QPointF> tip;
    if (const std::optional<QPointF> at = aim(content.piece)) tip = PanelPicture::contentTransform(frame).map(*at);
    return renderScene(shown, [tip](DisplayList& list, const NotchFrame&) {
        if (!tip) return;
        QPainterPath arrow;
        arrow.moveTo(*tip);
        arrow.lineTo(*tip + QPointF(0, 17));
        arrow.lineTo(*tip + QPointF(4.5, 13));
        arrow.lineTo(*tip + QPointF(8, 20));
        arrow.lineTo(*tip + QPointF(10.5, 19));
        arrow.lineTo(*tip + QPointF(7, 12));
        arrow.lineTo(*tip + QPointF(12, 12));
        arrow.closeSubpath();
        PaintOp fill;
        fill.path = arrow;
        fill.brush = QColor(Qt::white);
        PaintOp edge;
        edge.kind = PaintOp::Kind::stroke;
        edge.path = arrow;
        edge.brush = QColor(Qt::black);
        edge.lineWidth = 1;
        list.layers.push_back(Layer("pointer", 1, QTransform(), {fill, edge}));
    });
}

QImage withPointer(const Scene& shown, const Scene& aimed, DecisionAction at = DecisionAction::deny) {
    return withPointer(shown, aimed, onButton(at));
}

// Another session's request, a moment after the first.
Session secondRequest() {
    Session s = request();
    s.sessionID = "p2";
    s.request = "r-p2";
    s.title = "Ödeme formu";
    s.toolInput = nlohmann::json{{"command", "npm test"}, {"description", "run the tests"}}.dump();
    s.updated = Date{now.seconds - 2};
    s.deadline = Date{now.seconds + 58};
    return s;
}

// The panel opened by itself on the request, compact: its card beside the mascot; with the card
// of the request that came while the pointer rested on it, below it.
Scene compact(bool another) {
    ContentReading r = whole({request()}, {});
    r.focused = request();
    r.others.clear();
    if (another) {
        r.others.push_back(secondRequest());
        r.arrived.insert(secondRequest().id());
    }
    Scene s = scene(std::move(r));
    s.reading.autoFocus = request().id();
    s.reading.hasFocusedCard = true;
    s.reading.cards = {request().id()};
    if (another) s.reading.cards.push_back(secondRequest().id());
    const double height = sceneFrame(s).surfaceSize.height * s.placement.scale;
    s.crop.setHeight(std::max(s.crop.height(), static_cast<int>(std::ceil(height)) + 16));
    return s;
}

const bool registered = [] {
    add("panel-hold-compact-before", [] { return withPointer(compact(false), compact(false), DecisionAction::allow); });
    add("panel-hold-compact-new-card", [] {
        // Another session asked while the pointer rested on "İzin ver": the card under it stays,
        // the new one shows below it.
        return withPointer(compact(true), compact(false), DecisionAction::allow);
    });
    add("panel-hold-before-notification", [] { return withPointer(scene(before()), scene(before())); });
    add("panel-hold-after-notification", [] {
        // What shows while the pointer stays: the places it came onto, the new card below the
        // one under the pointer.
        return withPointer(scene(ContentHold::merge(before(), notified(), {}, ContentHold::Resting{request().id(), {}, false})), scene(before()));
    });
    add("panel-hold-withdrawn", [] {
        // The request was answered in the terminal meanwhile: its card keeps its place and says
        // it no longer waits.
        ContentReading gone = whole({finished()}, {record("p1", SessionState::working, 0, "Kuş sayımı"),
                                                   record("x1", SessionState::working, 30, "Ödeme formu")});
        ContentReading shown = ContentHold::merge(before(), gone, {}, ContentHold::Resting{request().id(), {}, false});
        for (auto& [id, why] : shown.withdrawn) why = withdrawnAnswered;
        return withPointer(scene(std::move(shown)), scene(before()));
    });
    add("panel-hold-after-leaving", [] { return renderScene(scene(notified())); });
    add("panel-hold-row-below", [] {
        // One session at work, the pointer resting beside "Hepsini temizle"; a second session
        // started: its row shows under the button, nothing above it moves.
        const Session first = record("w1", SessionState::working, 60, "Kuş sayımı");
        const ContentReading one = whole({}, {first});
        const ContentReading two = whole({}, {record("w2", SessionState::working, 0, "Ödeme formu"), first});
        const Aim beside = [](const ContentPiece& content) -> std::optional<QPointF> {
            for (const ContentHit& hit : content.hits)
                if (hit.is<Act::ClearAll>()) return QPointF(hit.rect.left() - 80, hit.rect.center().y());
            return std::nullopt;
        };
        const ContentHold::Resting resting{{}, {first.id()}, true};
        return withPointer(scene(ContentHold::merge(one, two, {}, resting)), scene(one), beside);
    });
    add("panel-hold-card-below", [] {
        // One session at work, the pointer resting beside "Hepsini temizle"; another session's
        // turn finished: its card shows whole under the button, nothing above it moves.
        const Session first = record("w1", SessionState::working, 60, "Kuş sayımı");
        Session done = finished();
        done.replyOpen = true;
        const ContentReading one = whole({}, {first});
        const ContentReading two = whole({done}, {first});
        const Aim beside = [](const ContentPiece& content) -> std::optional<QPointF> {
            for (const ContentHit& hit : content.hits)
                if (hit.is<Act::ClearAll>()) return QPointF(hit.rect.left() - 80, hit.rect.center().y());
            return std::nullopt;
        };
        const ContentHold::Resting resting{{}, {first.id()}, true};
        return withPointer(scene(ContentHold::merge(one, two, {}, resting)), scene(one), beside);
    });
    add("panel-hold-card-into-empty", [] {
        // The pointer came to rest on the empty panel; a request came: its card shows alone.
        return renderScene(scene(ContentHold::merge(whole({}, {}), whole({request()}, {}), {}, {})));
    });
    return true;
}();

}  // namespace
}  // namespace pindle
