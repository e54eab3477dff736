#include "panel/NotchView.h"

#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "limits/UsageMonitor.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "mascot/MascotMotion.h"
#include "panel/ClosedStripProviders.h"
#include "panel/GlassBackdrop.h"
#include "panel/PanelClock.h"
#include "panel/PanelStyle.h"
#include "platform/DesktopEffects.h"
#include "settings/Settings.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// A screen wider than this many points shows two providers in the strip by default.
constexpr double fallbackScreenWidth = 1728;
// The sleeping mascot's "z" rises slowly: this many frames a second are plenty.
constexpr int sleepMarkInterval = 1000 / 15;
// A press and release this close together on the mascot is a tap.
constexpr double tapSlop = 4;

double screenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : fallbackScreenWidth;
}

}  // namespace

NotchView::NotchView(SessionStore& store, PanelClock& clock, DesktopEffects& effects,
                     NotchViewSetup setup, QWidget* parent)
    : QWidget(parent),
      store_(store),
      clock_(clock),
      effects_(effects),
      setup_(std::move(setup)),
      model_(setup_.placement, *this),
      driver_(new FrameDriver(*this)) {
    setNotchScale(this, setup_.placement.scale);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    const auto resync = [this] { sync(); };
    connect(&store_, &SessionStore::sessionsChanged, this, resync);
    connect(&store_, &SessionStore::expandedValueChanged, this, resync);
    connect(&store_, &SessionStore::activeScreenChanged, this, resync);
    connect(&store_, &SessionStore::autoFocusChanged, this, resync);
    connect(&store_, &SessionStore::autoGrownChanged, this, resync);
    connect(&store_, &SessionStore::gulpTickChanged, this, resync);
    connect(&store_.settings(), &Settings::changed, this, resync);
    connect(&clock_, &PanelClock::frozenChanged, this, resync);
    if (setup_.mascot && setup_.characters) {
        connect(setup_.mascot, &MascotDirector::changed, this, &NotchView::mascotChanged);
        sleepMark_ = new QTimer(this);
        sleepMark_->setInterval(sleepMarkInterval);
        // Only the mascot's box and the room the "z" rises into are drawn again.
        connect(sleepMark_, &QTimer::timeout, this, [this] {
            const QRectF box = mascotRect(now());
            const double rise = (sleepMarkRise + 12) * setup_.placement.scale;
            update(box.adjusted(-4, -rise, 4, 4).toAlignedRect());
        });
    }
    sync();
    mascotChanged();
}

NotchView::~NotchView() = default;

double NotchView::now() const { return clock_.now().seconds; }

NotchFrame NotchView::frameAt(double t) const {
    return model_.frame(reading_, t, width() > 0 ? width() : canvasWidth * setup_.placement.scale);
}

NotchReading NotchView::read() const {
    const Settings& settings = store_.settings();
    NotchReading r;
    r.expanded = store_.expanded();
    r.activeScreen = store_.activeScreen();
    r.autoFocus = store_.autoFocus();
    r.autoGrown = store_.autoGrown();
    r.hasFocusedCard = store_.focusedCard().has_value();
    for (const Session& card : store_.cards()) r.cards.push_back(card.id());
    for (const Session& session : store_.sessions()) r.sessions.emplace_back(session.id(), session.agent);
    r.gulpTick = store_.gulpTick();
    r.stripProviders = stripProviders(store_, settings, screenWidth());
    r.busyProviders = busyProviders(store_);
    // No provider has a reading until the usage probes exist.
    r.providersWithLimits = {};
    r.widen = settings.flag(SettingKey::widenWhileWorking);
    r.glassTint = settings.real(SettingKey::glassTint);
    r.showLimits = settings.flag(SettingKey::showLimits);
    r.debugHover = settings.flag(SettingKey::debugHover);
    r.reduceMotion = reduceMotion_;
    r.reduceTransparency = !compositing_;
    r.solid = solid_;
    return r;
}

void NotchView::sync() {
    reduceMotion_ = effects_.reduceMotion();
    compositing_ = effects_.compositing();
    reading_ = read();
    const double t = now();
    evaluate(t);
    const bool open = model_.state().motion.open;
    const NotchFrame frame = frameAt(t);
    if (open && !wasOpen_) prepareGlass(frame);
    wasOpen_ = open;
    // The open panel's walk room goes to the director whenever the panel opens.
    if (setup_.mascot && frame.mascot.open && !mascotOpen_) setup_.mascot->setTravel(frame.mascot.travel);
    mascotOpen_ = frame.mascot.open;
    if (!clock_.frozen() && moving(t))
        driver_->start();
    else
        driver_->stop();
    update();
}

void NotchView::evaluate(double t) {
    if (evaluating_) return;
    evaluating_ = true;
    model_.evaluate(reading_, t, measure_);
    evaluating_ = false;
    // The handlers' effects may change the store, which reads the view again.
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
    update();
}

DisplayList NotchView::displayList(double t) {
    const NotchFrame frame = frameAt(t);
    DisplayList list = notchDisplayList(frame);
    if (setup_.mascot && setup_.characters) {
        for (Layer& layer : placedMascotLayers(frame, setup_.placement, mascotLook(*setup_.mascot, t),
                                               *setup_.characters, sleepingSince_))
            list.layers.push_back(std::move(layer));
    }
    return list;
}

QRectF NotchView::mascotRect(double t) const {
    const NotchFrame frame = frameAt(t);
    QRectF box = mascotPlacement(frame, setup_.placement).box;
    if (setup_.mascot) {
        const MascotLook look = mascotLook(*setup_.mascot, t);
        box.translate(frame.mascot.open ? std::min(frame.mascot.travel, look.x) : 0, look.peek);
    }
    return (surfaceGroupTransform(frame) * frame.canvasTransform).mapRect(box);
}

std::string NotchView::mascotLabel() const {
    if (!setup_.mascot || !setup_.characters) return {};
    return pindle::mascotLabel(*setup_.characters, setup_.mascot->clip());
}

void NotchView::paintEvent(QPaintEvent*) {
    const double t = now();
    evaluate(t);
    const NotchFrame frame = frameAt(t);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintDisplayList(painter, displayList(t), backdrop_, &shadows_);
    outline_ = frame.outline();
    // A mascot peeking out of the closed notch is drawn below the strip.
    if (setup_.mascot && setup_.mascot->peek() > 0) outline_.addRect(mascotRect(t));
    followGlass(frame);
    if (clock_.frozen() || !moving(t)) driver_->stop();
    driver_->framePainted();
}

bool NotchView::mascotMoving(double t) const {
    if (!setup_.mascot) return false;
    const MascotDirector& d = *setup_.mascot;
    return t < animationEnd(d.xAnimation(), d.x()) || t < animationEnd(d.peekAnimation(), d.peek()) ||
           t < animationEnd(d.bounceAnimation(), d.bounce() ? 1 : 0);
}

bool NotchView::moving(double t) const { return model_.animating(t) || mascotMoving(t); }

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
    if (!clock_.frozen() && mascotMoving(t)) driver_->start();
    update();
}

void NotchView::mousePressEvent(QMouseEvent* event) {
    pressedOnMascot_.reset();
    if (event->button() == Qt::LeftButton && mascotRect(now()).contains(event->position()))
        pressedOnMascot_ = event->position();
    QWidget::mousePressEvent(event);
}

void NotchView::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<QPointF> pressed = std::exchange(pressedOnMascot_, std::nullopt);
    if (pressed && setup_.mascot && event->button() == Qt::LeftButton &&
        QLineF(*pressed, event->position()).length() <= tapSlop &&
        mascotRect(now()).contains(event->position()))
        setup_.mascot->poke();
    QWidget::mouseReleaseEvent(event);
}

QRectF NotchView::surfaceRect(const NotchFrame& frame, const Rect& relative) const {
    const double left = (canvasWidth - frame.shape.width) / 2 + frame.surfaceShift;
    return frame.canvasTransform.mapRect(
        QRectF(left + relative.x, relative.y, relative.width, relative.height));
}

void NotchView::mouseMoveEvent(QMouseEvent* event) {
    const NotchFrame frame = frameAt(now());
    hoverMascot(surfaceRect(frame, frame.mascot.frame).contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

void NotchView::leaveEvent(QEvent* event) {
    hoverMascot(false);
    QWidget::leaveEvent(event);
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
    const QRectF area((width() - w) / 2, 0, w, std::min<double>(height(), PetBox::openMaxHeight * scale));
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
    effectsPending_.push_back([this] { store_.updateMascot(); });
}

void NotchView::setLimitsPanelOpen(bool open) {
    effectsPending_.push_back([this, open] { store_.usage().setPanelOpen(open); });
}

void NotchView::refreshLimits() {
    effectsPending_.push_back([this] { store_.usage().refresh(false, std::nullopt); });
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
