// The panel's body: the closed strip, opening, the open panel and its three surface forms,
// drawn over a made-up desktop so the glass has something to show through.
#include "PanelScene.h"
#include "Shots.h"

namespace pindle {
namespace {

using namespace shots;

QImage render(const Scene& scene) { return renderScene(scene); }

const QRect stripCrop(200, 0, 320, 56);
const QRect openCrop(60, 0, 600, 170);

Scene closedIdle() {
    Scene s;
    s.reading.stripProviders = {Provider::claude, Provider::codex};
    s.crop = stripCrop;
    return s;
}

Scene closedWorking() {
    Scene s = closedIdle();
    // Four agents at work and a limit beside their counters: the right wing widens.
    s.reading.busyProviders = {Provider::claude, Provider::codex, Provider::antigravity,
                               Provider::grok};
    s.reading.providersWithLimits = {Provider::claude};
    return s;
}

Scene openPanel(bool reduceTransparency, bool solid) {
    Scene s;
    s.open = true;
    s.reading.reduceTransparency = reduceTransparency;
    s.reading.solid = solid;
    s.crop = openCrop;
    return s;
}

const bool registered = [] {
    shots::add("panel-closed-idle", [] { return render(closedIdle()); });
    shots::add("panel-closed-working", [] { return render(closedWorking()); });
    shots::add("panel-open-empty", [] { return render(openPanel(false, false)); });
    shots::add("panel-opening", [] {
        Scene s = openPanel(false, false);
        s.elapsed = 0.1;  // a frame of the opening spring
        return render(s);
    });
    shots::add("panel-form-glass", [] { return render(openPanel(false, false)); });
    shots::add("panel-form-solid", [] { return render(openPanel(false, true)); });
    shots::add("panel-form-reduced", [] { return render(openPanel(true, false)); });
    shots::add("panel-open-scale-1.4", [] {
        Scene s = openPanel(false, false);
        s.placement = {sceneScreen, 220 / 1.4, 24, 1.4, 0};
        s.crop = QRect(84, 0, 840, 240);
        return render(s);
    });
    return true;
}();

}  // namespace
}  // namespace pindle
