#pragma once
#include <functional>

#include "panel/PanelView.h"

namespace pindle {

class DesktopEffects;
class PanelClock;
class UpdateCheck;

// Each panel's view is the notch view, drawing the closed strip and the open panel; the clock
// and the desktop's answers must outlive every view made. `openSetupTest` is what a setup
// notice in the panel does when clicked; `updates` and `openDownload` give the open panel its
// update notice.
PanelViewFactory notchViewFactory(PanelClock& clock, DesktopEffects& effects,
                                  std::function<void()> openSetupTest = {}, UpdateCheck* updates = nullptr,
                                  std::function<void()> openDownload = {});

}  // namespace pindle
