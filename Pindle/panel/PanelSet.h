#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include "RivirOzid/Date.h"
#include "panel/PanelScreens.h"
#include "panel/PanelView.h"
#include "panel/PointerPass.h"
#include "platform/Clock.h"

class QScreen;
class QWidget;

namespace pindle {

class GlobalPointer;
class AutoOpenLog;
class NotchPanel;
class SessionStore;
class Settings;

// The panels of the chosen screens with their per-screen tables, keyed by screen id, and the
// pointer pass over them: each panel takes the pointer only over its strip or open surface,
// hovering the strip opens the panel and leaving it closes the panel a little later. Main
// thread only.
class PanelSet : public QObject {
    Q_OBJECT

public:
    struct Services {
        SessionStore& store;
        AutoOpenLog& log;
        Settings& settings;
        Clock& clock;
        // Where pointer movements come from; when it cannot see them everywhere, the pointer
        // counts as outside every panel unless one of them has it.
        GlobalPointer& pointer;
        PanelViewFactory makeView;
        // What every panel's view reads besides the store's model.
        PanelServices views = {};
    };

    explicit PanelSet(Services services, QObject* parent = nullptr);
    ~PanelSet() override;
    PanelSet(const PanelSet&) = delete;
    PanelSet& operator=(const PanelSet&) = delete;

    // Closes every panel and builds one per chosen screen anew.
    void build();
    // Rebuilds when the "screens" setting differs from the one the panels were built for.
    void preferences();
    void pointerPass();
    // The screen under the pointer, else the first screen with a panel, else 0.
    std::uint32_t screenUnderPointer() const;
    // Opens the panel on the screen under the pointer (the menu's "show").
    void showPanel();
    // Leaving the panel does not close it before this time.
    void setHoldOpen(Date until) { holdOpen_ = until; }
    // Puts the panels back on top of the windows, after one of the app's own windows came up.
    void raise();
    // Whether `window` belongs below the panels: a window of the app the desktop stacks as any
    // other (settings, onboarding), not a menu, a tooltip or an overlay of the panels' own.
    static bool liesBelow(const QWidget& window);

    // The views' reports for their screen.
    void surfaceChanged(std::uint32_t id, QSizeF size);
    void closedExtraChanged(std::uint32_t id, double width);
    void limitCardChanged(std::uint32_t id, QRectF card);

    // Where the panels take the pointer now (their strips, or the open surface), global.
    std::vector<QRect> pointerAreas() const;
    const std::map<std::uint32_t, NotchPanel*>& panels() const { return panels_; }
    NotchPanel* panel(std::uint32_t id) const;
    std::optional<QSizeF> compactSize(std::uint32_t id) const;
    const std::string& screenMode() const { return screenMode_; }

    // The screens as the panel building sees them, in the desktop's order.
    static std::vector<std::pair<QScreen*, ScreenInfo>> describeScreens();

signals:
    // A right-click on a panel, at a global position.
    void contextClicked(QPoint global);
    void built();

private:
    // A chosen screen with the Qt screen its panel goes on; a screen Qt has let go compares
    // unequal to any.
    struct Placed {
        QPointer<QScreen> screen;
        ScreenInfo info;
        bool operator==(const Placed& other) const { return screen == other.screen && info == other.info; }
    };
    std::vector<Placed> chosenScreens() const;
    void closePanels();
    void addPanel(QScreen* screen, const ScreenInfo& info);
    PointerPass::Spot spotOf(std::uint32_t id, const NotchPanel& panel) const;
    std::optional<PointerPass::Point> pointerPosition() const;
    void runPass();
    void scheduleCollapseCheck();
    void collapseCheck(std::int64_t token);
    void watchScreens();
    void watchScreen(QScreen* screen);
    void screensChanged();

    Services services_;
    std::map<std::uint32_t, NotchPanel*> panels_;
    // Panels of an earlier build the loop has yet to delete; the set deletes what is left of
    // them when it goes, as their views hold its services.
    std::vector<QPointer<NotchPanel>> retired_;
    std::map<std::uint32_t, QSizeF> compactSizes_;
    std::map<std::uint32_t, QSizeF> surfaces_;
    std::map<std::uint32_t, double> closedExtra_;
    std::map<std::uint32_t, QRectF> limitCards_;
    std::map<std::uint32_t, double> compactCards_;  // the top of a compact panel's card
    std::map<std::uint32_t, QRectF> frames_;
    std::string screenMode_;
    // The screens the panels stand for, as they were when built.
    std::vector<Placed> builtFor_;
    Date holdOpen_ = distantPast;
    // The cards shown when the pointer last left the panels.
    std::set<std::string> cardsAtLeave_;
    // Where the last pass found the pointer.
    std::optional<PointerPass::Point> lastPointer_;
    bool inPass_ = false;
    bool passAgain_ = false;
    bool rebuildQueued_ = false;
};

}  // namespace pindle
