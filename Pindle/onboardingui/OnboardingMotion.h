#pragma once
#include <map>
#include <optional>
#include <string>

#include <QPointF>
#include <QString>

#include "onboarding/OnboardingModel.h"
#include "ui/Transition.h"

// The onboarding window's motion, as values evaluated in closed form at any time (seconds on
// the caller's clock): the backdrop drifting and darkening with the step, the old screen
// fading out as the new one fades in, each screen's parts entering one after another, and the
// button bar cross-fading with the primary title. `still` puts everything in its final state at once;
// Reduce Motion drops the sideways drift, the rises and the stagger but keeps the fades.
namespace pindle {

class OnboardingMotion {
public:
    struct Look {
        bool reduceMotion = false;
        bool still = false;
    };

    // A part of a screen entering: its opacity and how far below its place it is drawn.
    struct Reveal {
        double opacity = 1;
        double drop = 0;
    };
    // The screen being replaced, drawn under the new one until it has faded.
    struct Leaving {
        OnboardingStep step;
        double opacity = 1;
        double rise = 0;  // points above its place
    };
    // What the button bar shows: the primary title, the secondary button's title, and
    // whether "Geri" is there.
    struct Bar {
        QString primary;
        std::optional<QString> secondary;
        bool back = false;
    };
    // The bar while it changes with the primary title.
    struct Title {
        Bar previous;
        double mix = 1;  // 0: the previous bar alone, 1: the new one alone
    };

    // The first screen plays its entrance from `now` (unless still).
    OnboardingMotion(OnboardingStep step, Look look, double now);

    void setLook(Look look) { look_ = look; }
    const Look& look() const { return look_; }
    OnboardingStep step() const { return step_; }
    // When the current screen began to enter: the last change of step (or the first screen).
    double enteredAt() const { return entered_; }

    // A change of step: the backdrop moves, the old screen leaves, the new one enters.
    void goTo(OnboardingStep step, double now);
    // The primary button's title changed; the bar showed `previous` until now.
    void barChanged(const Bar& previous, double now);

    // The pointer moved onto or off a control, or pressed or released one (ids as the view
    // names its controls): their highlight and press ease in and out.
    void hoverChanged(const std::optional<std::string>& from, const std::optional<std::string>& to, double now);
    void pressChanged(const std::optional<std::string>& from, const std::optional<std::string>& to, double now);
    // How far a control's hover and press have eased in; none once back at rest.
    std::optional<double> hoverLevel(const std::string& id, double t) const;
    std::optional<double> pressLevel(const std::string& id, double t) const;

    QPointF wallOffset(double t) const;
    double wallShade(double t) const;
    double entering(double t) const;
    std::optional<Leaving> leaving(double t) const;
    Reveal reveal(int index, double t) const;
    Title title(double t) const;

    // Nothing changes after this time.
    double restsAt() const;
    bool moving(double t) const { return t < restsAt(); }

    // Where the backdrop rests on a step and how dark it is there.
    static QPointF wallRest(OnboardingStep step, bool reduceMotion);
    static double shadeRest(OnboardingStep step);

    static constexpr double stepFade = 0.28;
    static constexpr double wallEase = 0.4;
    static constexpr double titleFade = 0.18;
    static constexpr double revealStagger = 0.05;
    static constexpr double revealDrop = 14;
    static constexpr double leavingRise = 10;
    static constexpr double primaryHoverEase = 0.15;

private:
    void enter(double now);

    Look look_;
    OnboardingStep step_;
    Transition wallX_;
    Transition wallY_;
    Transition shade_;
    Transition screen_;  // 0 → 1 as the new screen replaces the old
    std::optional<OnboardingStep> leaving_;
    double entered_ = 0;  // when the current screen's parts began to enter
    bool revealing_ = false;
    bool reduceAtEntry_ = false;
    void ease(std::map<std::string, Transition>& levels, const std::optional<std::string>& id, double target,
              double now, double seconds);
    static std::optional<double> level(const std::map<std::string, Transition>& levels, const std::string& id, double t);

    Transition title_;
    std::map<std::string, Transition> hovers_;
    std::map<std::string, Transition> presses_;
    Bar previousBar_;
};

}  // namespace pindle
