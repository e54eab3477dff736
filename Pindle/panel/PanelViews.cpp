/*
 * Adapts the general panel setup to what NotchView takes: the factory captures the shared
 * collaborators once, and each call makes a new view for one panel.
 */
#include "panel/PanelViews.h"

#include "panel/NotchView.h"

namespace pindle {

PanelViewFactory notchViewFactory(PanelClock& clock, DesktopEffects& effects,
                                  std::function<void()> openSetupTest, UpdateCheck* updates,
                                  std::function<void()> openDownload) {
    // The clock and effects are held by reference and must outlive the returned factory; the
    // callbacks are copied.
    return [&clock, &effects, openSetupTest, updates, openDownload](const PanelViewSetup& setup) -> QWidget* {
        NotchViewSetup view;
        view.placement = {setup.screenID, setup.compact, setup.compactHeight, setup.scale,
                          setup.notchGap, setup.room};
        view.surfaceChanged = [report = setup.surfaceChanged](Size size) {
            // Checked because calling an empty std::function throws.
            if (report) report(QSizeF(size.width, size.height));
        };
        view.closedExtraChanged = setup.closedExtraChanged;
        view.services = setup.services;
        view.mascot = setup.services.mascot;
        view.characters = setup.services.characters;
        view.limitCardChanged = [report = setup.limitCardChanged](Rect card) {
            if (report) report(QRectF(card.x, card.y, card.width, card.height));
        };
        view.compactCardChanged = setup.compactCardChanged;
        view.openSetupTest = openSetupTest;
        view.updates = updates;
        view.openDownload = openDownload;
        view.serverBadges = true;
        // The model and commands are dereferenced here, so the setup must have both set, although
        // they default to null.
        return new NotchView(*setup.model, *setup.commands, clock, effects, std::move(view));
    };
}

}  // namespace pindle
