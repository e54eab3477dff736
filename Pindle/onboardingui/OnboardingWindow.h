#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "mascot/PetThumbnail.h"
#include "onboarding/OnboardingModel.h"
#include "onboardingui/OnboardingMotion.h"
#include "onboardingui/OnboardingView.h"
#include "ui/PanelAccessibility.h"
#include "panel/PanelView.h"
#include "ui/PaintedHost.h"

namespace pindle {

class CharacterCache;
class CodexApproval;
class DesktopEffects;
class FrameDriver;
class MascotDirector;
class OnboardingDemo;
class Opener;
class UsageMonitor;

// The first-run window, 920 × 620: the onboarding model, its view, and the window's own timed
// work (the permission poll while the permissions step is shown, the test step's live checks,
// the chosen character's frames on the pet step, a fresh look whenever the app comes back to
// the front). It runs `finished` when the user completes the last step and `closed` whenever
// it closes; a closed window is not shown again. Assistive tools read the elements its
// drawing carries (texts, buttons, the miniature as one picture) and press them as a click does.
class OnboardingWindow : public PaintedHost, public AccessibleSurface {
    Q_OBJECT

public:
    struct Services {
        OnboardingServices onboarding;
        Settings& settings;
        SetupCheck& check;
        Opener& opener;
        // The packs and the app's mascot, for the pet step; either may be absent.
        CharacterCache* characters = nullptr;
        MascotDirector* mascot = nullptr;
        AgentNeedsView::Status needStatus = {};
        // Whether Codex's command-line tool is found now; asked again as the machine may change
        // (none: found).
        std::function<bool()> codexTool = {};
        // The welcome step's scene, built idle, and the panel view that shows it in miniature.
        // Without both the welcome shows no miniature.
        std::function<std::unique_ptr<OnboardingDemo>()> demo = {};
        PanelViewFactory makeView = {};
        CodexApproval* approval = nullptr;
        // Where the desktop's Reduce Motion switch is read; none: motion is not reduced.
        DesktopEffects* effects = nullptr;
        // Everything in its final state at once, with no timed work: no motion, no permission
        // poll, no fresh look on activation, no scene (pictures and tests).
        bool still = false;
        // The app's menu is in the desktop's tray; without one a right-click on the strip opens it.
        bool menuInTray = true;
        // What the requirement list's limit lines read; the list follows its changes.
        const UsageMonitor* usage = nullptr;
    };

    OnboardingWindow(Services services, std::function<void()> finished, std::function<void()> closed,
                     QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingModel& model() { return model_; }
    OnboardingDemo* demo() { return demo_.get(); }
    // The welcome step's miniature panel; null without a scene.
    QWidget* miniature() const { return miniature_; }
    // What the window draws now.
    OnboardingView::Drawing drawing() const { return drawingAt(motionTime()); }
    // What it draws at that time of its motion clock.
    OnboardingView::Drawing drawingAt(double time) const;
    // Completes the onboarding, as the last step's primary button does.
    void finish();
    // The control's action, as a click on it does.
    void press(const OnboardingView::Hit& hit);
    // AccessibleSurface: the elements as drawn now, and a click's action at a point.
    std::vector<PlacedElement> accessibleElements() override;
    void pressAt(QPointF position) override;
    // The window is on screen and not minimised.
    void setShown(bool shown);
    const OnboardingMotion& motion() const { return motion_; }
    // Seconds on the motion's clock.
    double motionTime() const;
    const FrameDriver& frames() const { return *driver_; }

    static constexpr QSize defaultSize{920, 620};

protected:
    DisplayList paintedList() override;
    void painted() override;
    std::optional<Tip> tipAt(QPointF point) const override;
    void pointerMoved() override;
    void pressedElsewhere(QMouseEvent* event) override;
    void keyElsewhere(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void follow();
    // The control named `id` as drawn now: where the pointer finds it, else where Tab does.
    std::optional<OnboardingView::Hit> control(const std::string& id) const;
    // Scrolls the area the control lies in so it shows whole.
    void reveal(const std::string& id);
    // The pet step's mascot runs its routine while the step is on screen, and only then.
    void followPet();
    OnboardingMotion::Bar bar() const;
    // Asks for frames at the screen's refresh while anything shown moves, and for none else.
    void schedule();
    // The scene or a mascot changed: drawn once more, and on while it moves.
    void sceneChanged();
    bool moving() const;
    bool reduceMotion() const;
    void becameActive();
    void startLiveChecks();
    void buildMiniature();
    void followDemo();
    void retest();
    QImage liveFrame() const;
    MascotDirector* petMascot() const;
    // The welcome step's miniature panel as it looks now, while the welcome is on screen at `time`; null otherwise.
    QImage miniatureFrame(double time) const;

    Services services_;
    // The pet step's pictures of the packs, read off the main thread.
    PetPictures* pictures_;
    OnboardingModel model_;
    std::function<void()> finished_;
    std::function<void()> closed_;
    bool codexTool_ = true;
    bool petRunning_ = false;
    std::optional<OnboardingView::Popover> popover_;
    double popoverScroll_ = 0;
    double rowsScroll_ = 0;
    double petScroll_ = 0;
    OnboardingStep shownStep_;
    // Once a second while the permissions are polled.
    QTimer permissionPoll_;
    // The test step's Codex re-check every 3 s while its rows are live.
    QTimer codexPoll_;
    bool rowsLive_ = false;
    QElapsedTimer started_;
    OnboardingMotion motion_;
    OnboardingMotion::Bar shownBar_;
    // The frames of the motion, of the chosen character on the pet step and of the miniature
    // on the welcome step.
    FrameDriver* driver_ = nullptr;
    bool closing_ = false;
    std::unique_ptr<OnboardingDemo> demo_;
    QWidget* miniature_ = nullptr;
    bool demoShown_ = false;
    bool demoRunning_ = false;
};

}  // namespace pindle
