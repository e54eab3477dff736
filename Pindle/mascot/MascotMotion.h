#pragma once
#include "mascot/MascotDirector.h"

// The director changes its published values at once and says how a view should move each one
// to its new value; these evaluate that movement at any time, in closed form like the panel's
// springs.
namespace pindle {

// The value on its way from the animation's start value to `target`, at time `t` (seconds on
// the director's clock); `target` itself without an animation or once it has arrived.
double animatedValue(const Animation& animation, double target, double t);
// The time after which the value stays at `target`.
double animationEnd(const Animation& animation, double target);
// Progress 0…1 of an ease-out at `p` of its way.
double easeOutProgress(double p);

}  // namespace pindle
