/*
 * Runs the onboarding as one painted window. What is drawn, hit-tested, scrolled and told to
 * accessibility comes from a Drawing built from the model, the motion and the window's own popover
 * and scroll offsets. Input comes back as a control id to press(), which changes the model or the
 * window. The model's changed signal leads to follow(), which brings the bar, the polls, the
 * welcome scene, the pet and the frame driver in line with the step, visibility, `still` and
 * closing_. Frames are asked for through schedule(), which keeps the driver running only while
 * moving() holds.
 */
#include "onboardingui/OnboardingWindow.h"

#include <algorithm>
#include <algorithm>
#include <cmath>
#include <map>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "limits/UsageMonitor.h"
#include "RivirOzid/AgentNeed.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "mascot/MascotView.h"
#include "RivirOzid/PetBox.h"
#include "onboardingui/OnboardingDemo.h"
#include "onboardingui/OnboardingScreens.h"
#include "store/SessionModel.h"
#include "onboarding/SetupCheck.h"
#include "ui/FrameDriver.h"
#include "panel/NotchView.h"
#include "platform/DesktopEffects.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "settings/BrandAssets.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

using Step = OnboardingStep;

// Tests for a leading prefix, not for order. "need-" thus matches "need-copy" and "need-login:…",
// but not "needs", the button that opens the popover.
bool after(const std::string& id, const std::string& prefix) { return id.starts_with(prefix); }

}  // namespace

// The callbacks handed to the base capture `this` and read members initialised after the base,
// such as motion_ and model_. They may therefore be called only once the initialiser list is
// through.
OnboardingWindow::OnboardingWindow(Services services, std::function<void()> finished,
                                   std::function<void()> closed, QWidget* parent)
    : PaintedHost({.controls =
                     [this] {
                         // Taken from `order`, not `hits`: it also holds the controls scrolled out
                         // of sight, which Tab must still reach.
                         std::vector<PaintedControls::Control> controls;
                         for (const OnboardingView::Hit& hit : drawing().order)
                             controls.push_back({hit.id, hit.rect, hit.enabled});
                         return controls;
                     },
                 .at = [this](QPointF point) -> std::optional<std::string> {
                     // Disabled controls are passed over here, so what lies beneath one can take
                     // the point.
                     const auto hit = OnboardingView::hitAt(drawing(), point);
                     return hit ? std::optional(hit->id) : std::nullopt;
                 },
                 .press =
                     [this](const std::string& id) {
                         // The control is looked up afresh by its id, so the press works with its
                         // present payload. An id that is no longer drawn does nothing.
                         if (const auto hit = control(id)) press(*hit);
                     },
                 .litChanged =
                     [this](const auto& from, const auto& to) {
                         // The motion has to hear of the change first: schedule() asks it whether
                         // anything moves, and would otherwise leave the driver stopped.
                         motion_.hoverChanged(from, to, motionTime());
                         schedule();
                     },
                 .heldChanged =
                     [this](const auto& from, const auto& to) {
                         motion_.pressChanged(from, to, motionTime());
                         schedule();
                     },
                 .reveal = [this](const std::string& id) { reveal(id); },
                 .changed = [this] { update(); }},
                  PaintedControls::AtEnd::wrap, QPainter::Antialiasing | QPainter::SmoothPixmapTransform, parent,
                  Qt::Window),
      services_(std::move(services)),
      pictures_(new PetPictures(this)),
      model_(services_.onboarding, OnboardingProgress{&services_.settings}, std::nullopt, services_.check),
      finished_(std::move(finished)),
      closed_(std::move(closed)),
      shownStep_(model_.step()),
      motion_(model_.step(), {reduceMotion(), services_.still}, 0),
      shownBar_(bar()),
      driver_(new FrameDriver(*this)) {
    BrandAssets::dressWindow(*this, defaultSize);
    // Tab and Shift+Tab step through the drawn controls; the window takes the keyboard itself.
    setFocusPolicy(Qt::StrongFocus);
    // Without a function to ask, the tool counts as present.
    codexTool_ = !services_.codexTool || services_.codexTool();
    // The motion's clock: its first screen enters from 0.
    started_.start();
    // Only the intervals and connections are set here. follow() starts and stops both timers.
    permissionPoll_.setInterval(1000);
    connect(&permissionPoll_, &QTimer::timeout, &model_, &OnboardingModel::refreshPermissions);
    codexPoll_.setInterval(3000);
    connect(&codexPoll_, &QTimer::timeout, this, [this] {
        codexTool_ = !services_.codexTool || services_.codexTool();
        services_.check.pollCodex();
    });
    connect(&model_, &OnboardingModel::changed, this, &OnboardingWindow::follow);
    // Pictures and frames arrive after the drawing that first asked for them, so their arrival has
    // to repaint the window.
    connect(pictures_, &PetPictures::ready, this, qOverload<>(&QWidget::update));
    if (services_.usage) connect(services_.usage, &UsageMonitor::limitsChanged, this, qOverload<>(&QWidget::update));
    if (services_.characters) {
        connect(services_.characters, &CharacterCache::idChanged, this, qOverload<>(&QWidget::update));
        connect(services_.characters, &CharacterCache::framesReady, this, qOverload<>(&QWidget::update));
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) becameActive();
    });
    // Finishing closes the window first; then the creator hears of it.
    QPointer<OnboardingWindow> self(this);
    // Must come before petMascot(): only with demo_ in place does that return the scene's mascot,
    // and the signal has to be tied to the one being shown.
    buildMiniature();
    if (MascotDirector* mascot = petMascot())
        connect(mascot, &MascotDirector::changed, this, &OnboardingWindow::sceneChanged);
    PanelAccessibility::install();
    // The callback is copied out before close(), because the window may be gone afterwards. It can
    // then still be called without touching a member.
    model_.setFinished([self] {
        std::function<void()> finished = self ? self->finished_ : nullptr;
        if (self) self->close();
        if (finished) finished();
    });
    // No change has been signalled for the first step yet, so the timers, the scene and the pet
    // are brought in line with it by hand.
    follow();
}

OnboardingWindow::~OnboardingWindow() {
    // The miniature reads the demo's model: it goes first.
    delete miniature_;
    miniature_ = nullptr;
}

// Makes the welcome scene and the panel that shows it. Without a demo or a way to make the view,
// miniature_ stays null and miniatureFrame() gives an empty image. If only the view fails, demo_
// remains and its mascot still serves the pet step.
void OnboardingWindow::buildMiniature() {
    if (!services_.demo || !services_.makeView) return;
    demo_ = services_.demo();
    if (!demo_) return;
    PanelViewSetup setup;
    setup.model = &demo_->model();
    setup.commands = &demo_->commands();
    setup.approval = services_.approval;
    setup.setup = &services_.check;
    setup.services = demo_->panelServices(services_.approval, &services_.check);
    setup.screenID = 1;
    // The strip as wide as on a screen with a notch of 185 points.
    static const double compact = PetBox::layout(1, 32, 185).strip.width;
    // The width was worked out from a height of 32 and a notch of 185, the same numbers set below
    // as compactHeight and notchGap. Change them together, or the strip no longer fits its gap.
    setup.compact = compact;
    setup.compactHeight = 32;
    setup.scale = 1;
    setup.notchGap = 185;
    // Never shown: its frames are drawn into the window's picture, so it takes no clicks and
    // no focus and lies over the backdrop like the real panel over the desktop.
    miniature_ = services_.makeView(setup);
    if (!miniature_) return;
    miniature_->setAttribute(Qt::WA_DontShowOnScreen);
    // No desktop shows through a picture: the surface is drawn solid.
    if (auto* notch = qobject_cast<NotchView*>(miniature_)) notch->setSolid(true);
    miniature_->resize(defaultSize.width(), 236);
    miniature_->setAccessibleName(WelcomeScreen::miniatureLabel);
    // The miniature moves on the window's frames: every change of the scene asks for them
    // (after the miniature has read it).
    SessionModel& model = demo_->model();
    for (auto signal : {&SessionModel::sessionsChanged, &SessionModel::autoFocusChanged})
        connect(&model, signal, this, &OnboardingWindow::sceneChanged);
    connect(&model, &SessionModel::gulpTickChanged, this, &OnboardingWindow::sceneChanged);
    connect(&model, &SessionModel::expandedValueChanged, this, &OnboardingWindow::sceneChanged);
}

// Renders the miniature into a picture, on the welcome step and for as long as that step is still
// leaving. At other times it gives a null image, which saves the rendering and draws nothing.
QImage OnboardingWindow::miniatureFrame(double time) const {
    const auto leaving = motion_.leaving(time);
    if (!miniature_ || (model_.step() != Step::welcome && !(leaving && leaving->step == Step::welcome))) return {};
    // The picture is made in device pixels and then told its ratio. At a ratio of 2 the 236 points
    // of height become 472 pixels, so the miniature stays sharp.
    const qreal ratio = devicePixelRatioF();
    QImage image(QSize(miniature_->width(), miniature_->height()) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and DrawChildren alone paints no widget background, so
    // whatever the view leaves bare would show as noise.
    image.fill(Qt::transparent);
    miniature_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Two flags remember the last call: demoShown_ that the step was welcome, demoRunning_ that the
// scene was playing. Hiding the window on the welcome step only halts the scene, and showing it
// plays on. Leaving the step or closing resets it.
void OnboardingWindow::followDemo() {
    // Still: the miniature keeps the working session with the panel closed.
    if (!demo_ || services_.still) return;
    const bool welcome = model_.step() == Step::welcome && !closing_;
    if (!welcome && demoShown_) {
        // Leaving the step: coming back plays the scene from its start.
        demo_->reset();
        // With demoRunning_ cleared too, the comparison below finds nothing to change, so a scene
        // just reset is not halted as well.
        demoShown_ = demoRunning_ = false;
    }
    demoShown_ = welcome;
    // The scene runs while the step is on screen; hiding the window stops it where it stands.
    const bool run = welcome && model_.visible();
    // follow() runs on every model change, so play() and halt() are called only when the answer
    // differs from the last one.
    if (run == demoRunning_) return;
    demoRunning_ = run;
    if (run)
        demo_->play();
    else
        demo_->halt();
}

// Gathers what the drawing needs for one moment. A step that is still leaving is drawn beside the
// new one, so its pictures are supplied until it is gone.
OnboardingView::Drawing OnboardingWindow::drawingAt(double time) const {
    OnboardingView::Inputs inputs;
    inputs.pointer = {controls().lit(), controls().held(), controls().ringed()};
    inputs.popover = popover_;
    inputs.popoverScroll = popoverScroll_;
    inputs.rowsScroll = rowsScroll_;
    inputs.petScroll = petScroll_;
    inputs.needStatus = services_.needStatus;
    inputs.codexTool = codexTool_;
    inputs.menuInTray = services_.menuInTray;
    // The look the motion holds, not the desktop's switch: follow() renews it only when the step
    // changes, so the drawing and the motion agree throughout a step.
    inputs.reduceMotion = motion_.look().reduceMotion;
    inputs.motion = &motion_;
    inputs.time = time;
    inputs.miniature = miniatureFrame(time);
    const auto leaving = motion_.leaving(inputs.time);
    if ((model_.step() == Step::pet || (leaving && leaving->step == Step::pet)) && services_.characters) {
        inputs.packs = services_.characters->packs();
        inputs.chosenPack = services_.characters->id();
        // A pack whose picture is not there yet gets a null image. PetPictures::ready repaints the
        // window later.
        inputs.thumbnail = [pictures = pictures_](const PackInfo& pack) {
            return pictures->picture(pack).image.value_or(QImage());
        };
        inputs.liveFrame = liveFrame();
    }
    return OnboardingView::build(model_, inputs);
}

// Starts the mascot's routine when the pet step comes on screen and ends it when the step, the
// window or the onboarding goes. petRunning_ keeps repeated calls from starting the routine again.
void OnboardingWindow::followPet() {
    MascotDirector* mascot = petMascot();
    const bool run = mascot && model_.step() == Step::pet && model_.visible() && !closing_ && !services_.still;
    if (run == petRunning_) return;
    petRunning_ = run;
    if (run) {
        mascot->startRoutine();
    } else if (mascot && demo_ && mascot == demo_->mascot()) {
        // The scene's own mascot rests with the step; the app's keeps its own routine.
        mascot->stop();
    }
}

MascotDirector* OnboardingWindow::petMascot() const {
    // The welcome scene's mascot, the same one the pet step shows alive; the app's own without
    // a scene.
    if (demo_)
        if (MascotDirector* mascot = demo_->mascot()) return mascot;
    return services_.mascot;
}

// The chosen character in the mascot's pose of the moment. If that frame is not available, the
// first idle frame stands in, so the place does not go blank while frames load.
QImage OnboardingWindow::liveFrame() const {
    if (!services_.characters) return {};
    if (MascotDirector* mascot = petMascot()) {
        // Milliseconds to seconds on the window's own clock: 2500 becomes 2.5.
        const double t = static_cast<double>(started_.elapsed()) / 1000;
        const auto [clip, frame] = shownFrame(mascotLook(*mascot, t), true);
        const QImage image = services_.characters->frames(clip, frame, mascotPixels(148, 1));
        if (!image.isNull()) return image;
    }
    return services_.characters->frames("idle", 0, mascotPixels(148, 1));
}

// Runs once from the constructor and then on every change of the model, not just a new step.
// Whatever it starts is therefore guarded by a comparison with the state before.
void OnboardingWindow::follow() {
    // Every step is drawn anew from the top, without what the last one had open.
    const double now = motionTime();
    // The motion is given the old bar, so this must stand before shownBar_ is overwritten. Only
    // the primary title is compared: a change of the secondary title alone is taken over without a
    // motion.
    if (model_.primaryTitle() != shownBar_.primary) motion_.barChanged(shownBar_, now);
    shownBar_ = bar();
    if (model_.step() != shownStep_) {
        shownStep_ = model_.step();
        // The desktop's switch as it is now: it may have changed since the last step.
        motion_.setLook({reduceMotion(), services_.still});
        motion_.goTo(model_.step(), now);
        popover_.reset();
        popoverScroll_ = rowsScroll_ = petScroll_ = 0;
        mutableControls().reset();
        // The machine may have changed since the window was built.
        if (model_.step() == Step::test) codexTool_ = !services_.codexTool || services_.codexTool();
    }
    // Asks at once, since the timer's first tick comes only after a second. The isActive() test
    // keeps later calls from asking again and from restarting the interval.
    if (model_.pollsPermissions() && !permissionPoll_.isActive() && !services_.still) {
        model_.refreshPermissions();
        permissionPoll_.start();
    } else if (!model_.pollsPermissions()) {
        permissionPoll_.stop();
    }
    // Still: the rows show what the check holds, with no probe, tools or poll.
    const bool live = model_.visible() && model_.step() == Step::test && !services_.still && !closing_;
    // Only the change to live starts the checks. Further calls on the test step leave them alone,
    // while one that finds the window hidden clears rowsLive_, so showing it again tests anew.
    if (live && !rowsLive_) startLiveChecks();
    if (!live) codexPoll_.stop();
    rowsLive_ = live;
    // The scene and the pet are set going or stopped before schedule(), because moving() looks at
    // the miniature's running frames.
    followDemo();
    followPet();
    schedule();
    update();
    PanelAccessibility::contentChanged(this);
}

// What the bar shows now, kept by follow() to compare with the next change. The last value is
// false on the welcome step, where press() ignores "back" as well.
OnboardingMotion::Bar OnboardingWindow::bar() const {
    return {model_.primaryTitle(), model_.secondaryTitle(), model_.step() != Step::welcome};
}

// Seconds since the window was built: 1,500,000,000 ns gives 1.5. Before the clock is started it
// gives 0, the time the motion is constructed with.
double OnboardingWindow::motionTime() const {
    return started_.isValid() ? static_cast<double>(started_.nsecsElapsed()) / 1e9 : 0;
}

bool OnboardingWindow::reduceMotion() const { return services_.effects && services_.effects->reduceMotion(); }

// Whether another frame is needed. Still, closing or hidden ends it even in the middle of a
// motion. After that the pet step moves for as long as it has characters and a mascot, the welcome
// step only while the miniature has frames running, and the other steps rest.
bool OnboardingWindow::moving() const {
    if (services_.still || closing_ || !model_.visible()) return false;
    if (motion_.moving(motionTime())) return true;
    if (model_.step() == Step::pet) return services_.characters && petMascot();
    if (model_.step() == Step::welcome)
        if (auto* notch = qobject_cast<NotchView*>(miniature_))
            return notch->frames().running() || notch->badgeFramesRunning();
    return false;
}

// Can be called at any time and any number of times: a running driver is not started again. Call
// it after anything that may begin or end a motion.
void OnboardingWindow::schedule() {
    if (moving()) {
        if (!driver_->running()) driver_->start();
    } else {
        driver_->stop();
    }
}

// Only the welcome step repaints here. On the pet step the driver already brings the mascot's
// changes frame by frame.
void OnboardingWindow::sceneChanged() {
    schedule();
    // Shown even when nothing goes on moving afterwards.
    if (model_.step() == Step::welcome) update();
}

// The poll first fires after three seconds, so the test is run straight away.
void OnboardingWindow::startLiveChecks() {
    retest();
    codexPoll_.start();
}

void OnboardingWindow::retest() {
    // A test asked for while one runs makes that one run once more.
    services_.check.runTest();
}

// While another program was in front, a tool may have been installed or a permission given, so the
// step is entered afresh. The rows are rechecked only where they are live.
void OnboardingWindow::becameActive() {
    if (closing_ || services_.still) return;
    codexTool_ = !services_.codexTool || services_.codexTool();
    model_.enterStep();
    if (rowsLive_) services_.check.recheck();
}

std::vector<PlacedElement> OnboardingWindow::accessibleElements() {
    // Where they are on the window, shrunk with it on a small screen.
    std::vector<PlacedElement> elements = drawing().list.elements();
    for (PlacedElement& element : elements) element.rect = fromDrawing(element.rect);
    return elements;
}

// `position` is in the window's coordinates and has to be turned into the drawing's, which differ
// when the window is shrunk.
void OnboardingWindow::pressAt(QPointF position) {
    if (const auto hit = OnboardingView::hitAt(drawing(), toDrawing(position))) press(*hit);
}

// Carries out a control by its id. The order matters: the scrolling areas drop out first, then an
// open popover takes what is not its own, and only then do the ids act.
void OnboardingWindow::press(const OnboardingView::Hit& hit) {
    const std::string& id = hit.id;
    // The areas take the pointer but do nothing when pressed. Returning before the popover test is
    // what lets a click on the popover's empty space leave it open.
    if (id == "popover" || id == "rows" || id == "pets") return;
    // The popover's own controls begin with "need-". "needs" does not, so pressing the button that
    // opened the popover closes it instead of opening it again.
    if (popover_ && !after(id, "need-")) {
        // A click outside the open popover only closes it.
        popover_.reset();
        update();
        PanelAccessibility::contentChanged(this);
        return;
    }
    if (id == "primary") {
        model_.primary();
    } else if (id == "secondary") {
        model_.advance();
    } else if (id == "back") {
        // The step before is the one numbered one lower, so the enum's order is the order of the
        // screens. The welcome step is kept out, as nothing comes before it.
        if (model_.step() != Step::welcome && !model_.busy())
            model_.go(static_cast<Step>(static_cast<int>(model_.step()) - 1));
    } else if (after(id, "agent:")) {
        if (const auto agent = agentFromRaw(id.substr(6))) model_.toggle(*agent);
    } else if (id == "needs" || id == "facts") {
        popover_ = id == "needs" ? OnboardingView::Popover::needs : OnboardingView::Popover::facts;
        popoverScroll_ = 0;
        // Opened from the keyboard: it goes on inside the popover.
        if (controls().ringed()) mutableControls().step(true);
    } else if (id == "retest") {
        retest();
    } else if (after(id, "row:")) {
        // Splits at the last colon. In "row:abc:2" it stands at 7, so the agent is substr(4, 3),
        // "abc", and the action is 2. std::stoi throws if no number follows, so the id must end in
        // one.
        const std::size_t colon = id.rfind(':');
        const auto agent = agentFromRaw(id.substr(4, colon - 4));
        const auto action = static_cast<SetupAction>(std::stoi(id.substr(colon + 1)));
        if (!agent) return;
        if (action == SetupAction::retest)
            services_.check.retest(*agent);
        else if (action == SetupAction::connect)
            services_.check.connect(*agent);
        else
            services_.check.performAgentAction(action, *agent);
    } else if (after(id, "permission:")) {
        for (OnboardingPermission p : allPermissions)
            if (rawValue(p) == id.substr(11)) model_.request(p);
    } else if (after(id, "pet:")) {
        const std::string pack = id.substr(4);
        // The pack already chosen is not picked again, but the mascot waves either way, so every
        // press on a pet gets an answer.
        if (!services_.characters || services_.characters->id() != pack) model_.services().pickPet(pack);
        if (MascotDirector* mascot = petMascot()) mascot->gesture("wave");
    } else if (id == "help") {
        services_.opener.openURL(PetScreen::helpPage);
    } else if (after(id, "row-copy:")) {
        systemPasteboard()->setText(hit.payload);
    } else if (after(id, "need-copy")) {
        systemPasteboard()->setText(hit.payload);
    } else if (after(id, "need-login:")) {
        // Providers and agents share their raw names.
        if (const auto agent = agentFromRaw(id.substr(11)))
            services_.check.performAgentAction(SetupAction::login, *agent);
    } else if (after(id, "need-page:")) {
        if (const auto provider = providerFromRaw(id.substr(10)))
            services_.opener.openURL(AgentNeed::of(*provider).page);
    }
    // A popover opened above is the window's own state, which the model does not signal, so the
    // repaint is asked for here.
    update();
    PanelAccessibility::contentChanged(this);
}

// Goes out by way of the pet step and the model's own advance(), rather than closing the window
// directly.
void OnboardingWindow::finish() {
    model_.go(Step::pet);
    model_.advance();
}

// Once closing_ is set, a late show or state change cannot make the model visible again and so
// restart its work.
void OnboardingWindow::setShown(bool shown) { model_.setVisible(shown && !closing_); }

DisplayList OnboardingWindow::paintedList() { return drawing().list; }

// After each frame schedule() asks again whether anything moves. This is how the driver stops once
// a motion has run out.
void OnboardingWindow::painted() {
    driver_->framePainted();
    schedule();
}

// The areas that press() ignores keep the arrow, so the hand promises only what a click can do.
void OnboardingWindow::pointerMoved() {
    const auto& hovered = controls().hovered();
    const bool clickable = hovered && *hovered != "popover" && *hovered != "rows" && *hovered != "pets";
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OnboardingWindow::pressedElsewhere(QMouseEvent* event) {
    // A click beside an open popover closes it.
    if (event->button() != Qt::LeftButton || !popover_) return;
    popover_.reset();
    update();
    PanelAccessibility::contentChanged(this);
}

// Looks in `hits` first, for the control as the pointer finds it, then in `order`, which also has
// those scrolled out of sight. Without the second a control reached by Tab might not be found.
std::optional<OnboardingView::Hit> OnboardingWindow::control(const std::string& id) const {
    const OnboardingView::Drawing drawn = drawing();
    for (const auto* list : {&drawn.hits, &drawn.order})
        for (const OnboardingView::Hit& hit : *list)
            if (hit.id == id) return hit;
    return std::nullopt;
}

// Scrolls a control's area just far enough that the control lies inside it with a margin of 8
// points. Only `order` is searched for the control, since one out of sight may be missing from
// `hits`.
void OnboardingWindow::reveal(const std::string& id) {
    const OnboardingView::Drawing drawn = drawing();
    const auto found = std::find_if(drawn.order.begin(), drawn.order.end(),
                                    [&](const OnboardingView::Hit& hit) { return hit.id == id; });
    // A control outside the scrolling areas is always in place and needs no scrolling.
    if (found == drawn.order.end() || found->area.empty()) return;
    const auto area = std::find_if(drawn.hits.begin(), drawn.hits.end(),
                                   [&](const OnboardingView::Hit& hit) { return hit.id == found->area; });
    if (area == drawn.hits.end()) return;
    double& offset = found->area == "rows" ? rowsScroll_ : found->area == "pets" ? petScroll_ : popoverScroll_;
    const bool sideways = found->area == "pets";
    const double margin = 8;
    // Distances from the area's edges as scrolled now, so they can be added to the offset. With an
    // area from 100 to 458 and a control from 470 to 500, `end` is 42 and the offset grows by 50,
    // which puts the control's bottom at 450.
    const double start = sideways ? found->rect.left() - area->rect.left() : found->rect.top() - area->rect.top();
    const double end = sideways ? found->rect.right() - area->rect.right() : found->rect.bottom() - area->rect.bottom();
    if (start < margin)
        offset += start - margin;
    else if (end > -margin)
        offset += end + margin;
    // An area's payload is its furthest scroll, written as a number; std::stod throws on anything
    // else. The clamp also drops the margin at the ends: a first control asking for -8 stays at 0.
    offset = std::clamp(offset, 0.0, std::stod(area->payload));
    update();
}

void OnboardingWindow::wheelEvent(QWheelEvent* event) {
    const QPointF at = toDrawing(event->position());
    const auto hit = OnboardingView::hitAt(drawing(), at);
    if (!hit) return;
    // A usual wheel notch is 120, which gives 30 points. The sign is turned because a positive
    // angle means towards the start. Both axes are added, so an upright wheel also moves the pets
    // sideways.
    const double delta = -event->angleDelta().y() / 4.0 - event->angleDelta().x() / 4.0;
    // The scrolling area under the pointer says how far it scrolls.
    auto scroll = [&](double& offset, const std::string& area) {
        // The control hit has a payload of its own or none, so the area is looked up by its id to
        // learn its limit.
        for (const OnboardingView::Hit& h : drawing().hits)
            if (h.id == area && h.rect.contains(at))
                offset = std::clamp(offset + delta, 0.0, std::stod(h.payload));
    };
    // The area is chosen by the control's id, not by its `area` field. A new kind of control
    // inside an area has to be added here, or the wheel does nothing over it.
    if (hit->id == "popover" || after(hit->id, "need-"))
        scroll(popoverScroll_, "popover");
    else if (hit->id == "rows" || after(hit->id, "row:") || after(hit->id, "row-copy:"))
        scroll(rowsScroll_, "rows");
    else if (hit->id == "pets" || after(hit->id, "pet:"))
        scroll(petScroll_, "pets");
    update();
}

// Gets the keys the controls did not take. What is not handled here goes on to QWidget.
void OnboardingWindow::keyElsewhere(QKeyEvent* event) {
    // Space and Return on the control the keyboard is on went to the controls.
    switch (event->key()) {
        // This goes through press(), so with a popover open Return only closes it and the step
        // does not move on.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Else the primary button is the window's default.
            if (!model_.busy()) press({"primary", {}, true, {}});
            return;
        case Qt::Key_Escape:
            if (popover_) {
                // The keyboard goes back to the button that opened it.
                const bool ring = controls().ringed().has_value();
                // The ring and the anchor are read before the popover is cleared, since the anchor
                // depends on which one was open. The ring comes back only if the keyboard had it.
                const std::string anchor = *popover_ == OnboardingView::Popover::needs ? "needs" : "facts";
                popover_.reset();
                mutableControls().focus(anchor, ring);
                PanelAccessibility::contentChanged(this);
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (popover_)
                // The open popover scrolls from the keyboard too.
                for (const OnboardingView::Hit& h : drawing().hits)
                    if (h.id == "popover") {
                        const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
                        const bool down = event->key() == Qt::Key_Down || event->key() == Qt::Key_PageDown;
                        // A page keeps 40 points of the old view: in a popover 500 high it moves
                        // 460. An arrow key moves 40.
                        const double by = (page ? h.rect.height() - 40 : 40) * (down ? 1 : -1);
                        popoverScroll_ = std::clamp(popoverScroll_ + by, 0.0, std::stod(h.payload));
                        update();
                        return;
                    }
            break;
        default: break;
    }
    QWidget::keyPressEvent(event);
}

std::optional<PaintedHost::Tip> OnboardingWindow::tipAt(QPointF point) const {
    if (const auto hit = OnboardingView::shownAt(drawing(), point); hit && !hit->tip.isEmpty())
        return Tip{hit->tip, hit->rect};
    return std::nullopt;
}

// A window can be shown minimised, which counts as not shown.
void OnboardingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setShown(!isMinimized());
}

void OnboardingWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setShown(false);
}

// Qt still calls a minimised window visible, so both are asked.
void OnboardingWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) setShown(isVisible() && !isMinimized());
}

// The base class decides first whether the close is accepted. A refused close changes nothing
// here, and a second one does not repeat the clean-up.
void OnboardingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted() || closing_) return;
    // Set before the model is told: a follow() that this sets off must already see the closing, or
    // it could start the scene, the checks or the driver again.
    closing_ = true;
    // A window reopened after the onboarding was done forgets where it was left.
    OnboardingProgress::clearIfDone(services_.settings);
    model_.setVisible(false);
    permissionPoll_.stop();
    codexPoll_.stop();
    driver_->stop();
    // closing_ now makes its run condition false, so a mascot of the scene still in its routine is
    // stopped.
    followPet();
    if (demo_) demo_->reset();
    // When the onboarding is completed, this is heard before finished_, because the model's
    // callback closes the window first.
    if (closed_) closed_();
}

}  // namespace pindle
