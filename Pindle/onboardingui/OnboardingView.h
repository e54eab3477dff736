#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include "mascot/CharacterCache.h"
#include "onboardingui/AgentNeedsView.h"
#include "ui/DisplayList.h"

namespace pindle {

class OnboardingModel;
class OnboardingMotion;
enum class OnboardingStep;

// What the onboarding window draws, 920 × 620 points: the step's backdrop, its screen and the
// button bar, with where each control takes the pointer. A pure function of the model and the
// few things only the window knows.
namespace OnboardingView {

inline constexpr QSizeF size{920, 620};

enum class Popover { needs, facts };

struct Pointer {
    std::optional<std::string> hovered;
    std::optional<std::string> pressed;
    std::optional<std::string> focused;  // reached with the keyboard
};

struct Inputs {
    Pointer pointer;
    bool reduceMotion = false;
    // The window's motion and the moment drawn; without one every part is drawn at rest.
    const OnboardingMotion* motion = nullptr;
    double time = 0;
    std::optional<Popover> popover;
    double popoverScroll = 0;
    double rowsScroll = 0;
    double petScroll = 0;
    // The pet step's packs, the one chosen, the still pictures of the others and the chosen
    // character's frame of the moment.
    std::vector<PackInfo> packs;
    std::string chosenPack = "tov";
    std::function<QImage(const PackInfo&)> thumbnail;
    QImage liveFrame;
    // The requirement list's live verdicts.
    AgentNeedsView::Status needStatus;
    // The welcome step's miniature panel, drawn above the logo; empty draws none.
    QImage miniature;
    bool codexTool = true;
    // The app's menu is in the desktop's tray (else a right-click on the strip opens it).
    bool menuInTray = true;
};

// A control under the pointer. Ids: "back", "secondary", "primary", "agent:<agent>", "needs",
// "facts", "retest", "row:<agent>:<action number>", "row-copy:<agent>" (payload: the command of
// a fix no terminal took), "permission:<permission>", "pet:<pack>", "help", "need-copy"
// (payload: the command), "need-login:<provider>", "need-page:<provider>", "popover" (the open
// popover's own area) and "rows"/"pets" (the scrolling areas, whose payload is how far they
// scroll).
struct Hit {
    std::string id;
    QRectF rect;
    bool enabled = true;
    std::string payload;
    // The scrolling area the control lies in ("rows", "pets", "popover"); empty: none.
    std::string area = {};
    // What the pointer's tooltip says over it: the whole of a text cut short.
    QString tip = {};
};

struct Drawing {
    DisplayList list;
    // Top-most first: the first that contains a point takes it.
    std::vector<Hit> hits;
    // The controls Tab steps through, in reading order, each where it lies unscrolled by its
    // area's clip (so one scrolled out of sight is still reached): an open popover's own, else
    // the screen's, then the bar's.
    std::vector<Hit> order;
};

// The backdrop's move for a step: sideways as the user goes forward (none under Reduce
// Motion), down after the welcome.
QPointF wallOffset(OnboardingStep step, bool reduceMotion);

Drawing build(const OnboardingModel& model, const Inputs& inputs);
// The first enabled hit that contains `at`.
std::optional<Hit> hitAt(const Drawing& drawing, QPointF at);
// The first hit that contains `at`, enabled or not: a control that cannot be pressed still
// tells by its tooltip what it cuts short.
std::optional<Hit> shownAt(const Drawing& drawing, QPointF at);

// The scrolling areas' heights at most.
inline constexpr double rowsHeight = 358;
inline constexpr double popoverHeight = 500;
// The room between an open popover and its button.
inline constexpr double popoverGap = 10;

}  // namespace OnboardingView

}  // namespace pindle
