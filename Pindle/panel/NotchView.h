#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/FrameLoop.h"
#include "platform/ServerPictures.h"
#include "ui/DisplayList.h"
#include "ui/FrameDriver.h"
#include "panel/PanelServices.h"
#include "panel/ClickGuard.h"
#include "panel/HorizontalSwipe.h"
#include "panel/LimitTiles.h"
#include "panel/NotchViewModel.h"
#include "panel/ContentHold.h"
#include "panel/OpenContent.h"
#include "ui/PanelAccessibility.h"
#include "panel/ReplyCard.h"
#include "ui/ShadowPainter.h"
#include "ui/PaintedControls.h"

class QTimer;
class QWindow;

namespace pindle {

class CharacterCache;
class DesktopEffects;
class KeyboardFocus;
class MascotDirector;
class ReplyInput;
class PanelClock;
class PanelCommands;
class SessionModel;
class UpdateCheck;

// What the application delegate hands each screen's view.
struct NotchViewSetup {
    NotchPlacement placement;
    std::function<void(Size)> surfaceChanged;       // the drawn surface, points
    std::function<void(double)> closedExtraChanged; // the closed strip's widening, points
    std::function<void(Rect)> limitCardChanged;     // the hovered limit card, panel points
    // The top of the card a compact panel shows, panel points; none unless it is compact.
    std::function<void(std::optional<double>)> compactCardChanged;
    std::function<void()> openSetupTest;            // the settings' setup test
    // The release on offer and where its notice leads; no notice without them.
    UpdateCheck* updates = nullptr;
    std::function<void()> openDownload = {};
    // The mascot drawn in the strip and the open panel; none without both.
    MascotDirector* mascot = nullptr;
    CharacterCache* characters = nullptr;
    // The limits, the Codex approval, the setup check, the keep-awake switch and the settings
    // the view reads besides the model.
    PanelServices services = {};
    // The strip's turning counters may be left to the display server while the panel rests:
    // only for a view that is its window's own drawing, not one painted into another.
    bool serverBadges = false;
};

// The content of one screen's panel: the closed strip and the open panel grown out of it.
// It reads a session model and the settings, asks its PanelCommands for what the user does,
// keeps its springs in a NotchViewModel, and paints the view model's display list; its frame
// driver runs only while something moves.
class NotchView : public QWidget, public AccessibleSurface, private NotchViewModel::Host {
    Q_OBJECT

public:
    NotchView(SessionModel& sessions, PanelCommands& commands, PanelClock& clock,
              DesktopEffects& effects, NotchViewSetup setup, QWidget* parent = nullptr);
    ~NotchView() override;

    // What the view last read, and its frame at a time (panel seconds).
    const NotchReading& reading() const { return reading_; }
    NotchFrame frameAt(double t) const;
    const NotchViewModel& model() const { return model_; }
    const PanelServices& services() const { return setup_.services; }
    const FrameDriver& frames() const { return *driver_; }
    // The drawn outline in the view's coordinates (the window's shape without a compositor).
    const QPainterPath& drawnOutline() const { return outline_; }
    const Backdrop& backdrop() const { return backdrop_; }
    // What the view paints at a time (panel seconds): the surface and the mascot on it.
    DisplayList displayList(double t);
    // The mascot's box in the view's coordinates at a time, and what it tells assistive tools.
    QRectF mascotRect(double t) const;
    std::string mascotLabel() const;

    // The open content as drawn at a time, in its own units, and where it sits on the view.
    OpenContent::Drawing contentAt(double t) const;
    QTransform contentTransform(const NotchFrame& frame) const;
    const ContentState& contentState() const { return content_; }
    // Draws the cards of the open content; the reply cards unless told otherwise.
    void setCardDrawer(CardDrawer drawer);
    const ReplyCard::State& cardState() const { return cardState_; }
    // The director whose attention lights the cards' reply rows; none without a mascot.
    const MascotDirector* mascotDirector() const { return setup_.mascot; }
    // The reply box of a card while it shows, by the card's id.
    ReplyInput* replyInput(const std::string& id) const;
    // Widget areas that animate on their own (spinners, counters) at a time.
    QRegion movingRegion(double t) const;
    bool badgeFramesRunning() const;
    // The counters the display server turns on its own, by provider.
    std::vector<Provider> counterLoops() const;
    // Whether the server shows the mascot's frames.
    bool mascotPictured() const;
    // What the view paints over `area` (its own coordinates) at `t`, as a picture in `format`.
    QImage drawArea(const QRect& area, double t, QImage::Format format);
    // How often the open content was read from the model and laid out again: once per change,
    // never per frame.
    int contentReads() const { return contentReads_; }
    int contentBuilds() const { return contentBuilds_; }

    // A surrounding view asks for a flat, solid notch.
    void setSolid(bool solid);
    // Measures the open content laid out for a frame, in units; without one it is empty.
    void setContentMeasure(std::function<double(const NotchFrame&)> measure);
    // The hovered limit card, in panel-local points.
    void setLimitCard(Rect rect);
    // Reads everything again and runs the change handlers now.
    void sync();
    // How many times the view has read the model's list (once per change, or once per batch of
    // hook events).
    std::uint64_t modelReads() const { return reads_; }
    // Runs the change handlers at the clock's time, with what the view last read.
    void retime();
    // What a frame does before it is painted: the change handlers and their effects, the glass,
    // the reply boxes' places and whether more frames are needed. The frame driver runs it.
    void frameTick();
    // The limit tiles' hover and the open card's rectangle in the view's coordinates.
    const LimitTiles::Hover& limitHover() const { return limitHover_; }
    QRectF limitCardRect(double t) const;
    // The pointer over the open panel, in the view's coordinates (none: it left), as the
    // pointer pass publishes it through PointerTracker.
    void limitPointer(std::optional<QPointF> point);
    // Taps on a tile: the first opens its card, the next its usage page.
    bool tapLimitTile(QPointF position);

    // AccessibleSurface: what the view last drew, and a click's action at a point.
    std::vector<PlacedElement> accessibleElements() override;
    void pressAt(QPointF position) override;
    void press(const PlacedElement& element) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A press on the content: a button held, or a row that may be tapped or dragged aside.
    struct Press {
        ContentHit hit;
        QPointF at;
        QPointF last;           // where the drag was last fed
        double travelled = 0;   // the farthest the pointer went from `at`
        bool started = false;   // the drag has had its first event
        std::optional<HorizontalSwipe> drag;
    };

    double now() const;
    // What the view reads now; the lists of `previous` are taken over where they still hold.
    NotchReading read(NotchReading previous = {}) const;
    ContentReading readContent() const;
    // The open content's reading, read again from the model only after it changed, its cards
    // split around the anchored one.
    ContentReading& content() const;
    void splitCards() const;
    void evaluate(double now);
    // Tells assistive tools listening that the view's elements changed.
    void announce();
    // The pointer came onto the open content (true) or left it: while it rests there the
    // content holds still (ContentHold).
    void holdContent(bool over);
    // The user acted on the session `id`: it follows the store while the content holds.
    void release(std::string_view id);
    // Shows what waited, and holds again from there (the user cleared them all).
    void renewHold();
    // The content's state changed at `t` (hover, a press, a swipe): its drawing is stale.
    void contentMoved();
    void followContent(double now, bool force = false);
    OpenContent::Frame contentFrame(const NotchFrame& frame, bool settled) const;
    // The content as drawn at a time, drawn again only once it changed or time moved on.
    const OpenContent::Drawing& drawingAt(double t) const;
    // The reply boxes follow the content on the next turn of the loop.
    void placeSoon();
    bool placeQueued_ = false;
    double measureContent(const NotchFrame& frame) const;
    void schedule(double now);
    void badgeFrame();
    void stopBadgeFrames();
    void flushMascotDue();
    // Leaves the strip's turning counters to the display server, when it keeps pictures and
    // nothing else moves; false: the badge ticks paint them.
    bool serveCounters(double t);
    // The window whose server may show pictures over this view, when it may.
    QWindow* pictureWindow() const;
    void stopCounterLoops();
    // Shows the resting mascot's frame in the closed strip from the server's pictures; false:
    // the view paints it.
    bool showMascotPicture(const NotchFrame& frame, double t, const QRectF& box);
    QRegion movingRegion(const NotchFrame& frame, double t) const;
    QRectF mascotRect(const NotchFrame& frame, double t) const;
    void dropMascotPicture();
    // Draws the whole view again.
    void redraw();
    void recheckPictures();

    // The content point under a widget position, while the content shows.
    std::optional<QPointF> contentPoint(QPointF position) const;
    std::optional<ContentHit> hitAt(QPointF position, bool acting) const;
    void hover(QPointF position);
    void showHelp(QPointF position, QPointF global);
    void act(const ContentHit& hit);
    HorizontalSwipe& swipeFor(const std::string& id);
    bool offerToSwipes(HorizontalSwipe::Event event, QPointF position);
    void endWheelGesture();
    void scrollBy(QPointF position, double dy);
    // The innermost scrolling area under a widget position, as drawn now.
    std::optional<ScrollArea> scrollAreaAt(QPointF position) const;
    // Moves the area of `key` to `offset`.
    void scrollTo(const ScrollArea& area, double offset);
    // The scrolling areas that keep what they showed, as much of each as the panel shows at `t`
    // (none while the content is hidden).
    std::vector<ScrollArea> areasOnScreen(double t) const;
    // A frame drawn at `t` shows what of those areas it shows (ReadRecord); returns whether
    // anything was newly read.
    bool noteSeen(double t);
    // Draws again once what stands on screen has stood there long enough to be read: the allow
    // bar comes without the user moving again.
    void readWhenDue();
    QTimer* readDue_ = nullptr;
    // A code block clicked takes the keyboard: its keys page through it until the pointer
    // leaves, Escape or an answer gives the keyboard back.
    void keyScrolling(const std::optional<std::string>& area);
    void pressReply(const std::string& id, bool down);
    // The content's buttons as drawn at `t` in the view's coordinates, named by their keys.
    std::vector<PaintedControls::Control> contentButtons(double t) const;
    // The same buttons named by ContentHit::guardKey(), as the click guard learns them.
    std::vector<PaintedControls::Control> guardedButtons(double t) const;
    // The list's elements, each content button's bound to its button.
    std::vector<PlacedElement> placedElements(const DisplayList& list, double t) const;
    // Whether the click guard lets a click on `hit`, drawn at `t`, through: the pointer's
    // (`byPointer`) or an assistive tool's.
    bool guardTakes(const ContentHit& hit, double t, bool byPointer = false) const;
    // The content's buttons for the pointer's controls: the acting hits, named by their keys.
    PaintedControls::Hooks buttonHooks();
    // A button changed its light or press: the cards draw it so.
    void buttonLooksChanged();
    // A click on the button of this key, released where it was pressed.
    void clickButton(const std::string& key);
    // The model's reading flag follows the pointer over an open card's message.
    void followReading(std::optional<QPointF> position);
    void toggleOption(const Act::ToggleOption& which);
    void sendDraft(const std::string& id);
    // Puts the cards' reply boxes where the content drew their places.
    void placeEditors(double t);
    ReplyInput* makeEditor(const std::string& id, double scale);
    bool isCard(const std::string& id) const;
    // The card under the pointer when hovering changes its look: a finished one whose reply
    // box is closed.
    std::optional<std::string> hoveredCard() const;
    // The card under a widget position, as a swipe moves it.
    std::optional<SwipeTarget> cardAt(QPointF position) const;
    // The reply rows' pulses follow the cards shown and the mascot's attention.
    void followPulses(double now);
    void swipedCard(const std::string& id, double total);
    void hoverMascot(bool inside);
    void limitCardFollowed(std::optional<Provider> before, int showings);
    // Tells the model and the delegate where the open limit card is, when that changed.
    void reportLimitCard();
    // Tells the shell where the card of a compact panel begins: the pointer there does not grow it.
    void reportCompactCard();
    KeepAwakeDrawing keepAwakeAt(const NotchFrame& frame) const;
    // The director published something: redraw, and keep frames coming while it moves.
    void mascotChanged();
    bool mascotMoving(double t) const;
    bool moving(double t) const;
    void prepareGlass(const NotchFrame& frame);
    void followGlass(const NotchFrame& frame);
    QRectF surfaceRect(const NotchFrame& frame, const Rect& relative) const;

    // NotchViewModel::Host: effects wait until the evaluation that asked for them ends.
    void updateMascot() override;
    void setLimitsPanelOpen(bool open) override;
    void refreshLimits() override;
    void surfaceChanged(Size points) override;
    void closedExtraChanged(double points) override;
    void limitCardChanged(Rect rect) override;

    SessionModel& sessions_;
    PanelCommands& commands_;
    PanelClock& clock_;
    DesktopEffects& effects_;
    NotchViewSetup setup_;
    NotchViewModel model_;
    FrameDriver* driver_;
    ShadowPainter shadows_;
    NotchReading reading_;
    std::function<double(const NotchFrame&)> measure_;
    mutable ContentReading contentReading_;
    mutable std::vector<Session> cardList_;     // the model's visible cards at the last read
    // The reading last shown, every card in `others` and none arrived: what a hold starts from.
    ContentReading wholeReading() const;
    // While the pointer rests on the open content: the reading it came onto, and the sessions the
    // user acted on since.
    // The hold takes in the places of the cards that came while it lasts.
    mutable std::optional<ContentReading> hold_;
    std::set<std::string> released_;
    // Cards came in first while the content held: the cards' area shows its top.
    mutable bool revealCards_ = false;
    // Cards came while the content held: the cards' area makes room to show them whole.
    mutable bool revealWhole_ = false;
    // The card the panel was anchored on when the pointer came: a compact panel stays on it
    // while the pointer rests there, also when the store aims it at a newer card.
    std::optional<std::string> holdAnchor_;
    // Where the pointer rests on the held content, as it was last drawn.
    ContentHold::Resting resting() const;
    // The content's height, once what is fading in has come, as `resting` last found it; and
    // that height when what came under a resting pointer first went into the lists for want of
    // room (ContentState::heldHeight).
    mutable std::optional<double> settledHeight_, keptHeight_;
    // The card under the resting pointer and its top in the content, as `resting` last found
    // them once what is fading in has come; the one the content keeps where it stood when the
    // store changed under the pointer, until the content follows the change.
    mutable std::optional<double> restingCardTop_;
    mutable std::optional<std::pair<std::string, double>> pinned_;
    void bringBack();
    ClickGuard clickGuard_;
    mutable bool contentStale_ = true;          // the model changed since the content read it
    std::optional<std::string> anchor_;         // the card the content is anchored on
    // What the content state last followed; following the same again changes nothing.
    struct Followed {
        std::uint64_t read = 0;
        std::optional<std::string> anchor;
        bool animate = false;
        PetBox::PanelMode mode = PetBox::PanelMode::full;
        std::optional<std::string> hovered;
        bool operator==(const Followed&) const = default;
    };
    std::optional<Followed> followed_;
    bool catchUp_ = false;                      // the content was hidden while the model changed
    std::uint64_t reads_ = 0;                   // model reads of the content
    mutable std::uint64_t wholeRead_ = 0;       // the model read the content was last made from
    std::uint64_t holdFrom_ = 0;                // the model read the hold began with
    bool syncAfterBatch_ = false;               // the model changed during a batch of events
    std::uint64_t layout_ = 0;                  // changes of what the content lays out
    std::uint64_t drawn_ = 0;                   // changes of what the content draws
    // The content drawn for one time, and measured for one layout.
    struct DrawingCache {
        std::uint64_t generation = 0;
        double t = 0;
        PetBox::PanelMode mode = PetBox::PanelMode::full;
        double width = 0, stage = 0;
        OpenContent::Drawing drawing;
    };
    mutable std::optional<DrawingCache> drawing_;
    struct MeasureCache {
        std::uint64_t generation = 0;
        PetBox::PanelMode mode = PetBox::PanelMode::full;
        double width = 0, stage = 0, scale = 0;
        double height = 0;
        bool operator==(const MeasureCache&) const = default;
    };
    mutable std::optional<MeasureCache> measured_;
    mutable std::optional<std::pair<std::uint64_t, double>> contentRest_;
    mutable int contentReads_ = 0;
    mutable int contentBuilds_ = 0;
    ContentState content_;
    CardDrawer cards_;
    ReplyCard::State cardState_;
    // The buttons under the pointer and held, as every painted widget keeps them; the panel's
    // keyboard belongs to its reply boxes.
    PaintedControls buttons_;
    std::unique_ptr<KeyboardFocus> keyboard_;
    std::map<std::string, ReplyInput*> editors_;
    std::set<std::string> focusedOnce_;  // reply boxes that took the model's focus request
    std::optional<Press> press_;
    // A scroll bar's thumb being dragged: its area, and where on the thumb it was taken.
    struct BarDrag {
        std::string key;
        double grab = 0;  // content units below the thumb's top
    };
    std::optional<BarDrag> barDrag_;
    std::optional<std::string> keyedArea_;  // the code block the keys scroll
    std::map<std::string, HorizontalSwipe> swipes_;
    WheelGesture wheel_;
    QPointF lastPointer_;
    QTimer* wheelEnd_;
    QTimer* badgeTimer_;
    bool badgePaintDue_ = false;  // a tick's paint is posted; the next tick counts from it
    QRegion mascotDue_;  // the mascot's box, drawn again at the next badge tick
    struct CounterLoop {
        std::unique_ptr<FrameLoop> loop;
        QRect area;  // in the window's coordinates
        std::string signature;
        double started = 0;
        double period = 0;
    };
    std::unique_ptr<ServerPictures> mascotPictures_;
    QTimer* recheck_;
    // Cards were placed at a guessed height: the content is built again on the next turn of
    // the loop, learning a few more, until every card is placed as drawn.
    QTimer* learnCards_;
    void learnCardsIfGuessed(const OpenContent::Drawing& drawing) const;
    bool pulsesStale_ = false;  // the mascot changed while the content was hidden
    std::map<Provider, CounterLoop> counterLoops_;
    bool loopsRefused_ = false;  // the window's server keeps no pictures
    std::vector<std::function<void()>> effectsPending_;
    bool evaluating_ = false;
    bool solid_ = false;
    bool reduceMotion_ = false;
    bool compositing_ = false;
    bool wasOpen_ = false;
    bool mascotHovered_ = false;
    bool mascotOpen_ = false;
    std::optional<double> sleepingSince_;
    std::optional<QPointF> pressedOnMascot_;
    QTimer* sleepMark_ = nullptr;
    QRectF mascotDrawn_;
    std::optional<double> evaluatedAt_;  // the time of the frame whose paint comes next  // where the last paint drew the mascot
    Backdrop backdrop_;
    QRegion blurRegion_;
    QPainterPath outline_;
    LimitTiles::Hover limitHover_;
    // Each provider's ring share easing to its latest reading.
    std::map<Provider, Transition> ringShares_;
    // The detail card growing in when it opens from nothing.
    Transition cardGrowth_ = Transition::resting(1);
    void followRingShares(double t);
    NotchReading readingAt(double t);
    QRectF reportedCard_;
    std::optional<double> reportedCompactCard_;
    // The elements of the last list painted; stale once the view reads its model again.
    std::vector<PlacedElement> elements_;
    bool elementsStale_ = true;
    bool toggleKeepAwake(QPointF position);
    // The mascot's box on the surface, before the canvas's scale.
    QRectF mascotBox(const NotchFrame& frame, double t) const;
};

}  // namespace pindle
