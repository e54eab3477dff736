/*
 * Puts a NotchPanel on each chosen screen and keeps the panels in step with the pointer. build()
 * empties the per-screen tables and refills them through addPanel(); it runs again when the
 * screens or the setting change. Pointer signals and the views' reports lead to pointerPass(),
 * which updates the panels' areas and opens the store's panel on hover. Once the pointer is
 * outside, a pass may schedule a delayed check that collapses it. The store has one expanded flag
 * and one active screen, so at most one panel counts as open.
 */
#include "panel/PanelSet.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "panel/NotchPanel.h"
#include "panel/PointerTracker.h"
#include "platform/DisplaySession.h"
#include "platform/GlobalPointer.h"
#include "platform/ScreenOutputs.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

Rect toRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QRegion toRegion(const std::vector<Rect>& rects) {
    QRegion region;
    // toAlignedRect() rounds outwards, so no fraction of a rectangle is lost: x 10.4 with width
    // 5.2 covers 10 to 16.
    for (const Rect& r : rects)
        region += QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
    return region;
}

template <typename Value>
std::optional<Value> entry(const std::map<std::uint32_t, Value>& table, std::uint32_t id) {
    auto found = table.find(id);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::optional<Size> toSize(const std::optional<QSizeF>& size) {
    if (!size) return std::nullopt;
    return Size{size->width(), size->height()};
}

// A draft in any session counts, not only in one that has the focus.
bool typing(const SessionStore& store) {
    const auto& sessions = store.sessions();
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const Session& s) { return s.focused || !s.draft.empty(); });
}

}  // namespace

PanelSet::PanelSet(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Only the watching starts here; there are no panels until build() runs.
    watchScreens();
}

PanelSet::~PanelSet() {
    for (auto& [id, panel] : panels_) delete panel;
    // A panel the event loop has already deleted leaves a null pointer here, and deleting null
    // does nothing.
    for (const QPointer<NotchPanel>& panel : retired_) delete panel.data();
}

std::vector<std::pair<QScreen*, ScreenInfo>> PanelSet::describeScreens() {
    const auto ids = ScreenOutputs::byName();
    const std::vector<Rect> workAreas = ScreenOutputs::workAreas();
    std::vector<std::pair<QScreen*, ScreenInfo>> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        ScreenInfo info;
        info.name = screen->name().toStdString();
        // A name without a known output leaves the id at 0.
        if (auto found = ids.find(info.name); found != ids.end()) info.id = found->second;
        info.frame = toRect(screen->geometry());
        info.available = PanelScreens::workArea(info.frame, toRect(screen->availableGeometry()),
                                                screen->devicePixelRatio(), workAreas);
        info.primary = screen == QGuiApplication::primaryScreen();
        result.emplace_back(screen, std::move(info));
    }
    return result;
}

void PanelSet::closePanels() {
    // Later: a rebuild may start inside a panel's own event handling.
    std::erase_if(retired_, [](const QPointer<NotchPanel>& panel) { return panel.isNull(); });
    // Hidden at once, because deleteLater() waits for the event loop and the old panel would
    // otherwise stay visible beside its replacement.
    for (auto& [id, panel] : panels_) {
        panel->hide();
        panel->deleteLater();
        retired_.emplace_back(panel);
    }
    panels_.clear();
    // These tables go together with the panels. addPanel() does not set the closed extra width or
    // the cards, so an entry left behind would be applied to the new panel with the same id.
    surfaces_.clear();
    compactSizes_.clear();
    closedExtra_.clear();
    limitCards_.clear();
    compactCards_.clear();
    frames_.clear();
}

void PanelSet::build() {
    closePanels();
    const QVariant mode = services_.settings.object("screens");
    // A missing setting or one that is not a string counts as "all", which chosen() treats as
    // every screen.
    screenMode_ = mode.typeId() == QMetaType::QString ? mode.toString().toStdString() : "all";

    builtFor_ = chosenScreens();
    for (const Placed& placed : builtFor_) addPanel(placed.screen, placed.info);

    // Needs the panels in place, as the fallback is the first panel's id. The pass further down
    // then gives the new panels their hit areas.
    services_.store.setActiveScreen(screenUnderPointer());
    services_.store.updateMascot();
    pointerPass();
    emit built();
}

std::vector<PanelSet::Placed> PanelSet::chosenScreens() const {
    const auto screens = describeScreens();
    std::vector<ScreenInfo> infos;
    for (const auto& [screen, info] : screens) infos.push_back(info);
    std::vector<Placed> chosen;
    for (const ScreenInfo& info : PanelScreens::chosen(screenMode_, infos)) {
        // Finds the Qt screen again by comparing the whole description. There is always a match,
        // since chosen() returns copies of the entries it was given.
        auto match = std::find_if(screens.begin(), screens.end(),
                                  [&](const auto& s) { return s.second == info; });
        chosen.push_back({match->first, info});
    }
    return chosen;
}

void PanelSet::addPanel(QScreen* screen, const ScreenInfo& info) {
    const PanelGeometry geometry = PanelScreens::geometry(info);
    const std::uint32_t id = info.id;
    const QRectF frame(geometry.frame.x, geometry.frame.y, geometry.frame.width,
                       geometry.frame.height);
    auto* panel = new NotchPanel(screen, frame.toAlignedRect());

    PanelViewSetup setup;
    setup.model = &services_.store;
    setup.commands = &services_.store.actions();
    setup.approval = services_.views.approval;
    setup.setup = services_.views.setup;
    setup.services = services_.views;
    setup.screenID = id;
    // The view lays out in units, so points are divided by the scale: a strip of 180 points at
    // scale 1.2 is 150 units. The notch gap alone stays in points.
    setup.compact = geometry.compact.width / geometry.scale;
    setup.compactHeight = geometry.compact.height / geometry.scale;
    setup.scale = geometry.scale;
    setup.notchGap = geometry.notchWidth;
    setup.room = geometry.room / geometry.scale;
    // The reports hold the set weakly: a view may outlive a rebuild by a turn of the loop.
    QPointer<PanelSet> weak(this);
    setup.surfaceChanged = [weak, id](QSizeF size) {
        if (weak) weak->surfaceChanged(id, size);
    };
    setup.closedExtraChanged = [weak, id](double width) {
        if (weak) weak->closedExtraChanged(id, width);
    };
    setup.limitCardChanged = [weak, id](QRectF card) {
        if (weak) weak->limitCardChanged(id, card);
    };
    setup.compactCardChanged = [weak, id](std::optional<double> top) {
        if (!weak) return;
        if (top)
            weak->compactCards_[id] = *top;
        else
            weak->compactCards_.erase(id);
    };
    panel->setContent(services_.makeView(setup));

    connect(panel, &NotchPanel::pointerMoved, this, &PanelSet::pointerPass);
    connect(panel, &NotchPanel::pointerEntered, this, &PanelSet::pointerPass);
    connect(panel, &NotchPanel::pointerLeft, this, &PanelSet::pointerPass);
    connect(panel, &NotchPanel::contextClicked, this, &PanelSet::contextClicked);

    const QSizeF compact(geometry.compact.width, geometry.compact.height);
    // The tables are filled before show(), because a pass set off by showing the panel looks them
    // up, and spotOf() throws when the frame is missing. Until the view reports its size, the
    // closed strip stands for the surface.
    panels_[id] = panel;
    frames_[id] = frame;
    compactSizes_[id] = compact;
    surfaces_[id] = compact;
    panel->show();
    // Above whatever was there first; offscreen there is nothing to be above.
    if (DisplaySession::current() != DisplaySession::Kind::other) panel->raise();
}

void PanelSet::raise() {
    // Offscreen there is no stack to be on top of.
    if (DisplaySession::current() == DisplaySession::Kind::other) return;
    for (auto& [id, panel] : panels_) panel->raise();
}

bool PanelSet::liesBelow(const QWidget& window) {
    if (!window.isWindow() || qobject_cast<const NotchPanel*>(&window)) return false;
    // windowType() leaves out the hint flags, so popups, tooltips and tool windows fail the
    // comparison below, while a plain window that bypasses the window manager is caught by its
    // hint.
    const Qt::WindowType type = window.windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !window.windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

NotchPanel* PanelSet::panel(std::uint32_t id) const { return entry(panels_, id).value_or(nullptr); }

std::optional<QSizeF> PanelSet::compactSize(std::uint32_t id) const {
    return entry(compactSizes_, id);
}

void PanelSet::preferences() {
    // An unchanged mode returns early, so that a change of some other setting does not cost the
    // panels their views.
    const QVariant mode = services_.settings.object("screens");
    if (mode.typeId() == QMetaType::QString && mode.toString().toStdString() == screenMode_)
        return;
    build();
}

void PanelSet::surfaceChanged(std::uint32_t id, QSizeF size) {
    // Stored before the pass, which reads it back through spotOf().
    surfaces_[id] = size;
    pointerPass();
}

void PanelSet::closedExtraChanged(std::uint32_t id, double width) {
    closedExtra_[id] = width;
    pointerPass();
}

void PanelSet::limitCardChanged(std::uint32_t id, QRectF card) {
    limitCards_[id] = card;
    pointerPass();
}

std::optional<PointerPass::Point> PanelSet::pointerPosition() const {
    // Where the server sees the pointer only over our windows, its last position is stale
    // once the pointer left them.
    if (!services_.pointer.seesEverywhere()) {
        const bool over = std::any_of(panels_.begin(), panels_.end(),
                                      [](const auto& p) { return p.second->pointerOver(); });
        // No position means outside every panel, so the pass treats this as the pointer having
        // left.
        if (!over) return std::nullopt;
    }
    const QPoint at = QCursor::pos();
    return PointerPass::Point{double(at.x()), double(at.y())};
}

std::uint32_t PanelSet::screenUnderPointer() const {
    const QPoint at = QCursor::pos();
    for (const auto& [screen, info] : describeScreens()) {
        if (!screen->geometry().contains(at)) continue;
        // A screen without an output id ends the search as well. The fallback is then the lowest
        // id with a panel, because the map is ordered by key.
        if (info.id != 0) return info.id;
        break;
    }
    return panels_.empty() ? 0 : panels_.begin()->first;
}

PointerPass::Spot PanelSet::spotOf(std::uint32_t id, const NotchPanel&) const {
    const SessionStore& store = services_.store;
    const bool openHere = store.expanded() && store.activeScreen() == id;
    std::optional<Rect> card;
    // The card and the other optional tables may have no entry for this id; only the frame must
    // exist, since at() throws without it.
    if (auto found = entry(limitCards_, id)) card = toRect(*found);
    return PointerPass::spot(toRect(frames_.at(id)), openHere, toSize(entry(surfaces_, id)),
                             toSize(entry(compactSizes_, id)), entry(closedExtra_, id), card);
}

std::vector<QRect> PanelSet::pointerAreas() const {
    std::vector<QRect> areas;
    for (const auto& [id, panel] : panels_) {
        const PointerPass::Spot spot = spotOf(id, *panel);
        // The hit rectangles are local to the panel, so the frame's origin is added: x 20 in a
        // panel at 800 becomes 820.
        for (const Rect& r : PointerPass::hitRects(spot))
            areas.push_back(QRectF(spot.frame.x + r.x, spot.frame.y + r.y, r.width, r.height).toAlignedRect());
    }
    return areas;
}

void PanelSet::pointerPass() {
    // A pass changes the store, whose views report back and ask for another pass; that one
    // runs once this one is done.
    if (inPass_) {
        passAgain_ = true;
        return;
    }
    inPass_ = true;
    // However many requests come in during a pass, they lead to one more. The flag is cleared
    // before runPass() so that a request made inside it is kept.
    do {
        passAgain_ = false;
        runPass();
    } while (passAgain_);
    inPass_ = false;
}

void PanelSet::runPass() {
    SessionStore& store = services_.store;
    const auto pointer = pointerPosition();
    // A panel that grew or opened under a resting pointer was not visited: only a pointer
    // that moved comes to the panel.
    const bool moved = pointer != lastPointer_;
    // Stored right away, so a repeated pass at the same position finds that nothing moved. Going
    // from no position to some position, or back, counts as a move.
    lastPointer_ = pointer;
    const Date now = services_.clock.now();
    bool anyInside = false;
    std::optional<QPointF> openPointer;

    for (const auto& [id, panel] : panels_) {
        const PointerPass::Spot spot = spotOf(id, *panel);
        // Read before the store changes below, so the pass that opens the panel does not yet treat
        // it as open; a later pass does.
        const bool openHere = store.expanded() && store.activeScreen() == id;
        // Both areas are set before the pointer is looked at, so they stay current for panels the
        // pointer is not over.
        panel->setHitArea(toRegion(PointerPass::hitRects(spot)));
        panel->setDrawnArea(toRegion(PointerPass::drawnRects(spot)));
        if (!pointer || !PointerPass::inside(spot, *pointer)) continue;

        anyInside = true;
        // Raising the token marks earlier collapse checks as outdated: one scheduled at token 7
        // finds 8 when it fires.
        store.setHoverToken(store.hoverToken() + 1);
        store.setLastInteraction(now);
        if (!store.expanded()) {
            services_.log.write("open", "hover", std::nullopt, "", "", std::nullopt,
                                      std::nullopt,
                                      PointerPass::hoverTrace(id, *pointer, spot));
            // Set before the expanded flag, so that the store already names this screen at the
            // moment it opens.
            store.setActiveScreen(id);
            store.setExpanded(true);
        }
        if (moved) store.setPointerVisited(true);
        if (openHere) {
            const PointerPass::Point local = PointerPass::local(spot.frame, *pointer);
            if (PointerPass::growsOnHover(entry(compactCards_, id), local)) store.noteOpen("hover");
            openPointer = QPointF(local.x, local.y);
        }
    }
    // Must run before setPointerInside() below overwrites the old value, as only the change from
    // inside to outside takes the snapshot that collapseCheck() compares with.
    if (store.pointerInside() && !anyInside) {
        cardsAtLeave_.clear();
        for (const Session* card : store.cardRecords()) cardsAtLeave_.insert(card->id());
    }
    store.setPointerInside(anyInside);
    if (moved)
        PointerTracker::shared().sendMove(pointer ? std::optional(QPointF(pointer->x, pointer->y)) : std::nullopt);
    // Sent on every pass, unlike the global position above, and empty unless the pointer is inside
    // a panel that was open when the pass reached it.
    PointerTracker::shared().send(openPointer);

    if (anyInside) return;
    if (!PointerPass::schedulesCheck({store.expanded(), now, holdOpen_, typing(store)})) return;
    scheduleCollapseCheck();
}

void PanelSet::scheduleCollapseCheck() {
    // The token is captured now, so the check can tell whether the pointer was inside again during
    // the delay. The weak pointer covers a set destroyed before the clock fires.
    const std::int64_t token = services_.store.hoverToken();
    QPointer<PanelSet> weak(this);
    services_.clock.after(PointerPass::collapseDelay, [weak, token] {
        if (weak) weak->collapseCheck(token);
    });
}

void PanelSet::collapseCheck(std::int64_t token) {
    SessionStore& store = services_.store;
    // All but the token is read when the check fires, since the pointer may have returned and
    // cards may have changed during the delay.
    PointerPass::Check check;
    check.tokenThen = token;
    check.tokenNow = store.hoverToken();
    check.pointerInside = store.pointerInside();
    check.cardsShown = !store.cards().empty();
    check.visited = store.pointerVisited();
    // Compared by id, not by count: with A and B at the leave and A and C now, C counts as arrived
    // although there are still two cards.
    for (const Session* card : store.cardRecords())
        if (!cardsAtLeave_.contains(card->id())) check.cardArrived = true;
    if (PointerPass::collapseDue(check)) store.collapse();
}

void PanelSet::showPanel() {
    SessionStore& store = services_.store;
    // Only a real opening is logged, while the calls below also run for a panel that is already
    // open.
    if (!store.expanded())
        services_.log.write("open", "menu", std::nullopt, "", "", std::nullopt,
                                  std::nullopt, "");
    store.noteOpen("menu");
    // Opening it is the user's doing: the store's closing of an idle panel counts from here, not
    // from whatever the user last did on it, maybe long before.
    store.setLastInteraction(services_.clock.now());
    // If the panel is open on another screen, this moves it to the one under the pointer.
    store.setActiveScreen(screenUnderPointer());
    store.setExpanded(true);
    store.updateMascot();
    pointerPass();
}

void PanelSet::watchScreens() {
    // A screen added later needs its own geometry connections; Qt drops those of a removed screen
    // along with its object.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PanelSet::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &PanelSet::screensChanged);
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    // Parented to the set, so the watch lives exactly as long as it is needed.
    connect(new ScreenOutputs::WorkAreaWatch(this), &ScreenOutputs::WorkAreaWatch::changed, this,
            &PanelSet::screensChanged);
}

void PanelSet::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &PanelSet::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &PanelSet::screensChanged);
}

void PanelSet::screensChanged() {
    // A change of screens comes as a burst of signals; one rebuild after it is enough.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // The queued call runs on a later turn of the event loop: of three signals in a burst the
    // first queues it and the other two return early. With `this` as context, Qt drops the call if
    // the set is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the comparison and the build, so a signal that arrives during them
            // queues a new check.
            rebuildQueued_ = false;
            // A workspace switch, or a signal that changed nothing the panels stand on, keeps
            // them: a new window would lose what the old one held (the lines read, the scroll
            // places) and make the strip flicker.
            if (chosenScreens() == builtFor_) return;
            build();
        },
        Qt::QueuedConnection);
}

}  // namespace pindle
