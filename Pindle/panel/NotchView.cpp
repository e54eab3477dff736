#include "panel/NotchView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include "RivirOzid/DecisionOutput.h"
#include "onboarding/CodexApproval.h"
#include "panel/ContentHold.h"
#include "decisions/ReplyInput.h"
#include "RivirOzid/LimitSelection.h"
#include "panel/LimitCard.h"
#include "panel/LimitRules.h"
#include "panel/LimitViews.h"
#include "limits/ProviderTable.h"
#include "limits/UsageMonitor.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "mascot/MascotMotion.h"
#include "onboarding/SetupCheck.h"
#include "panel/AgentCounter.h"
#include "panel/ClosedStripProviders.h"
#include "panel/ReplyButton.h"
#include "panel/SessionRow.h"
#include "panel/GlassBackdrop.h"
#include "panel/PanelClock.h"
#include "panel/PanelPicture.h"
#include "panel/PanelStyle.h"
#include "panel/PointerTracker.h"
#include "ui/TextStyle.h"
#include "platform/DesktopEffects.h"
#include "platform/FrameLoop.h"
#include "platform/KeyboardFocus.h"
#include "settings/Settings.h"
#include "sound/Caffeine.h"
#include "settings/UpdateCheck.h"
#include "store/PanelCommands.h"
#include "store/SessionModel.h"

namespace pindle {

namespace {

// A screen wider than this many points shows two providers in the strip by default.
constexpr double fallbackScreenWidth = 1728;
// The sleeping mascot's "z" rises slowly: this many frames a second are plenty.
constexpr int sleepMarkInterval = 1000 / 15;
// A press and release this close together is a tap (on the mascot, a row or a button).
constexpr double tapSlop = 4;
// On the running clock, the content drawn for a time serves every question asked within this
// many seconds of it (a pointer event asks several).
constexpr double sameFrame = 0.002;

double screenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : fallbackScreenWidth;
}

// Badges that turn or pulse on their own are redrawn this often, and only where they are.
constexpr int badgeFrameMs = 33;
// A notch of a mouse wheel scrolls one row, or about three lines of code.
constexpr double wheelStep = 46;
// A page of a scrolling area keeps this much of what was in view.
constexpr double pageOverlap = 20;
constexpr double angleUnitsPerNotch = 120;
// The default animation a swipe's row settles with.
constexpr double settleResponse = Transition::defaultResponse;
constexpr double settleDamping = Transition::defaultDamping;

// A counter's area with room for its pulse.
QRectF counterArea(const NotchFrame::StripSlot& slot) {
    return QRectF(slot.rect.x, slot.rect.y, slot.rect.width, slot.rect.height).adjusted(-2, -2, 2, 2);
}

// One handler per kind of click, for std::visit.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

NotchView::NotchView(SessionModel& sessions, PanelCommands& commands, PanelClock& clock,
                     DesktopEffects& effects, NotchViewSetup setup, QWidget* parent)
    : QWidget(parent),
      sessions_(sessions),
      commands_(commands),
      clock_(clock),
      effects_(effects),
      setup_(std::move(setup)),
      model_(setup_.placement, *this),
      driver_(new FrameDriver(*this)),
      buttons_(*this, buttonHooks()),
      keyboard_(KeyboardFocus::make()),
      wheelEnd_(new QTimer(this)),
      badgeTimer_(new QTimer(this)),
      recheck_(new QTimer(this)),
      learnCards_(new QTimer(this)),
      limitHover_(providerFromRaw(setup_.services.settings->text(SettingKey::debugLimitCard).toStdString())) {
    cards_ = ReplyCard::drawer(sessions_, commands_, *this, cardState_);
    driver_->setFrameHook([this] { frameTick(); });
    wheelEnd_->setSingleShot(true);
    connect(wheelEnd_, &QTimer::timeout, this, [this] { endWheelGesture(); });
    badgeTimer_->setSingleShot(true);
    recheck_->setSingleShot(true);
    recheck_->setInterval(0);
    connect(recheck_, &QTimer::timeout, this, [this] { recheckPictures(); });
    learnCards_->setSingleShot(true);
    learnCards_->setInterval(0);
    connect(learnCards_, &QTimer::timeout, this, [this] {
        contentMoved();
        retime();
    });
    connect(badgeTimer_, &QTimer::timeout, this, [this] { badgeFrame(); });
    measure_ = [this](const NotchFrame& frame) { return measureContent(frame); };
    setNotchScale(this, setup_.placement.scale);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Inside a batch of hook events the view reads the model once, at the batch's end.
    const auto resync = [this] {
        if (sessions_.applyingBatch())
            syncAfterBatch_ = true;
        else
            sync();
    };
    connect(&sessions_, &SessionModel::batchApplied, this, [this] {
        if (std::exchange(syncAfterBatch_, false)) sync();
    });
    connect(&sessions_, &SessionModel::sessionsChanged, this, resync);
    connect(&sessions_, &SessionModel::expandedValueChanged, this, resync);
    connect(&sessions_, &SessionModel::activeScreenChanged, this, resync);
    connect(&sessions_, &SessionModel::autoFocusChanged, this, resync);
    connect(&sessions_, &SessionModel::autoGrownChanged, this, resync);
    connect(&sessions_, &SessionModel::gulpTickChanged, this, resync);
    connect(&sessions_, &SessionModel::noticeChanged, this, resync);
    connect(&sessions_, &SessionModel::faultChanged, this, resync);
    connect(&sessions_, &SessionModel::saveFaultChanged, this, resync);
    connect(&sessions_, &SessionModel::sparkleChanged, this, resync);
    connect(&sessions_, &SessionModel::peekChanged, this, resync);
    connect(&sessions_, &SessionModel::replyFocusChanged, this, resync);
    connect(setup_.services.keepAwake, &KeepAwakeNews::changed, this, resync);
    // Rows show their age in minutes by the model's clock, limits the age of their readings.
    connect(&sessions_, &SessionModel::nowChanged, this, [this] {
        reading_.now = sessions_.now();
        if (model_.state().motion.contentVisible(now()) || !reading_.limits.empty()) {
            ++drawn_;
            redraw();
        }
    });
    connect(&sessions_, &SessionModel::cardLeaving, this,
            [this](const QString& id, double delay, double length) {
                content_.announceLeave(id.toStdString(), delay, length);
            });
    connect(setup_.services.approval, &CodexApproval::waitingChanged, this, resync);
    SetupCheck& check = *setup_.services.setup;
    for (auto signal : {&SetupCheck::detectedChanged, &SetupCheck::hooksValueChanged,
                        &SetupCheck::linkChanged, &SetupCheck::heardChanged})
        connect(&check, signal, this, resync);
    connect(&check, &SetupCheck::codexWaitingChanged, this, resync);
    connect(setup_.services.settings, &Settings::changed, this, resync);
    connect(setup_.services.usage, &UsageMonitor::limitsChanged, this, resync);
    connect(setup_.services.usage, &UsageMonitor::tokensChanged, this, resync);
    // The limit tiles hover by the pointer the pointer pass publishes, in the panel's points:
    // it also reaches them where the window system reports no motion over the panel.
    connect(&PointerTracker::shared(), &PointerTracker::pointChanged, this,
            [this](const std::optional<QPointF>& point) {
                if (point) {
                    lastPointer_ = *point;
                    clickGuard_.pointerAt(*point, [this] { return guardedButtons(now()); });
                }
                limitPointer(point);
                holdContent(point.has_value());
            });
    // Only a move takes the pointer onto a button: the pointer pass tells of every move, also
    // off the panel, so that one that leaves and comes back to the same place has moved.
    connect(&PointerTracker::shared(), &PointerTracker::moved, this, [this](const std::optional<QPointF>& global) {
        if (!global) return clickGuard_.pointerMoved();
        clickGuard_.pointerAt(mapFromGlobal(*global), [this] { return guardedButtons(now()); });
    });

    if (setup_.updates) connect(setup_.updates, &UpdateCheck::changed, this, resync);
    // Another frozen time is another frame, not a change of the model.
    connect(&clock_, &PanelClock::frozenChanged, this, [this] {
        reduceMotion_ = effects_.reduceMotion();
        compositing_ = effects_.compositing();
        reading_ = read(std::move(reading_));
        retime();
        announce();
    });
    // The director lights the cards' reply rows even where no mascot is drawn.
    if (setup_.mascot) connect(setup_.mascot, &MascotDirector::changed, this, &NotchView::mascotChanged);
    if (setup_.characters) {
        // A frame decoded in the background replaces what was drawn while it was missing,
        // also in the pictures the server keeps.
        connect(setup_.characters, &CharacterCache::framesReady, this, [this] {
            dropMascotPicture();
            update(mascotRect(now()).toAlignedRect().adjusted(-4, -4, 4, 4));
        });
    }
    if (setup_.mascot && setup_.characters) {
        sleepMark_ = new QTimer(this);
        sleepMark_->setInterval(sleepMarkInterval);
        // Only the mascot's box and the room the "z" rises into are drawn again.
        connect(sleepMark_, &QTimer::timeout, this, [this] {
            const QRectF box = mascotRect(now());
            const double rise = (sleepMarkRise + 12) * setup_.placement.scale;
            update(box.adjusted(-4, -rise, 4, 4).toAlignedRect());
        });
    }
    PanelAccessibility::install();
    sync();
    mascotChanged();
}

NotchView::~NotchView() {
    // The reply boxes die after this view's own part: losing the keyboard as they go, they
    // must not call back into it.
    for (const auto& [id, box] : editors_) box->disconnect(this);
}

void NotchView::followRingShares(double t) {
    for (const auto& [provider, limits] : reading_.limits) {
        const auto window = LimitRules::primaryWindow(limits);
        const double target = window ? LimitRules::displayed(window->used, reading_.showRemaining) : 0;
        const auto [it, added] = ringShares_.try_emplace(provider, Transition::resting(target));
        // A reading that is not a number is drawn as it is, without easing.
        if (!added && it->second.target() != target && std::isfinite(target))
            it->second = it->second.easeTo(target, t, LimitRing::arcSeconds, Transition::Curve::easeOut);
    }
}

NotchReading NotchView::readingAt(double t) {
    // The limits do not read the cards: a frame does not copy them.
    auto cards = std::move(reading_.cards);
    NotchReading r = reading_;
    reading_.cards = std::move(cards);
    for (const auto& [provider, share] : ringShares_)
        if (t < share.endTime()) r.ringShares[provider] = share.value(t);
    r.cardGrowth = cardGrowth_.value(t);
    return r;
}

QRectF NotchView::limitCardRect(double t) const {
    const NotchFrame frame = frameAt(t);
    QRectF card;
    limitLayers(frame, reading_, card);
    if (card.isEmpty()) return {};
    return frame.canvasTransform.mapRect(card.translated(surfaceLeft(frame), 0));
}

void NotchView::limitPointer(std::optional<QPointF> point) {
    const double t = now();
    const NotchFrame frame = frameAt(t);
    const QRectF row = tileRow(frame);
    LimitTiles::Geometry g;
    if (!row.isEmpty() && frame.showingOpen) {
        g.row = frame.canvasTransform.mapRect(row.translated(surfaceLeft(frame), 0));
        g.fit = frame.limits.fit;
        g.providers = reading_.tileProviders;
        const QRectF card = limitCardRect(t);
        // The card's height in the row's units, as the hover region measures it.
        g.cardHeight = card.isEmpty() ? 0 : card.height() / (g.row.width() / g.fit.width());
    }
    const std::optional<Provider> before = limitHover_.shown();
    const int showings = limitHover_.showings();
    if (const auto delay = limitHover_.pointerMoved(point, t, g))
        QTimer::singleShot(static_cast<int>(delay->after * 1000), this, [this, d = *delay] {
            const int shown = limitHover_.showings();
            const std::optional<Provider> was = limitHover_.shown();
            limitHover_.fire(d);
            limitCardFollowed(was, shown);
        });
    limitCardFollowed(before, showings);
}

bool NotchView::tapLimitTile(QPointF position) {
    const NotchFrame frame = frameAt(now());
    const QRectF row = tileRow(frame);
    if (row.isEmpty() || !frame.showingOpen) return false;
    const QRectF drawn = frame.canvasTransform.mapRect(row.translated(surfaceLeft(frame), 0));
    if (!drawn.contains(position)) return false;
    const LimitHeader::Fit& fit = frame.limits.fit;
    const auto provider = LimitTiles::providerAt((position.x() - drawn.left()) / drawn.width() * fit.width(),
                                                 reading_.tileProviders, fit.tileWidth, fit.spacing);
    if (!provider) return false;
    const std::optional<Provider> before = limitHover_.shown();
    const int showings = limitHover_.showings();
    if (limitHover_.tap(*provider))
        commands_.openUsagePage(*provider);
    else
        limitCardFollowed(before, showings);
    return true;
}

void NotchView::limitCardFollowed(std::optional<Provider> before, int showings) {
    // A card that opens asks for fresh token counts.
    if (limitHover_.showings() != showings) setup_.services.usage->refreshTokens();
    if (limitHover_.shown() == before) return;
    const bool grows = limitHover_.shown() && !before && limitHover_.grewIn();
    cardGrowth_ = grows ? Transition::resting(0).springTo(1, now(), LimitCard::growResponse, LimitCard::growDamping)
                        : Transition::resting(1);
    sync();
}

void NotchView::reportLimitCard() {
    if (!limitHover_.shown() && reportedCard_.isEmpty()) return;
    const QRectF card = limitHover_.shown() ? limitCardRect(now()) : QRectF();
    if (card == reportedCard_) return;
    reportedCard_ = card;
    const Rect r{card.x(), card.y(), card.width(), card.height()};
    model_.setLimitCard(r);
    if (setup_.limitCardChanged) setup_.limitCardChanged(r);
    redraw();
}

void NotchView::reportCompactCard() {
    const NotchFrame frame = frameAt(now());
    std::optional<double> top;
    if (frame.mode == PetBox::PanelMode::compact && frame.anchoredCard)
        top = (contentTransform(frame) * frame.canvasTransform).map(QPointF(0, 0)).y();
    if (top == reportedCompactCard_) return;
    reportedCompactCard_ = top;
    if (setup_.compactCardChanged) setup_.compactCardChanged(top);
}

double NotchView::now() const { return clock_.now().seconds; }

NotchFrame NotchView::frameAt(double t) const {
    return model_.frame(reading_, t, width() > 0 ? width() : canvasWidth * setup_.placement.scale);
}

NotchReading NotchView::read(NotchReading previous) const {
    const Settings& settings = *setup_.services.settings;
    NotchReading r;
    r.expanded = sessions_.expanded();
    r.activeScreen = sessions_.activeScreen();
    r.autoFocus = sessions_.autoFocus();
    r.autoGrown = sessions_.autoGrown();
    // A compact panel the pointer rests on stays on the card it showed when the pointer came: a
    // newer card the store aims it at shows after that one (the content's `arrived`), until the
    // pointer leaves or the user answers the card under it.
    if (hold_ && holdAnchor_ && r.autoFocus && *r.autoFocus != *holdAnchor_ && !r.autoGrown &&
        !released_.contains(*holdAnchor_) && isOpenHere(setup_.placement, r))
        r.autoFocus = holdAnchor_;
    // The card ids are made again only when the cards changed, which the model counts.
    const PanelState& panel = sessions_.panelState();
    r.hasFocusedCard = r.autoFocus && panel.isCard(*r.autoFocus);
    // A card the panel is anchored on keeps its place while the pointer rests on it, also once
    // it went: the panel does not turn into the full list under the pointer.
    if (r.autoFocus && !r.hasFocusedCard && hold_ && isOpenHere(setup_.placement, r))
        r.heldAnchor = r.hasFocusedCard = std::any_of(hold_->others.begin(), hold_->others.end(),
                                                      [&](const Session& s) { return s.id() == *r.autoFocus; });
    r.cardsRevision = panel.cardsRevision();
    if (previous.cardsRevision == r.cardsRevision && !previous.heldAnchor) {
        r.cards = std::move(previous.cards);
    } else {
        for (const Session* card : panel.cardRecords()) r.cards.push_back(card->id());
    }
    if (r.heldAnchor) r.cards.push_back(*r.autoFocus);
    // One look-up, not a pass over every record: the beam takes the colour of this agent.
    if (r.autoFocus)
        if (const std::optional<std::size_t> at = panel.index(*r.autoFocus))
            r.autoFocusAgent = panel.sessions()[*at].agent;
    // The same list at the same time: its busy counts were read already.
    r.sessionsRevision = sessions_.sessionsRevision();
    const bool unchanged = previous.sessionsRevision == r.sessionsRevision && previous.now == sessions_.now();
    r.gulpTick = sessions_.gulpTick();
    r.stripProviders = stripProviders(sessions_, settings, screenWidth());
    if (unchanged) {
        r.busy = std::move(previous.busy);
        r.busyProviders = std::move(previous.busyProviders);
    } else {
        r.busy = busyCounts(sessions_);
        for (const auto& [provider, counts] : r.busy) r.busyProviders.push_back(provider);
    }
    const UsageMonitor& usage = *setup_.services.usage;
    r.limits = usage.limits();
    r.tokens = usage.tokens();
    r.showLimits = settings.flag(SettingKey::showLimits);
    r.providersWithLimits = providersWithLimits(r.limits, r.stripProviders, r.showLimits);
    const std::string shown = settings.text(SettingKey::limitProviders).toStdString();
    r.tileProviders = LimitSelection::shown(settings.contains("limitProviders")
                                                ? std::optional<std::string_view>(shown)
                                                : std::nullopt,
                                            ProviderTable::installed());
    if (r.tileProviders.size() > static_cast<std::size_t>(LimitHeader::maxProviders))
        r.tileProviders.resize(LimitHeader::maxProviders);
    r.limitCard = limitHover_.shown();
    r.now = sessions_.now();
    r.showRemaining = settings.flag(SettingKey::limitShowRemaining);
    r.showTokens = settings.flag(SettingKey::limitShowTokens);
    r.widen = settings.flag(SettingKey::widenWhileWorking);
    r.glassTint = settings.real(SettingKey::glassTint);
    r.debugHover = settings.flag(SettingKey::debugHover);
    r.reduceMotion = reduceMotion_;
    r.reduceTransparency = !compositing_;
    r.solid = solid_;
    return r;
}

ContentReading NotchView::readContent() const {
    ContentReading r;
    r.sessions = sessions_.sessions();
    r.others = sessions_.cards();
    for (const Session& session : r.sessions)
        if (sessions_.canClear(session)) r.clearable.insert(session.id());
    r.fault = sessions_.fault();
    r.saveFault = sessions_.saveFault();
    r.notice = sessions_.notice();
    r.approvalWaiting = setup_.services.approval->waiting();
    r.setupNotice = setup_.services.setup->notice();
    if (setup_.updates) r.update = setup_.updates->offer();
    r.demo = sessions_.isDemo();
    r.sparkle = sessions_.sparkle();
    r.now = sessions_.now();
    r.peek = sessions_.peek();
    r.glassTint = reading_.glassTint;
    return r;
}

void NotchView::sync() {
    reduceMotion_ = effects_.reduceMotion();
    compositing_ = effects_.compositing();
    reading_ = read(std::move(reading_));
    // A closed panel holds nothing: it opens on the store as it is.
    if (!isOpenHere(setup_.placement, reading_)) {
        hold_.reset();
        released_.clear();
        holdAnchor_.reset();
        content_.cardsFloor = 0;
        content_.belowFrom = 0;
        content_.heldHeight = std::numeric_limits<double>::infinity();
    }
    // The content reads the model again when it next needs to.
    contentStale_ = true;
    ++reads_;
    contentMoved();
    retime();
    announce();
}

void NotchView::retime() {
    const double t = now();
    followRingShares(t);
    evaluate(t);
    const bool open = model_.state().motion.open;
    const NotchFrame frame = frameAt(t);
    if (open && !wasOpen_) prepareGlass(frame);
    wasOpen_ = open;
    // The open panel's walk room goes to the director whenever the panel opens.
    if (setup_.mascot && frame.mascot.open && !mascotOpen_) setup_.mascot->setTravel(frame.mascot.travel);
    mascotOpen_ = frame.mascot.open;
    followGlass(frameAt(t));
    placeEditors(t);
    schedule(t);
    reportLimitCard();
    reportCompactCard();
    redraw();
}

void NotchView::announce() {
    elementsStale_ = true;
    PanelAccessibility::contentChanged(this);
}

ContentReading& NotchView::content() const {
    if (contentStale_) {
        const PetBox::PanelMode mode = contentReading_.mode;
        ContentReading fresh = readContent();
        // The rows' lists and keys, once per reading rather than at every build (the cards are
        // not split yet: the same ids).
        fresh.lists = OpenContent::rowLists(fresh);
        if (hold_) {
            const ContentHold::Resting rests = resting();
            const std::optional<std::string>& under = rests.card;
            ContentReading whole = ContentHold::merge(*hold_, fresh, released_, rests);
            if (under && restingCardTop_) pinned_ = {*under, *restingCardTop_};
            for (auto& [id, why] : whole.withdrawn) why = sessions_.withdrawal(id);
            // A card that came first, with nothing of the cards under the pointer, is shown
            // from the top of their area.
            if (!under && !whole.others.empty() && !hold_->others.empty() &&
                whole.others.front().id() != hold_->others.front().id())
                revealCards_ = true;
            if (!under && hold_->others.empty() && !whole.others.empty()) revealCards_ = true;
            // Cards that came, or came back from under "Hepsini temizle", show whole.
            if (whole.arrived.size() > hold_->arrived.size() || whole.belowCards.size() < hold_->belowCards.size())
                revealWhole_ = true;
            // What came went into the lists: the content keeps the height it had until then.
            if (whole.keepsHeight && !hold_->keepsHeight) keptHeight_ = settledHeight_;
            // The cards and rows keep the places they have now, the new ones too.
            hold_->others = whole.others;
            hold_->arrived = whole.arrived;
            hold_->lists = whole.lists;
            hold_->belowCards = whole.belowCards;
            hold_->keepsHeight = whole.keepsHeight;
            // A notice held back is not read until it shows.
            if (isOpenHere(setup_.placement, reading_))
                sessions_.setNoticeUnseen(whole.notice != fresh.notice ? fresh.notice : std::string());
            contentReading_ = std::move(whole);
        } else {
            // Moved, not copied: a reading holds every record and its lists.
            contentReading_ = std::move(fresh);
        }
        wholeRead_ = reads_;
        contentReading_.mode = mode;
        cardList_ = std::move(contentReading_.others);
        contentStale_ = false;
        ++contentReads_;
        splitCards();
    }
    return contentReading_;
}

void NotchView::splitCards() const {
    // The anchored card is the content's own; the rest are the other cards.
    contentReading_.focused.reset();
    contentReading_.others.clear();
    for (const Session& card : cardList_) {
        if (anchor_ && card.id() == *anchor_)
            contentReading_.focused = card;
        else
            contentReading_.others.push_back(card);
    }
}

ContentReading NotchView::wholeReading() const {
    ContentReading whole = contentReading_;
    whole.mode = ContentReading{}.mode;
    whole.focused.reset();
    whole.others = cardList_;
    whole.arrived.clear();
    return whole;
}

void NotchView::holdContent(bool over) {
    // Only the panel open on this view's screen holds.
    over = over && isOpenHere(setup_.placement, reading_);
    if (over == hold_.has_value()) return;
    if (over) {
        // What shows now stays: the content as last read (read now when it never was).
        if (contentReads_ == 0) content();
        hold_ = wholeReading();
        holdFrom_ = wholeRead_;
        holdAnchor_ = anchor_;
        return;
    }
    hold_.reset();
    released_.clear();
    holdAnchor_.reset();
    content_.cardsFloor = 0;
    content_.belowFrom = 0;
    content_.heldHeight = std::numeric_limits<double>::infinity();
    if (isOpenHere(setup_.placement, reading_)) sessions_.setNoticeUnseen({});
    // What waited shows now, as any change of the store would; nothing waited while the store
    // stayed as it was.
    if (reads_ != holdFrom_) sync();
}

ContentHold::Resting NotchView::resting() const {
    ContentHold::Resting r;
    if (!drawing_ || !hold_) return r;
    const std::optional<QPointF> p = contentPoint(lastPointer_);
    if (!p) return r;
    // The rows and cards under "Hepsini temizle" are not of the lists: the pointer on them is
    // past the lists.
    std::set<std::string> below = hold_->belowCards;
    if (hold_->lists)
        for (const Session& s : hold_->lists->below) below.insert(s.id());
    // What came shows under everything only where the panel has room for it whole: the room
    // under the content as it stands once what came last has faded in (a burst comes faster
    // than its rows do), not as last drawn.
    const NotchFrame frame = frameAt(now());
    const OpenContent::Frame settled = contentFrame(frame, true);
    const OpenContent::Drawing rest = OpenContent::build(contentReading_, content_, settled, cards_);
    settledHeight_ = rest.piece.height;
    r.roomBelow = settled.room - *settledHeight_;
    if (cards_)
        r.cardHeight = [this, width = contentFrame(frame, false).width, t = now()](const Session& card) {
            return cards_(card, width, t).height;
        };
    std::optional<double> bottom;
    for (const SwipeTarget& target : drawing_->drawing.piece.swipes) {
        if (!below.contains(target.id)) bottom = std::max(bottom.value_or(0), target.rect.bottom());
        // The anchored card stands above every list: having reached it tells nothing of them.
        if (target.rect.top() <= p->y() && target.id != anchor_) r.reached.insert(target.id);
        if (!target.rect.contains(*p)) continue;
        for (const Session& card : hold_->others)
            if (card.id() == target.id) r.card = target.id;
    }
    // "Hepsini temizle" comes after every list, also when none shows.
    for (const ContentHit& hit : drawing_->drawing.piece.hits)
        if (hit.is<Act::ClearAll>()) bottom = std::min(bottom.value_or(hit.rect.top()), hit.rect.top());
    r.pastLists = bottom && p->y() > *bottom;
    restingCardTop_.reset();
    if (r.card) {
        for (const SwipeTarget& target : rest.piece.swipes)
            if (target.id == *r.card) restingCardTop_ = target.rect.top();
        for (const ScrollArea& area : drawing_->drawing.piece.scrolls)
            for (const SwipeTarget& target : drawing_->drawing.piece.swipes)
                if (area.key == "cards" && target.id == *r.card && area.rect.contains(target.rect.center()))
                    r.cardsRoom = std::max(0.0, area.rect.bottom() - target.rect.bottom());
    }
    return r;
}

void NotchView::bringBack() {
    // What went under "Hepsini temizle" rejoins the lists once the pointer is back over them:
    // the store is read again, as after a change of it.
    if (hold_ && !contentStale_ && ContentHold::bringsBack(*hold_, resting())) sync();
}

void NotchView::release(std::string_view id) {
    if (!hold_ || id.empty()) return;
    contentStale_ = true;
    // Let go, it shows as the store has it, also where the store has nothing left to change
    // for it (a card that no longer waits, put away).
    if (released_.insert(std::string(id)).second) {
        contentMoved();
        redraw();
    }
}

void NotchView::renewHold() {
    if (!hold_ || reads_ == holdFrom_) return;
    holdContent(false);
    content();
    holdContent(true);
}

void NotchView::contentMoved() {
    ++layout_;
    ++drawn_;
    placeSoon();
}

void NotchView::placeSoon() {
    if (placeQueued_) return;
    placeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        placeQueued_ = false;
        placeEditors(now());
    });
}

void NotchView::followContent(double t, bool force) {
    const NotchFrame frame = frameAt(t);
    // Nothing of the content shows: it follows the model once it shows again, taking what
    // changed meanwhile without animating it, as a hidden content would have. An anchored card
    // is followed all the same: the mascot's slot takes its height before the content shows.
    if (!frame.showingOpen && !frame.content.shown && !frame.anchoredCard) {
        catchUp_ = true;
        return;
    }
    if (std::exchange(pulsesStale_, false)) followPulses(t);
    const bool animate = frame.showingOpen && !catchUp_;
    const Followed key{reads_, frame.anchoredCard, animate, frame.mode, content_.hovered};
    if (!force && followed_ == key) return;
    followed_ = key;
    catchUp_ = false;
    if (anchor_ != frame.anchoredCard) {
        anchor_ = frame.anchoredCard;
        if (!contentStale_) splitCards();
    }
    ContentReading& r = content();
    if (std::exchange(revealCards_, false)) content_.scrolls.erase("cards");
    r.mode = frame.mode;
    content_.follow(r, t, animate);
    // The card under a resting pointer stands where it stood, whatever came above it.
    if (const auto pin = std::exchange(pinned_, std::nullopt); pin && hold_) {
        const OpenContent::Drawing settled = OpenContent::build(r, content_, contentFrame(frame, true), cards_);
        for (const SwipeTarget& target : settled.piece.swipes)
            if (target.id == pin->first) {
                double& scroll = content_.scrolls["cards"];
                scroll = ContentHold::keptScroll(scroll, pin->second, target.rect.top());
            }
    }
    // Rows that went under the content's end start below the pointer even when it rests past
    // that end, and stay there while it rests; once none is left there, the next start below
    // the pointer as it rests then.
    if (hold_ && r.belowCards.empty() &&
        std::none_of(content_.rows.begin(), content_.rows.end(),
                     [](const auto& row) { return row.first.starts_with("b:"); }))
        content_.belowFrom = 0;
    if (hold_ && ((r.lists && !r.lists->below.empty()) || !r.belowCards.empty()) && content_.belowFrom == 0)
        if (const std::optional<QPointF> p = contentPoint(lastPointer_)) content_.belowFrom = p->y() + 2;
    // What came went into the lists for want of room under them: the content keeps the height
    // it had, with what was fading in at its full height.
    if (hold_ && r.keepsHeight && std::isinf(content_.heldHeight) && keptHeight_)
        content_.heldHeight = *keptHeight_;
    contentMoved();
    // A card that came shows whole: the cards' area grows down to its end, the view scrolled as
    // it is, so nothing above it moves.
    if (std::exchange(revealWhole_, false) && hold_) {
        const double whole = drawingAt(t).cardsWhole;
        if (whole > content_.cardsFloor) {
            content_.cardsFloor = whole;
            contentMoved();
        }
    }
    // A card that left under the pointer, or changed, takes its hover look with it.
    cardState_.hoverCard(hoveredCard(), t);
    std::map<std::string, bool> replyRows;
    if (r.focused) replyRows[r.focused->id()] = ReplyCard::showsReplyRow(*r.focused);
    for (const Session& card : r.others) replyRows[card.id()] = ReplyCard::showsReplyRow(card);
    cardState_.followReplyRows(replyRows, t, animate);
    followPulses(t);
    // The mascot's card slot follows the anchored card's height.
    if (cards_ && r.focused)
        if (const auto h = drawingAt(t).focusedHeight) model_.setAnchorHeight(*h * frame.k);
}

void NotchView::schedule(double t) {
    if (!clock_.frozen() && moving(t)) {
        stopBadgeFrames();
        stopCounterLoops();
        dropMascotPicture();
        driver_->start();
        return;
    }
    driver_->stop();
    if (!clock_.frozen() && !movingRegion(t).isEmpty()) {
        if (serveCounters(t)) {
            stopBadgeFrames();
            flushMascotDue();
        } else if (!badgeFramesRunning()) {
            badgeTimer_->start(badgeFrameMs);
        }
    } else {
        stopCounterLoops();
        stopBadgeFrames();
        flushMascotDue();
    }
}

QWindow* NotchView::pictureWindow() const {
    const QWidget* top = window();
    const qreal ratio = devicePixelRatioF();
    // A picture covers whole device pixels; a view drawn into another widget has none of its own.
    if (!setup_.serverBadges || loopsRefused_ || !top->isVisible() || ratio != std::round(ratio)) return nullptr;
    return top->windowHandle();
}

bool NotchView::serveCounters(double t) {
    QWidget* top = window();
    QWindow* handle = pictureWindow();
    const NotchFrame frame = frameAt(t);
    // Only the strip's counters are left to the server, and only where nothing else draws over
    // them: open content moves on its own.
    if (!handle || (frame.content.shown && frame.content.opacity > 0)) {
        stopCounterLoops();
        return false;
    }
    const QTransform strip = QTransform::fromTranslate(surfaceLeft(frame), 0) * frame.canvasTransform;
    const QRect mascot = setup_.mascot ? mascotRect(t).toAlignedRect().adjusted(-4, -4, 4, 4) : QRect();
    std::map<Provider, CounterLoop> wanted;
    QRegion taken;
    for (const NotchFrame::StripSlot& slot : frame.strip) {
        if (!slot.item.counter) continue;
        const QRect area = strip.mapRect(counterArea(slot)).toAlignedRect();
        if (taken.intersects(area) || area.intersects(mascot)) {
            stopCounterLoops();
            return false;
        }
        taken += area;
        const Provider provider = slot.item.provider;
        const auto started = model_.state().counters.started(std::string(rawValue(provider)));
        const BusyCount& busy = slot.item.busy;
        wanted[provider] = {nullptr, area.translated(mapTo(top, QPoint())),
                            AgentCounter::signature(provider, busy.working, busy.waiting),
                            started.value_or(t - slot.elapsed), AgentCounter::loopPeriod(busy.working, busy.waiting)};
    }
    for (auto it = counterLoops_.begin(); it != counterLoops_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        update(it->second.area.translated(-mapTo(top, QPoint())));
        it = counterLoops_.erase(it);
    }
    for (auto& [provider, want] : wanted) {
        CounterLoop& have = counterLoops_[provider];
        if (have.loop && have.loop->playing() && have.area == want.area && have.signature == want.signature &&
            have.started == want.started)
            continue;
        if (!have.loop) have.loop = FrameLoop::create(handle);
        if (!have.loop) {
            loopsRefused_ = true;
            stopCounterLoops();
            return false;
        }
        const double period = want.period;
        if (!(period > 0)) {
            stopCounterLoops();
            return false;
        }
        const int frames = static_cast<int>(std::lround(period * 1000 / badgeFrameMs));
        const QRect local = want.area.translated(-mapTo(top, QPoint()));
        const double started = want.started;
        const QImage::Format format = have.loop->format();
        // Frame i shows the counter i/frames of the way through its loop, during this round.
        auto draw = [this, local, started, period, frames, format](int i) {
            const double round = std::floor(std::max(now() - started, 0.0) / period);
            return drawArea(local, started + (round + static_cast<double>(i) / frames) * period, format);
        };
        if (!have.loop->play(want.area, frames, period, t - started, draw)) {
            stopCounterLoops();
            return false;
        }
        have.area = want.area;
        have.signature = want.signature;
        have.started = want.started;
        have.period = want.period;
    }
    return true;
}

void NotchView::stopCounterLoops() {
    if (counterLoops_.empty()) return;
    QWidget* top = window();
    // What the view drew beneath shows again: it is drawn anew for the time now.
    for (const auto& [provider, loop] : counterLoops_) update(loop.area.translated(-mapTo(top, QPoint())));
    counterLoops_.clear();
}

bool NotchView::showMascotPicture(const NotchFrame& frame, double t, const QRectF& box) {
    QWidget* top = window();
    QWindow* handle = pictureWindow();
    const QRect area = box.toAlignedRect().adjusted(-4, -4, 4, 4);
    // Only a mascot standing still in the closed strip, its frames changing in place; a sleeping
    // one's rising "z" and everything that moves are painted by the view.
    const bool served = handle && setup_.characters && !clock_.frozen() && !sleepingSince_ && !driver_->running() &&
                        !mascotMoving(t) && !model_.state().motion.contentVisible(t) &&
                        !movingRegion(frame, t).intersects(area);
    if (!served) {
        dropMascotPicture();
        return false;
    }
    if (!mascotPictures_) mascotPictures_ = ServerPictures::create(handle);
    if (!mascotPictures_) {
        loopsRefused_ = true;
        return false;
    }
    if (!mascotPictures_->cover(area.translated(mapTo(top, QPoint())))) {
        dropMascotPicture();
        return false;
    }
    const MascotLook look = mascotLook(*setup_.mascot, t);
    const auto [clip, clipFrame] = shownFrame(look, false);
    const std::string key = clip + ":" + std::to_string(clipFrame) + ":" + (look.mirrored ? "m" : "") + ":" +
                            std::to_string(look.x) + ":" + std::to_string(look.peek) + ":" +
                            std::to_string(look.bounce);
    const QImage::Format format = mascotPictures_->format();
    if (!mascotPictures_->show(key, [this, area, t, format] { return drawArea(area, t, format); })) {
        dropMascotPicture();
        return false;
    }
    return true;
}

void NotchView::dropMascotPicture() {
    if (!mascotPictures_ || !mascotPictures_->covering()) return;
    const QRect area = mascotPictures_->area().translated(-mapTo(window(), QPoint()));
    mascotPictures_->uncover();
    update(area);
}

void NotchView::redraw() {
    update();
    // The pictures the server shows over the view are checked against the new drawing once the
    // change is through.
    if (!counterLoops_.empty() || (mascotPictures_ && mascotPictures_->covering())) recheck_->start();
}

void NotchView::recheckPictures() {
    for (auto& [provider, loop] : counterLoops_) loop.loop->recheck();
    if (!mascotPictures_ || !mascotPictures_->covering()) return;
    const QRect area = mascotPictures_->area().translated(-mapTo(window(), QPoint()));
    const double t = now();
    const QImage::Format format = mascotPictures_->format();
    mascotPictures_->recheck([this, area, t, format] { return drawArea(area, t, format); });
}

bool NotchView::mascotPictured() const { return mascotPictures_ && mascotPictures_->covering(); }

std::vector<Provider> NotchView::counterLoops() const {
    std::vector<Provider> providers;
    for (const auto& [provider, loop] : counterLoops_)
        if (loop.loop && loop.loop->playing()) providers.push_back(provider);
    return providers;
}

QImage NotchView::drawArea(const QRect& area, double t, QImage::Format format) {
    const qreal ratio = devicePixelRatioF();
    QImage image(area.size() * ratio, format);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    painter.setClipRect(area);
    // As paintEvent draws a repaint of that area.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintDisplayList(painter, displayList(t), backdrop_, &shadows_);
    return image;
}

void NotchView::badgeFrame() {
    const double t = now();
    const QRegion region = movingRegion(t);
    if (region.isEmpty()) {
        flushMascotDue();
        return;
    }
    // The server takes the counters over as soon as it can (the window shows, the content goes).
    if (setup_.serverBadges && !loopsRefused_ && serveCounters(t)) {
        flushMascotDue();
        return;
    }
    // The mascot's frame that changed since the last tick goes out with the badges': one paint
    // and one flush to the server instead of two. Posted, not painted here: a paint waits for
    // the display server to take the last one, and what the event loop holds meanwhile (the
    // store's hook events) goes first. The next tick counts from that paint, so a slow server
    // slows the badges rather than queueing paints behind each other.
    update(region | mascotDue_);
    mascotDue_ = QRegion();
    if (isVisible())
        badgePaintDue_ = true;
    else
        badgeTimer_->start(badgeFrameMs);
}

void NotchView::flushMascotDue() {
    if (mascotDue_.isEmpty()) return;
    update(mascotDue_);
    mascotDue_ = QRegion();
}

bool NotchView::badgeFramesRunning() const { return badgeTimer_->isActive() || badgePaintDue_; }

void NotchView::stopBadgeFrames() {
    badgeTimer_->stop();
    badgePaintDue_ = false;
}

QRegion NotchView::movingRegion(double t) const { return movingRegion(frameAt(t), t); }

QRegion NotchView::movingRegion(const NotchFrame& frame, double t) const {
    QRegion region;
    const QTransform strip = QTransform::fromTranslate(surfaceLeft(frame), 0) * frame.canvasTransform;
    for (const NotchFrame::StripSlot& slot : frame.strip)
        if (slot.item.counter) region += strip.mapRect(counterArea(slot)).toAlignedRect();
    if (frame.content.shown && frame.content.opacity > 0) {
        const QTransform content = contentTransform(frame) * frame.canvasTransform;
        for (const QRectF& r : contentAt(t).piece.moving) region += content.mapRect(r).toAlignedRect();
    }
    return region;
}

OpenContent::Frame NotchView::contentFrame(const NotchFrame& frame, bool settled) const {
    return PanelPicture::contentFrame(frame, model_.state().motion, settled);
}

double NotchView::measureContent(const NotchFrame& frame) const {
    const OpenContent::Frame f = contentFrame(frame, true);
    MeasureCache key{layout_, frame.mode, f.width, f.stage, frame.content.scale, 0};
    if (measured_) {
        key.height = measured_->height;
        if (*measured_ == key) return key.height;
    }
    ContentReading& r = content();
    r.mode = frame.mode;
    const OpenContent::Drawing drawing = OpenContent::build(r, content_, f, cards_);
    key.height = PanelPicture::contentHeight(frame, drawing);
    ++contentBuilds_;
    learnCardsIfGuessed(drawing);
    measured_ = key;
    return key.height;
}

const OpenContent::Drawing& NotchView::drawingAt(double t) const {
    const NotchFrame frame = frameAt(t);
    const OpenContent::Frame f = contentFrame(frame, false);
    const bool same = drawing_ && drawing_->generation == drawn_ && drawing_->mode == frame.mode &&
                      drawing_->width == f.width && drawing_->stage == f.stage &&
                      (clock_.frozen() ? drawing_->t == t : std::abs(drawing_->t - t) < sameFrame);
    if (!same) {
        ContentReading& r = content();
        r.mode = frame.mode;
        drawing_ = DrawingCache{drawn_, t, frame.mode, f.width, f.stage, OpenContent::build(r, content_, f, cards_)};
        ++contentBuilds_;
        learnCardsIfGuessed(drawing_->drawing);
    }
    return drawing_->drawing;
}

void NotchView::learnCardsIfGuessed(const OpenContent::Drawing& drawing) const {
    if (drawing.cardsGuessed && !learnCards_->isActive()) learnCards_->start();
}

OpenContent::Drawing NotchView::contentAt(double t) const { return drawingAt(t); }

QTransform NotchView::contentTransform(const NotchFrame& frame) const {
    return PanelPicture::contentTransform(frame);
}

void NotchView::setCardDrawer(CardDrawer drawer) {
    cards_ = std::move(drawer);
    sync();
}

void NotchView::evaluate(double t) {
    if (evaluating_) return;
    evaluating_ = true;
    followContent(t);
    model_.evaluate(reading_, t, measure_);
    // The handlers may have moved the panel's springs: the content's frame is another.
    ++drawn_;
    followContent(t);
    evaluating_ = false;
    // The handlers' effects may change the model, which reads the view again.
    auto pending = std::move(effectsPending_);
    effectsPending_.clear();
    for (auto& effect : pending) effect();
}

void NotchView::setSolid(bool solid) {
    if (solid_ == solid) return;
    solid_ = solid;
    sync();
}

void NotchView::setContentMeasure(std::function<double(const NotchFrame&)> measure) {
    measure_ = std::move(measure);
    sync();
}

void NotchView::setLimitCard(Rect rect) {
    model_.setLimitCard(rect);
    redraw();
}

DisplayList NotchView::displayList(double t) {
    const NotchFrame frame = frameAt(t);
    DisplayList list =
        PanelPicture::compose(frame, frame.content.shown ? contentAt(t) : OpenContent::Drawing{});
    QRectF card;
    for (Layer& layer : limitLayers(frame, readingAt(t), card)) list.layers.push_back(std::move(layer));
    if (setup_.mascot && setup_.characters) {
        for (Layer& layer : placedMascotLayers(frame, setup_.placement, mascotLook(*setup_.mascot, t),
                                               *setup_.characters, sleepingSince_))
            list.layers.push_back(std::move(layer));
    }
    for (Layer& layer : keepAwakeAt(frame).layers) list.layers.push_back(std::move(layer));
    if (const std::string label = mascotLabel(); !label.empty()) {
        list.layers.push_back({"mascot-element", 1, surfaceGroupTransform(frame),
                               {accessibleElement(mascotBox(frame, t), Accessible::Role::image,
                                                  TextStyle::qt(label))}});
    }
    return list;
}

std::vector<PlacedElement> NotchView::accessibleElements() {
    if (elementsStale_) {
        // At the time of the content as last drawn, while it still is: the elements read what the
        // view just laid out rather than drawing all of it again a moment later.
        const double t = drawing_ && drawing_->generation == drawn_ ? drawing_->t : now();
        elements_ = placedElements(displayList(t), t);
        elementsStale_ = false;
    }
    return elements_;
}

std::vector<PlacedElement> NotchView::placedElements(const DisplayList& list, double t) const {
    std::vector<PlacedElement> elements = list.elements();
    const NotchFrame frame = frameAt(t);
    if (!frame.content.shown || frame.content.opacity <= 0) return elements;
    const QTransform toContent = (contentTransform(frame) * frame.canvasTransform).inverted();
    const std::vector<ContentHit>& hits = drawingAt(t).piece.hits;
    // A content button's element is bound to the button under its middle, front first.
    for (PlacedElement& element : elements) {
        if (element.accessible.role != Accessible::Role::button) continue;
        const QPointF middle = toContent.map(element.rect.center());
        const auto hit = std::find_if(hits.begin(), hits.end(),
                                      [&](const ContentHit& h) { return h.acts() && h.rect.contains(middle); });
        if (hit != hits.end()) element.button = hit->guardKey();
    }
    return elements;
}

void NotchView::pressAt(QPointF position) {
    if (tapLimitTile(position) || toggleKeepAwake(position)) return;
    if (const std::optional<ContentHit> hit = hitAt(position, true)) act(*hit);
}

void NotchView::press(const PlacedElement& element) {
    if (element.button.empty()) return pressAt(element.rect.center());
    // The button the element was read as, wherever it lies now, by the rule a click follows:
    // gone, disabled or just moved, it takes no press.
    const double t = now();
    for (const ContentHit& hit : drawingAt(t).piece.hits) {
        if (!hit.acts() || hit.guardKey() != element.button) continue;
        if (hit.enabled && guardTakes(hit, t)) act(ContentHit(hit));
        return;
    }
}

bool NotchView::toggleKeepAwake(QPointF position) {
    const NotchFrame frame = frameAt(now());
    const std::optional<QRectF> button = keepAwakeAt(frame).button;
    if (!button || !frame.canvasTransform.mapRect(*button).contains(position)) return false;
    Caffeine& caffeine = *setup_.services.caffeine;
    caffeine.set(!caffeine.on());
    sync();
    return true;
}

KeepAwakeDrawing NotchView::keepAwakeAt(const NotchFrame& frame) const {
    const Caffeine& caffeine = *setup_.services.caffeine;
    return placedKeepAwake(frame, setup_.placement, caffeine.on(), caffeine.available());
}

QRectF NotchView::mascotRect(double t) const { return mascotRect(frameAt(t), t); }

QRectF NotchView::mascotRect(const NotchFrame& frame, double t) const {
    return (surfaceGroupTransform(frame) * frame.canvasTransform).mapRect(mascotBox(frame, t));
}

QRectF NotchView::mascotBox(const NotchFrame& frame, double t) const {
    QRectF box = mascotPlacement(frame, setup_.placement).box;
    if (setup_.mascot) {
        const MascotLook look = mascotLook(*setup_.mascot, t);
        box.translate(frame.mascot.open ? std::min(frame.mascot.travel, look.x) : 0, look.peek);
    }
    return box;
}

std::string NotchView::mascotLabel() const {
    if (!setup_.mascot || !setup_.characters) return {};
    return pindle::mascotLabel(*setup_.characters, setup_.mascot->clip());
}

void NotchView::frameTick() {
    const double t = now();
    evaluate(t);
    // The card comes to its place as the panel opens.
    reportCompactCard();
    followGlass(frameAt(t));
    placeEditors(t);
    schedule(t);
    evaluatedAt_ = t;
}

void NotchView::paintEvent(QPaintEvent* event) {
    // Only paints: the frame's state moved on before (frameTick, sync), at a time the paint
    // takes for its own when it follows within a frame.
    const double current = now();
    const double t = evaluatedAt_ && current - *evaluatedAt_ >= 0 && current - *evaluatedAt_ < driver_->period()
                         ? *evaluatedAt_
                         : current;
    const NotchFrame frame = frameAt(t);
    QPainter painter(this);
    // Told the repaint's bounds, the drawing leaves out the layers they do not reach: a badge's
    // tick draws what lies under the badge, not the whole panel clipped away.
    if (const QRect dirty = event->region().boundingRect(); !dirty.contains(rect())) painter.setClipRect(dirty);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const DisplayList list = displayList(t);
    paintDisplayList(painter, list, backdrop_, &shadows_);
    // What the user now sees, and where: a click takes only the buttons that stood still.
    clickGuard_.shown(guardedButtons(t), t);
    elements_ = placedElements(list, t);
    elementsStale_ = false;
    // What a request's code block kept on screen long enough counts as read: a card whose allow
    // bar that opens is drawn, and told to assistive tools, again.
    if (noteSeen(t)) {
        ++drawn_;
        update();
        QTimer::singleShot(0, this, [this] { announce(); });
    }
    outline_ = frame.outline();
    // A mascot peeking out of the closed notch is drawn below the strip.
    if (setup_.mascot) {
        const QRectF box = mascotRect(frame, t);
        if (setup_.mascot->peek() > 0) outline_.addRect(box);
        if (event->region().contains(box.toAlignedRect())) mascotDrawn_ = box;
    }
    if (std::exchange(badgePaintDue_, false)) badgeTimer_->start(badgeFrameMs);
    driver_->framePainted();
}

bool NotchView::mascotMoving(double t) const {
    if (!setup_.mascot) return false;
    const MascotDirector& d = *setup_.mascot;
    return t < animationEnd(d.xAnimation(), d.x()) || t < animationEnd(d.peekAnimation(), d.peek()) ||
           t < animationEnd(d.bounceAnimation(), d.bounce() ? 1 : 0);
}

bool NotchView::moving(double t) const {
    const bool rings = std::any_of(ringShares_.begin(), ringShares_.end(),
                                   [t](const auto& entry) { return t < entry.second.endTime(); });
    // The content's rest is known once per change of it, not worked out at every frame.
    if (!contentRest_ || contentRest_->first != layout_) contentRest_ = {layout_, content_.restsAt()};
    return model_.animating(t) || t < contentRest_->second || t < cardState_.restsAt() || mascotMoving(t) || rings ||
           t < cardGrowth_.endTime();
}

void NotchView::mascotChanged() {
    if (!setup_.mascot) return;
    const double t = now();
    const bool sleeping = setup_.mascot->clip() == "sleep";
    if (sleeping && !sleepingSince_) sleepingSince_ = t;
    if (!sleeping) sleepingSince_.reset();
    // The rising "z" needs a few frames a second while the mascot sleeps, and none otherwise.
    if (sleepMark_ && sleeping != sleepMark_->isActive()) {
        if (sleeping && !clock_.frozen())
            sleepMark_->start();
        else
            sleepMark_->stop();
    }
    // The reply rows follow the mascot's attention while the content shows; hidden, they catch
    // up when it shows again.
    const NotchFrame frame = frameAt(t);
    if (frame.showingOpen || frame.content.shown || frame.anchoredCard)
        followPulses(t);
    else
        pulsesStale_ = true;
    ++drawn_;
    const QRectF box = mascotRect(frame, t);
    // A new frame of a mascot the server already shows, standing still: only its picture
    // changes, nothing else is to be scheduled.
    if (mascotPictured() && !sleeping && !mascotMoving(t) && showMascotPicture(frame, t, box)) return;
    schedule(t);
    // While frames run they paint everything; at rest only the mascot's box, where it was and
    // where it is, is drawn again (and the content, whose reply rows follow its attention).
    if (driver_->running()) return;
    const QRectF was = mascotDrawn_.isEmpty() ? box : mascotDrawn_;
    if (model_.state().motion.contentVisible(t)) {
        redraw();
        return;
    }
    if (showMascotPicture(frame, t, box)) return;
    const double rise = (sleepMarkRise + 12) * setup_.placement.scale;
    const QRect dirty = (box | was).adjusted(-4, -rise, 4, 4).toAlignedRect();
    // While the badges tick (every 33 ms) the mascot's few frames a second wait for their next
    // tick rather than paint on their own.
    if (badgeFramesRunning()) {
        mascotDue_ += dirty;
        return;
    }
    update(dirty);
}

void NotchView::followPulses(double t) {
    std::map<std::string, ReplyPulseInput> rows;
    const MascotDirector* director = setup_.mascot;
    auto add = [&](const Session& card) {
        if (auto input = ReplyCard::pulseInput(card, director ? director->attentionID() : std::nullopt,
                                               director && director->pulse(), reduceMotion_))
            rows.emplace(card.id(), std::move(*input));
    };
    const ContentReading& r = content();
    if (r.focused) add(*r.focused);
    for (const Session& card : r.others) add(card);
    cardState_.followPulses(rows, t);
}

QRectF NotchView::surfaceRect(const NotchFrame& frame, const Rect& relative) const {
    const double left = surfaceLeft(frame);
    return frame.canvasTransform.mapRect(
        QRectF(left + relative.x, relative.y, relative.width, relative.height));
}

void NotchView::mouseMoveEvent(QMouseEvent* event) {
    const NotchFrame frame = frameAt(now());
    // The bubble beside the mascot belongs to it: resting on it keeps it shown.
    const std::optional<QRectF> bubble = keepAwakeAt(frame).bubble;
    hoverMascot(surfaceRect(frame, frame.mascot.frame).contains(event->position()) ||
                (bubble && frame.canvasTransform.mapRect(*bubble).contains(event->position())));
    lastPointer_ = event->position();
    clickGuard_.pointerAt(lastPointer_, [this] { return guardedButtons(now()); });
    holdContent(contentPoint(event->position()).has_value());
    bringBack();
    if (barDrag_) {
        const std::optional<QPointF> p = contentPoint(event->position());
        for (const ScrollArea& area : contentAt(now()).piece.scrolls)
            if (p && area.key == barDrag_->key) scrollTo(area, area.offsetForThumbAt(p->y() - barDrag_->grab));
    } else if (press_) {
        const QPointF delta = event->position() - press_->at;
        press_->travelled = std::max(press_->travelled, std::hypot(delta.x(), delta.y()));
        // Past a tap's slop, the pointer's travel drags the row like a swipe, in content units.
        if (press_->drag && press_->travelled >= tapSlop) {
            const double k = frame.content.scale * setup_.placement.scale;
            HorizontalSwipe::Event e;
            e.dx = (event->position().x() - press_->last.x()) / k;
            e.dy = (event->position().y() - press_->last.y()) / k;
            e.phase = press_->started ? HorizontalSwipe::Phase::changed : HorizontalSwipe::Phase::began;
            press_->started = true;
            press_->drag->handle(e);
            press_->last = event->position();
        }
    } else {
        hover(event->position());
        buttons_.mouseMove(event->position());
        followReading(event->position());
    }
    showHelp(event->position(), event->globalPosition());
    QWidget::mouseMoveEvent(event);
}

void NotchView::mousePressEvent(QMouseEvent* event) {
    pressedOnMascot_.reset();
    if (event->button() == Qt::LeftButton && mascotRect(now()).contains(event->position()))
        pressedOnMascot_ = event->position();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (tapLimitTile(event->position()) || toggleKeepAwake(event->position())) {
        event->accept();
        return;
    }
    // A scroll bar takes the press before the card it lies on: its thumb is dragged from where
    // it was taken, and a press on its track brings the thumb's middle there.
    if (const std::optional<ScrollArea> area = scrollAreaAt(event->position()); area && area->hasBar()) {
        const std::optional<QPointF> p = contentPoint(event->position());
        const double offset = content_.scrolls[area->key];
        if (p && area->track.contains(*p)) {
            const QRectF thumb = area->thumb(offset);
            const double grab = thumb.contains(*p) ? p->y() - thumb.top() : thumb.height() / 2;
            barDrag_ = BarDrag{area->key, grab};
            scrollTo(*area, area->offsetForThumbAt(p->y() - grab));
            event->accept();
            return;
        }
    }
    std::optional<ContentHit> hit = hitAt(event->position(), true);
    // A button that has just appeared or moved under the pointer takes no click yet: the click
    // was aimed at what stood there before.
    if (hit && !guardTakes(*hit, now(), true)) hit.reset();
    // A card is dragged aside from anywhere on it; a row from its title.
    const std::optional<SwipeTarget> card = cardAt(event->position());
    if (!hit && !card) return QWidget::mousePressEvent(event);
    press_ = Press{hit.value_or(ContentHit{}), event->position(), event->position(), 0, false, std::nullopt};
    std::optional<std::string> dragged;
    if (card) {
        if (card->enabled) dragged = card->id;
    } else if (const auto* open = std::get_if<Act::OpenAgentApp>(&hit->action);
               open && content().clearable.contains(open->id)) {
        dragged = open->id;
    }
    if (dragged) {
        HorizontalSwipe drag;
        const std::string id = *dragged;
        drag.changed = [this, id](double total) { swipeFor(id).changed(total); };
        drag.ended = [this, id](double total) { swipeFor(id).ended(total); };
        press_->drag = std::move(drag);
    }
    if (const auto* reply = hit ? std::get_if<Act::OpenReply>(&hit->action) : nullptr) pressReply(reply->id, true);
    // The button under the pointer is held (a card's bare surface holds none).
    if (hit) buttons_.mousePress(event);
    contentMoved();
    schedule(now());
    redraw();
    event->accept();
}

void NotchView::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release close together on the mascot is a tap on it.
    const std::optional<QPointF> pressed = std::exchange(pressedOnMascot_, std::nullopt);
    if (pressed && setup_.mascot && event->button() == Qt::LeftButton &&
        QLineF(*pressed, event->position()).length() <= tapSlop &&
        mascotRect(now()).contains(event->position()))
        setup_.mascot->poke();
    if (event->button() == Qt::LeftButton && barDrag_) {
        keyScrolling(barDrag_->key);
        barDrag_.reset();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
    Press done = std::move(*press_);
    press_.reset();
    contentMoved();
    redraw();
    // A click that is no button's on a code block lets its keys page through it.
    if (done.travelled < tapSlop && !done.hit.acts())
        if (const std::optional<ScrollArea> area = scrollAreaAt(event->position());
            area && area->key.starts_with(DecisionCard::codeScrollKey("")))
            keyScrolling(area->key);
    if (const auto* reply = std::get_if<Act::OpenReply>(&done.hit.action)) pressReply(reply->id, false);
    // Released on the button pressed, it is a click; a press that travelled was a drag or
    // nothing, and lets its button go.
    if (done.travelled < tapSlop)
        buttons_.mouseRelease(event);
    else
        buttons_.cancelPress();
    if (done.drag && done.drag->owning()) {
        HorizontalSwipe::Event end;
        end.phase = HorizontalSwipe::Phase::ended;
        done.drag->handle(end);
        return;
    }
    event->accept();
}

void NotchView::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    lastPointer_ = at;
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        // A touchpad: its sideways scrolls may be a row's swipe.
        HorizontalSwipe::Event e;
        const double k = frameAt(now()).content.scale * setup_.placement.scale;
        e.dx = pixels.x() / k;
        e.dy = pixels.y() / k;
        switch (event->phase()) {
            case Qt::ScrollBegin: e.phase = HorizontalSwipe::Phase::began; break;
            case Qt::ScrollUpdate: e.phase = HorizontalSwipe::Phase::changed; break;
            case Qt::ScrollEnd: e.phase = HorizontalSwipe::Phase::ended; break;
            case Qt::ScrollMomentum: e.momentum = HorizontalSwipe::Phase::changed; break;
            case Qt::NoScrollPhase: {
                // No phases (X11): the gesture ends when the events stop coming.
                if (wheel_.running() && now() > wheel_.endsAt()) endWheelGesture();
                e.phase = wheel_.phaseAt(now());
                wheelEnd_->start(static_cast<int>(WheelGesture::quiet * 1000));
                break;
            }
        }
        if (offerToSwipes(e, at)) {
            event->accept();
            return;
        }
        scrollBy(at, -e.dy);
    } else {
        scrollBy(at, -event->angleDelta().y() / angleUnitsPerNotch * wheelStep);
    }
    event->accept();
}

void NotchView::leaveEvent(QEvent* event) {
    keyScrolling(std::nullopt);
    hoverMascot(false);
    holdContent(false);
    if (content_.hovered) {
        content_.hovered.reset();
        followContent(now(), true);
        redraw();
    }
    buttons_.leave();
    cardState_.hoverCard(std::nullopt, now());
    contentMoved();
    schedule(now());
    followReading(std::nullopt);
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

std::optional<QPointF> NotchView::contentPoint(QPointF position) const {
    const NotchFrame frame = frameAt(now());
    if (!frame.content.shown || frame.content.opacity <= 0) return std::nullopt;
    const QTransform toWidget = contentTransform(frame) * frame.canvasTransform;
    return toWidget.inverted().map(position);
}

std::optional<ContentHit> NotchView::hitAt(QPointF position, bool acting) const {
    const std::optional<QPointF> p = contentPoint(position);
    if (!p) return std::nullopt;
    for (const ContentHit& hit : contentAt(now()).piece.hits) {
        if (!hit.rect.contains(*p)) continue;
        if (!acting) return hit;
        if (hit.acts()) return hit.enabled ? std::optional(hit) : std::nullopt;
    }
    return std::nullopt;
}

void NotchView::hover(QPointF position) {
    std::optional<std::string> row;
    if (const std::optional<QPointF> p = contentPoint(position))
        for (const SwipeTarget& target : contentAt(now()).piece.swipes)
            if (target.rect.contains(*p)) row = target.id;
    if (row == content_.hovered) return;
    content_.hovered = row;
    const double t = now();
    // What the hover brings or takes away starts moving now, not at the next frame.
    followContent(t, true);
    schedule(t);
    redraw();
}

void NotchView::showHelp(QPointF position, QPointF global) {
    QString help;
    if (const std::optional<ContentHit> hit = hitAt(position, false)) help = hit->help;
    const NotchFrame frame = frameAt(now());
    const QTransform strip = QTransform::fromTranslate(surfaceLeft(frame), 0) * frame.canvasTransform;
    for (const NotchFrame::StripSlot& slot : frame.strip) {
        if (!strip.mapRect(counterArea(slot)).contains(position)) continue;
        if (slot.item.counter) {
            help = AgentCounter::helpText(slot.item.provider, slot.item.busy.working, slot.item.busy.waiting);
            continue;
        }
        const auto found = reading_.limits.find(slot.item.provider);
        MiniLimit::Input in{slot.item.provider, found == reading_.limits.end() ? AgentLimits{} : found->second,
                            slot.item.busy.working, slot.item.busy.waiting, reading_.now,
                            frame.right.showText(), frame.right.textSide(), reading_.showRemaining, std::nullopt};
        help = MiniLimit::look(in).help;
    }
    if (frame.showingOpen) {
        // The tiles' reset chips and the open card's figures.
        std::vector<LimitCard::Help> limitHelp;
        QRectF card;
        limitLayers(frame, readingAt(now()), card, &limitHelp);
        for (const LimitCard::Help& h : limitHelp)
            if (frame.canvasTransform.mapRect(h.rect).contains(position)) help = h.text;
    }
    if (help.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(global.toPoint(), TextStyle::plainToolTip(help), this);
}

void NotchView::act(const ContentHit& hit) {
    // The one way a button acts, whatever pressed it: one that takes no press does nothing (an
    // allow bar before its request was read).
    if (!hit.enabled) return;
    release(hit.id());
    auto onClick = Overloaded{
        [](const Act::None&) {},
        [](const Act::Reading&) {},
        [this](const Act::OpenAgentApp& a) {
            if (auto session = sessions_.record(a.id)) commands_.openAgentApp(*session);
        },
        [this](const Act::Clear& a) { commands_.clear(a.id, true); },
        [this](const Act::OpenReply& a) { commands_.openReply(a.id); },
        [this](const Act::TogglePeek& a) {
            sessions_.setPeek(sessions_.peek() == a.id ? std::nullopt : std::optional(a.id));
        },
        [this](const Act::ClearAll&) {
            commands_.clearAll();
            renewHold();
        },
        [this](const Act::OpenSetupTest&) {
            if (setup_.openSetupTest) setup_.openSetupTest();
        },
        [this](const Act::OpenDownload&) {
            if (setup_.openDownload) setup_.openDownload();
        },
        [this](const Act::SkipUpdate&) {
            if (setup_.updates) setup_.updates->skip();
        },
        [this](const Act::Decide& a) {
            keyScrolling(std::nullopt);
            commands_.decide(a.id, a.action);
        },
        [this](const Act::ScrollToEnd& a) {
            for (const ScrollArea& area : contentAt(now()).piece.scrolls)
                if (area.key == a.area) return scrollTo(area, a.offset);
        },
        [this](const Act::ScrollBack& a) {
            for (const ScrollArea& area : contentAt(now()).piece.scrolls)
                if (area.key == a.area) return scrollTo(area, a.offset);
        },
        [this](const Act::ToggleOption& a) { toggleOption(a); },
        [this](const Act::Dismiss& a) { commands_.dismiss(a.id); },
        [this](const Act::SendReply& a) { sendDraft(a.id); },
        [this](const Act::FocusReply& a) {
            if (ReplyInput* box = replyInput(a.id)) box->takeFocus();
        },
    };
    std::visit(onClick, hit.action);
}

std::vector<PaintedControls::Control> NotchView::contentButtons(double t) const {
    std::vector<PaintedControls::Control> controls;
    const NotchFrame frame = frameAt(t);
    if (!frame.content.shown || frame.content.opacity <= 0) return controls;
    const QTransform toWidget = contentTransform(frame) * frame.canvasTransform;
    for (const ContentHit& hit : drawingAt(t).piece.hits)
        if (hit.acts()) controls.push_back({hit.key(), toWidget.mapRect(hit.rect), hit.enabled});
    return controls;
}

std::vector<PaintedControls::Control> NotchView::guardedButtons(double t) const {
    std::vector<PaintedControls::Control> buttons = contentButtons(t);
    if (buttons.empty()) return buttons;
    std::size_t i = 0;
    for (const ContentHit& hit : drawingAt(t).piece.hits)
        if (hit.acts()) buttons[i++].id = hit.guardKey();
    return buttons;
}

bool NotchView::guardTakes(const ContentHit& hit, double t, bool byPointer) const {
    const NotchFrame frame = frameAt(t);
    const QRectF drawn = (contentTransform(frame) * frame.canvasTransform).mapRect(hit.rect);
    return byPointer ? clickGuard_.takesPointer(hit.guardKey(), drawn, t) : clickGuard_.takes(hit.guardKey(), drawn, t);
}

PaintedControls::Hooks NotchView::buttonHooks() {
    using Key = std::optional<std::string>;
    return {.controls = [this] { return contentButtons(now()); },
            .at = [this](QPointF point) -> Key {
                const std::optional<ContentHit> hit = hitAt(point, true);
                return hit ? Key(hit->key()) : std::nullopt;
            },
            .press = [this](const std::string& key) { clickButton(key); },
            .litChanged =
                [this](const Key&, const Key& to) {
                    cardState_.hover(to, now());
                    buttonLooksChanged();
                },
            .heldChanged =
                [this](const Key&, const Key& to) {
                    cardState_.press(to, now());
                    buttonLooksChanged();
                }};
}

void NotchView::buttonLooksChanged() {
    contentMoved();
    schedule(now());
    redraw();
}

void NotchView::clickButton(const std::string& key) {
    // The action gets its own copy of the hit: it may replace the content.
    std::optional<ContentHit> clicked;
    const double t = now();
    for (const ContentHit& hit : drawingAt(t).piece.hits)
        if (hit.acts() && hit.enabled && hit.key() == key) {
            clicked = hit;
            break;
        }
    // Released as a new request took the pressed one's place: the click was not aimed at it.
    if (clicked && guardTakes(*clicked, t, true)) act(*clicked);
}

void NotchView::followReading(std::optional<QPointF> position) {
    bool inside = false;
    if (const std::optional<QPointF> p = position ? contentPoint(*position) : std::nullopt)
        for (const ContentHit& hit : contentAt(now()).piece.hits)
            if (hit.is<Act::Reading>() && hit.rect.contains(*p)) inside = true;
    if (inside == sessions_.reading()) return;
    sessions_.setReading(inside);
    commands_.updateMascot();
}

void NotchView::toggleOption(const Act::ToggleOption& which) {
    const std::optional<Session> card = sessions_.record(which.id);
    if (!card) return;
    const std::vector<AgentQuestion> questions = DecisionOutput::questions(card->toolInput);
    if (which.question >= questions.size() || which.option >= questions[which.question].options.size()) return;
    const AgentQuestion& question = questions[which.question];
    commands_.toggleOption(which.id, question.question, question.multiSelect, question.options,
                        question.options[which.option].label);
}

void NotchView::sendDraft(const std::string& id) {
    // The model's draft, not the card's copy: the box may have changed it since.
    const std::optional<Session> card = sessions_.record(id);
    commands_.sendReply(card ? card->draft : std::string(), id);
}

ReplyInput* NotchView::replyInput(const std::string& id) const {
    const auto found = editors_.find(id);
    return found == editors_.end() ? nullptr : found->second;
}

bool NotchView::isCard(const std::string& id) const {
    return std::find(reading_.cards.begin(), reading_.cards.end(), id) != reading_.cards.end();
}

std::optional<std::string> NotchView::hoveredCard() const {
    if (!content_.hovered || !isCard(*content_.hovered)) return std::nullopt;
    const ContentReading& r = content();
    std::vector<const Session*> cards;
    if (r.focused) cards.push_back(&*r.focused);
    for (const Session& card : r.others) cards.push_back(&card);
    for (const Session* card : cards)
        if (card->id() == *content_.hovered && ReplyCard::offersReply(*card)) return card->id();
    return std::nullopt;
}

std::optional<SwipeTarget> NotchView::cardAt(QPointF position) const {
    const std::optional<QPointF> p = contentPoint(position);
    if (!p) return std::nullopt;
    for (const SwipeTarget& target : contentAt(now()).piece.swipes)
        if (target.rect.contains(*p) && isCard(target.id)) return target;
    return std::nullopt;
}

ReplyInput* NotchView::makeEditor(const std::string& id, double scale) {
    auto* box = new ReplyInput(*keyboard_, scale, this);
    connect(box, &ReplyInput::edited, this, [this, id](const QString& text) {
        release(id);
        commands_.setDraft(text.toStdString(), id);
    });
    connect(box, &ReplyInput::submitted, this, [this, id](const QString& text) {
        release(id);
        commands_.sendReply(text.toStdString(), id);
    });
    connect(box, &ReplyInput::focusChanged, this, [this, id](bool focused) {
        release(id);
        commands_.setFocus(focused, id);
        // The keyboard goes back to where it was once no reply box holds it (focus may just
        // be moving to another card's box).
        if (!focused)
            QTimer::singleShot(0, this, [this] {
                const bool held = std::any_of(editors_.begin(), editors_.end(),
                                              [](const auto& e) { return e.second->hasFocus(); });
                // A code block clicked meanwhile keeps it for its keys.
                if (!held && !hasFocus() && window()) keyboard_->giveBack(window()->windowHandle());
            });
    });
    connect(box, &ReplyInput::heightWanted, this, [this, id](double units) {
        cardState_.replyHeights[id] = units;
        sync();
    });
    editors_[id] = box;
    return box;
}

void NotchView::placeEditors(double t) {
    const NotchFrame frame = frameAt(t);
    std::vector<EditorSlot> places;
    if (frame.content.shown && frame.content.opacity > 0) places = drawingAt(t).piece.editors;
    const QTransform toWidget = contentTransform(frame) * frame.canvasTransform;
    const double scale = frame.content.scale * setup_.placement.scale;
    std::set<std::string> present;
    for (const EditorSlot& slot : places) {
        present.insert(slot.id);
        ReplyInput* box = replyInput(slot.id);
        if (!box) box = makeEditor(slot.id, scale);
        const QRect at = toWidget.mapRect(slot.rect).toAlignedRect();
        if (box->geometry() != at) box->setGeometry(at);
        box->setUsable(slot.enabled);
        box->showText(TextStyle::qt(slot.text));
        if (box->accessibleName() != slot.label) box->setAccessibleName(slot.label);
        if (!box->isVisible()) box->show();
        // The model's request to type here is taken once per box, on the next turn.
        if (slot.focusNow && focusedOnce_.insert(slot.id).second)
            QTimer::singleShot(0, box, [box] { box->takeFocus(); });
    }
    for (auto it = editors_.begin(); it != editors_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        ReplyInput* box = it->second;
        const bool hadFocus = box->hasFocus();
        focusedOnce_.erase(it->first);
        it = editors_.erase(it);
        box->hide();
        box->deleteLater();
        if (hadFocus && window()) keyboard_->giveBack(window()->windowHandle());
    }
}

HorizontalSwipe& NotchView::swipeFor(const std::string& id) {
    auto [it, added] = swipes_.try_emplace(id);
    if (added) {
        it->second.changed = [this, id](double total) {
            content_.drags[id] = Transition::resting(isCard(id) ? ReplyCard::dragWhileSwiping(total)
                                                                : SessionRow::dragWhileSwiping(total));
            contentMoved();
            schedule(now());
            redraw();
        };
        it->second.ended = [this, id](double total) {
            if (isCard(id)) return swipedCard(id, total);
            const std::optional<double> rest = SessionRow::dragAfterSwipe(total);
            if (!rest) {
                commands_.clear(id, true);
                return;
            }
            const double t = now();
            const auto found = content_.drags.find(id);
            const Transition from = found == content_.drags.end() ? Transition::resting(0) : found->second;
            content_.drags[id] = from.springTo(*rest, t, settleResponse, settleDamping);
            contentMoved();
            schedule(t);
            redraw();
        };
    }
    return it->second;
}

void NotchView::swipedCard(const std::string& id, double total) {
    const double t = now();
    const auto found = content_.drags.find(id);
    const Transition from = found == content_.drags.end() ? Transition::resting(0) : found->second;
    if (ReplyCard::removesAfterSwipe(total)) {
        // The card flies out while it is removed.
        content_.drags[id] = from.easeTo(-ReplyCard::flyOut, t, ReplyCard::flySeconds, Transition::Curve::easeOut);
        release(id);
        commands_.close(id);
    } else {
        content_.drags[id] = from.springTo(0, t, 0.3, 0.85);
    }
    contentMoved();
    schedule(t);
    redraw();
}

bool NotchView::offerToSwipes(HorizontalSwipe::Event event, QPointF position) {
    const std::optional<QPointF> p = contentPoint(position);
    const std::vector<SwipeTarget> targets = p ? contentAt(now()).piece.swipes : std::vector<SwipeTarget>{};
    // Rows that are gone leave their gestures behind.
    std::erase_if(swipes_, [&](const auto& entry) {
        return std::none_of(targets.begin(), targets.end(),
                            [&](const SwipeTarget& t) { return t.id == entry.first; });
    });
    bool taken = false;
    for (const SwipeTarget& target : targets) {
        HorizontalSwipe& swipe = swipeFor(target.id);
        swipe.enabled = target.enabled;
        HorizontalSwipe::Event e = event;
        e.inside = target.rect.contains(*p);
        taken = swipe.handle(e) || taken;
    }
    return taken;
}

void NotchView::endWheelGesture() {
    wheelEnd_->stop();
    if (!wheel_.running()) return;
    wheel_.finish();
    HorizontalSwipe::Event end;
    end.phase = HorizontalSwipe::Phase::ended;
    offerToSwipes(end, lastPointer_);
}

void NotchView::scrollBy(QPointF position, double dy) {
    if (dy == 0) return;
    if (const std::optional<ScrollArea> area = scrollAreaAt(position))
        scrollTo(*area, content_.scrolls[area->key] + dy);
}

std::optional<ScrollArea> NotchView::scrollAreaAt(QPointF position) const {
    const std::optional<QPointF> p = contentPoint(position);
    if (!p) return std::nullopt;
    // The innermost area under the pointer scrolls: an unfolded message before its list.
    std::optional<ScrollArea> area;
    for (const ScrollArea& a : contentAt(now()).piece.scrolls)
        if (a.rect.contains(*p) && (!area || a.rect.height() < area->rect.height())) area = a;
    return area;
}

void NotchView::scrollTo(const ScrollArea& area, double to) {
    // Moving marks nothing read: only what the frames then painted keep on screen long enough.
    content_.scrolls[area.key] = std::clamp(to, 0.0, area.maxOffset);
    // Scrolling moves the view only: the cards and rows the pointer rests among keep their
    // places, and what went stays said until the pointer leaves.
    contentMoved();
    redraw();
}

std::vector<ScrollArea> NotchView::areasOnScreen(double t) const {
    const NotchFrame frame = frameAt(t);
    if (!frame.content.shown || frame.content.opacity <= 0) return {};
    ContentPiece areas;
    for (const ScrollArea& a : drawingAt(t).piece.scrolls)
        if (a.keepsSeen) areas.scrolls.push_back(a);
    areas.clipTo(PanelPicture::contentClip(frame));
    return std::move(areas.scrolls);
}

bool NotchView::noteSeen(double t) {
    std::vector<ReadRecord::Shown> shown;
    for (const ScrollArea& area : areasOnScreen(t)) {
        const auto offset = content_.scrolls.find(area.key);
        shown.push_back({area.key,
                         area.shown(offset == content_.scrolls.end() ? 0 : std::clamp(offset->second, 0.0, area.maxOffset)),
                         area.contentHeight()});
    }
    // The frame is on the screen from now on; the one before stood there until now.
    const double at = now();
    const bool grew = content_.read.settle(at);
    content_.read.drawn(at, shown);
    readWhenDue();
    return grew;
}

void NotchView::readWhenDue() {
    const std::optional<double> due = content_.read.nextRead();
    if (!due || clock_.frozen()) {
        if (readDue_) readDue_->stop();
        return;
    }
    if (!readDue_) {
        readDue_ = new QTimer(this);
        readDue_->setSingleShot(true);
        readDue_->setTimerType(Qt::PreciseTimer);
        connect(readDue_, &QTimer::timeout, this, [this] {
            if (content_.read.settle(now())) {
                ++drawn_;
                update();
                QTimer::singleShot(0, this, [this] { announce(); });
            }
            readWhenDue();
        });
    }
    readDue_->start(std::max(0, static_cast<int>(std::ceil((*due - now()) * 1000))));
}

void NotchView::keyScrolling(const std::optional<std::string>& area) {
    if (keyedArea_ == area) return;
    const bool had = keyedArea_.has_value();
    keyedArea_ = area;
    QWindow* shown = window() ? window()->windowHandle() : nullptr;
    if (area) {
        keyboard_->take(shown);
        setFocus(Qt::MouseFocusReason);
    } else if (had && hasFocus()) {
        // A reply box that took the keyboard since keeps it.
        clearFocus();
        keyboard_->giveBack(shown);
    }
}

void NotchView::keyPressEvent(QKeyEvent* event) {
    std::optional<ScrollArea> area;
    if (keyedArea_)
        for (const ScrollArea& a : contentAt(now()).piece.scrolls)
            if (a.key == *keyedArea_) area = a;
    if (!area) {
        keyScrolling(std::nullopt);
        return QWidget::keyPressEvent(event);
    }
    const double offset = content_.scrolls[area->key];
    const double page = std::max(area->rect.height() - pageOverlap, wheelStep);
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Down: scrollTo(*area, offset + wheelStep); break;
        case Qt::Key_Up: scrollTo(*area, offset - wheelStep); break;
        case Qt::Key_PageDown: scrollTo(*area, offset + page); break;
        case Qt::Key_PageUp: scrollTo(*area, offset - page); break;
        case Qt::Key_Space: scrollTo(*area, offset + (shifted ? -page : page)); break;
        case Qt::Key_Home: scrollTo(*area, 0); break;
        case Qt::Key_End: scrollTo(*area, area->maxOffset); break;
        case Qt::Key_Escape: keyScrolling(std::nullopt); break;
        default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void NotchView::pressReply(const std::string& id, bool down) {
    const double t = now();
    content_.pressed = id;
    content_.press = content_.press.easeTo(down ? ReplyButton::pressedScale : 1, t,
                                           ReplyButton::pressSeconds, Transition::Curve::easeOut);
    contentMoved();
    schedule(t);
    redraw();
}

void NotchView::hoverMascot(bool inside) {
    if (inside == mascotHovered_) return;
    mascotHovered_ = inside;
    const int token = model_.setBubble(inside, now());
    if (!inside) {
        // Leaving and coming back within the delay keeps the bubble.
        QTimer::singleShot(static_cast<int>(NotchViewModel::bubbleHideDelay * 1000), this,
                           [this, token] {
                               model_.hideBubble(token, now());
                               sync();
                           });
    }
    sync();
}

void NotchView::prepareGlass(const NotchFrame& frame) {
    backdrop_ = {};
    if (!compositing_ || solid_ || effects_.blursBehind()) return;
    QScreen* shown = screen();
    if (!shown || !isVisible()) return;
    // Everything the open glass may cover, taken before it is drawn.
    const double scale = setup_.placement.scale;
    const double w = 520 * frame.k * scale;
    const QRectF area((width() - w) / 2, 0, w, std::min<double>(height(), frame.openLimit * scale));
    const QPoint onScreen = mapToGlobal(area.topLeft().toPoint()) - shown->geometry().topLeft();
    backdrop_ = blurredBackdrop(effects_.capture(*shown, QRect(onScreen, area.size().toSize())),
                                area.topLeft());
}

void NotchView::followGlass(const NotchFrame& frame) {
    if (!frame.partlyOpen) backdrop_ = {};
    if (!compositing_ || !effects_.blursBehind()) return;
    QRegion region;
    if (frame.showingOpen && surfaceForm(frame.look) == SurfaceForm::glass) {
        const QTransform toDevice =
            frame.canvasTransform * QTransform::fromScale(devicePixelRatioF(), devicePixelRatioF());
        const QPainterPath glass =
            glassBodyPath(frame.shape.width, frame.shape.height, frame.shape.radius, canvasWidth)
                .translated(frame.surfaceShift, 0);
        region = QRegion(toDevice.map(glass).toFillPolygon().toPolygon());
        region.translate(mapTo(window(), QPoint(0, 0)) * devicePixelRatioF());
    }
    if (region == blurRegion_) return;
    blurRegion_ = region;
    if (QWidget* top = window()) effects_.setBlurBehind(top->winId(), region);
}

void NotchView::updateMascot() {
    effectsPending_.push_back([this] { commands_.updateMascot(); });
}

void NotchView::setLimitsPanelOpen(bool open) {
    effectsPending_.push_back([this, open] { setup_.services.usage->setPanelOpen(open); });
}

void NotchView::refreshLimits() {
    effectsPending_.push_back([this] { setup_.services.usage->refresh(false, std::nullopt); });
}

void NotchView::surfaceChanged(Size points) {
    if (setup_.surfaceChanged) effectsPending_.push_back([this, points] { setup_.surfaceChanged(points); });
}

void NotchView::closedExtraChanged(double points) {
    if (setup_.closedExtraChanged)
        effectsPending_.push_back([this, points] { setup_.closedExtraChanged(points); });
}

void NotchView::limitCardChanged(Rect rect) {
    if (setup_.limitCardChanged) setup_.limitCardChanged(rect);
}

}  // namespace pindle
