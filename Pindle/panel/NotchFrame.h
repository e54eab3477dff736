#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/Limits.h"
#include "RivirOzid/TokenCount.h"
#include "RivirOzid/Geometry.h"
#include "RivirOzid/LimitHeader.h"
#include "RivirOzid/PetBox.h"
#include "RivirOzid/Provider.h"
#include "panel/LimitCard.h"
#include "mascot/MascotView.h"
#include "panel/AgentCounter.h"
#include "panel/ClosedStripProviders.h"
#include "ui/DisplayList.h"
#include "ui/NotchShape.h"
#include "panel/NotchSurface.h"
#include "panel/PanelBeam.h"
#include "panel/PanelMotion.h"
#include "ui/Transition.h"

// One frame of a screen's panel view as a pure function of what it was given, what it read
// and its own state at one evaluation time: the closed strip, the surface morphing into the
// open panel, and the frames handed to what sits inside (mascot, limits, open content).
// Lengths are canvas units (points at scale 1) unless a name says points.
namespace pindle {

// The canvas the view lays out on, scaled by the screen's panel scale from the top centre.
inline constexpr double canvasWidth = PetBox::panelBaseWidth;
inline constexpr double canvasHeight = PetBox::panelBaseHeight;
// The open panel's room below its content, units.
inline constexpr double contentBottomPadding = 12;

// Set once by the application delegate when it builds the panel for a screen.
struct NotchPlacement {
    std::uint32_t screenID = 0;
    double compact = PetBox::plainStripWidth;  // closed strip width, units
    double compactHeight = 24;                 // closed strip height, units
    double scale = 1;                          // 1.0 to 1.4
    double notchGap = 0;                       // physical notch width, points
    // How tall the open panel may grow on its screen, units: a short screen or a dock leaves
    // less than the panel's own bound.
    double room = PetBox::openMaxHeight;
};

// The open panel's greatest height on its screen, units.
double openHeightLimit(const NotchPlacement& placement);

// What one evaluation reads of the store, the settings and the desktop.
struct NotchReading {
    std::optional<std::uint64_t> sessionsRevision;          // the store's list it was read from
    std::optional<std::uint64_t> cardsRevision;             // and its cards
    bool expanded = false;
    std::uint32_t activeScreen = 0;
    std::optional<std::string> autoFocus;
    std::optional<Agent> autoFocusAgent;                    // the agent of the record it names
    bool autoGrown = false;
    bool hasFocusedCard = false;
    bool heldAnchor = false;  // the anchored card went but is held in its place
    std::vector<std::string> cards;                         // visible cards' ids, store order
    std::int64_t gulpTick = 0;
    std::vector<Provider> stripProviders;                   // the closed strip's limits
    std::vector<Provider> busyProviders;                    // working or waiting agents
    std::map<Provider, BusyCount> busy;                     // their sessions
    std::vector<Provider> providersWithLimits;              // of the strip, with a reading
    std::map<Provider, AgentLimits> limits;                 // the usage monitor's readings
    std::map<Agent, TokenTotals> tokens;                    // and token totals
    std::vector<Provider> tileProviders;                    // the open panel's limit tiles
    std::optional<Provider> limitCard;                      // whose detail card is open
    Date now;                                               // the store's clock
    bool showRemaining = false;                             // "limitShowRemaining"
    bool showTokens = false;                                // "limitShowTokens"
    std::map<Provider, double> ringShares;                  // the rings' shares as drawn now
    double cardGrowth = 1;                                  // the detail card growing in, 0 … 1
    bool widen = true;                                      // "widenWhileWorking"
    double glassTint = defaultGlassTint;
    bool showLimits = true;
    bool debugHover = false;
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool solid = false;
};

// The open panel's anchor, kept while it closes.
struct Held {
    std::optional<std::string> anchor;
    bool grown = false;
    bool operator==(const Held&) const = default;
};

// The view's own state.
struct NotchViewState {
    double cardHeight = 232;
    double anchorHeight = 0;
    PanelMotion motion;
    double measured = 0;
    std::optional<BeamRun> beam;
    Held held;
    Rect limitCard;
    bool showBubble = false;
    int bubbleToken = 0;
    // Animations this view runs beside its springs.
    std::optional<double> gulpStart;          // when the last bounce was triggered
    Transition widening = Transition::resting(0, 0.05);  // the strip's extra width, points
    Transition bubble = Transition::resting(0);          // the keep-awake bubble's presence
    BadgeClock counters;  // when each agent counter's animations began, by provider
};

enum class LimitsKind { none, closedLimits, limitTiles };

struct NotchFrame {
    double time = 0;
    bool openHere = false;
    bool cardAnchored = false;
    bool showingOpen = false;
    bool partlyOpen = false;
    PetBox::PanelMode mode = PetBox::PanelMode::closed;
    Held hold;
    std::optional<std::string> anchoredCard;
    double k = 1;       // the open content's reading factor
    double header = 0;  // header height x
    double openLimit = PetBox::openMaxHeight;  // the open panel's greatest height
    double openness = 0, height = 0, pet = 0, stage = 0, alpha = 0;

    PetBox::Layout layout;
    PetBox::RightBlock right;
    double closedWidth = 0;     // with the widening as drawn
    double extraUnits = 0;      // the widening as drawn (animated), units
    double reportedWidening = 0;  // points, for the delegate
    Size surfaceSize;             // points, for the delegate

    NotchShape shape;           // the current outline
    double surfaceShift = 0;    // right shift of the surface group
    QPointF gulp{1, 1};
    double fade = 1;            // cross-fade of open and closed surfaces under Reduce Motion
    SurfaceLook look;

    struct Row {
        Rect rect;              // the mascot row, relative to the surface's left edge
        double leading = 0, trailing = 0;
        double opacity = 1;
    } row;
    struct Mascot {
        Rect frame;             // relative to the surface's left edge
        bool inSlot = true;     // fully closed: in the row's slot; else a canvas overlay
        bool open = false;
        double side = 0;
        double travel = 0;
        double cupSize = 0;
        QPointF cupOffset;
        bool bubble = false;
        double bubbleOpacity = 0;
        double bubbleScale = 1;
    } mascot;
    struct Limits {
        LimitsKind kind = LimitsKind::none;
        double top = 0;         // LimitTiles' top padding
        double opacity = 1;
        LimitHeader::Fit fit;   // the tiles, in the open header's units
    } limits;
    // The closed strip's items at the row's trailing end (closedLimits only).
    struct StripSlot {
        StripItem item;
        Rect rect;              // relative to the surface's left edge
        double elapsed = 0;     // seconds since a counter's state last changed
    };
    std::vector<StripSlot> strip;
    struct Content {
        bool shown = false;
        Rect rect;              // laid-out frame, relative to the surface's left edge
        double scale = 1;
        double opacity = 0;
        double lift = 0;        // shifted up while it fades
    } content;
    std::optional<BeamRun> beam;  // live at this time
    Rect clipCard;                // the hovered limit card, units

    // The outline's frame (the canvas) in widget coordinates.
    QTransform canvasTransform;
    // The drawn outline in widget coordinates (what the window shows without translucency).
    QPainterPath outline() const;
};

// Computes the frame for time `t`. `widgetWidth` is the hosting widget's width in points.
NotchFrame notchFrame(const NotchPlacement& placement, const NotchReading& reading,
                      const NotchViewState& state, double t, double widgetWidth);

// The painted part of the frame: the surface, cross-faded under Reduce Motion, shifted and
// bounced; the beam over it; the agent counters of the closed strip.
DisplayList notchDisplayList(const NotchFrame& frame);
// Where the surface's left edge lies on the canvas, with the frame's shift.
double surfaceLeft(const NotchFrame& frame);

// The surface group's transform (shifted right, bounced about its top centre), canvas units.
QTransform surfaceGroupTransform(const NotchFrame& frame);
// Where the mascot sits, in canvas units before the surface group's transform.
MascotPlacement mascotPlacement(const NotchFrame& frame, const NotchPlacement& placement);
// The mascot's layers placed in the frame, for the list notchDisplayList() makes.
std::vector<Layer> placedMascotLayers(const NotchFrame& frame, const NotchPlacement& placement,
                                      const MascotLook& look, CharacterCache& characters,
                                      std::optional<double> sleepingSince);

// The limit tiles' row and the open card, in surface units (relative to the surface's left
// edge); the card's own height comes from drawing it.
QRectF tileRow(const NotchFrame& frame);
// The limit views of the frame: the closed strip's mini rings, or the open panel's tiles and
// the open detail card. `card` is set to the card's rectangle in surface units (empty when
// none shows).
// `help`, when given, gets the open panel's tooltips (the tiles' reset chips, the open card's
// figures) in the frame's canvas units.
std::vector<Layer> limitLayers(const NotchFrame& frame, const NotchReading& reading, QRectF& card,
                               std::vector<LimitCard::Help>* help = nullptr);
// What the mascot row and the open content are cut to, in canvas units: the panel's body, and
// below it the room round a limit card hanging out of it; the card reported to the frame, or
// `card` in surface units.
QPainterPath panelClipPath(const NotchFrame& frame, std::optional<QRectF> card = std::nullopt);
// Which providers have a reading worth drawing: a window or a problem; none while limits are
// hidden.
std::vector<Provider> providersWithLimits(const std::map<Provider, AgentLimits>& limits,
                                          const std::vector<Provider>& among, bool showLimits);

// The keep-awake cup on the mascot's frame while keep-awake is on, and its bubble beside the
// frame while the pointer rests on it. Rects in canvas units, like the layers' placement.
struct KeepAwakeDrawing {
    std::vector<Layer> layers;
    std::optional<QRectF> bubble;  // the whole bubble, which keeps it shown under the pointer
    std::optional<QRectF> button;  // where a click turns keep-awake on or off
};
KeepAwakeDrawing placedKeepAwake(const NotchFrame& frame, const NotchPlacement& placement, bool on,
                                 bool available);

// Helpers shared with the change handlers.
bool isOpenHere(const NotchPlacement& placement, const NotchReading& reading);
bool cardAnchored(const NotchPlacement& placement, const NotchReading& reading);
bool fullOpen(const NotchPlacement& placement, const NotchReading& reading);
Held currentHold(const NotchReading& reading);
PetBox::RightBlock rightBlock(const PetBox::Layout& layout, const NotchReading& reading);

}  // namespace pindle
