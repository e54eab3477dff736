#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include <QRectF>
#include <QSizeF>

#include "RivirOzid/PetBox.h"
#include "panel/PanelServices.h"

class QWidget;

namespace pindle {

class CodexApproval;
class PanelCommands;
class SessionModel;
class SetupCheck;

// What a panel's content view is made with. Sizes cross in screen points; the view lays out
// in its own units (points / scale).
struct PanelViewSetup {
    // The sessions the view shows, and who acts on them.
    SessionModel* model = nullptr;
    PanelCommands* commands = nullptr;
    CodexApproval* approval = nullptr;
    SetupCheck* setup = nullptr;
    // The app's subsystems the view reads and drives besides the model.
    PanelServices services = {};
    std::uint32_t screenID = 0;
    // The closed strip in units.
    double compact = 0;
    double compactHeight = 0;
    double scale = 1;
    // The notch's width in screen points.
    double notchGap = 0;
    // How tall the open panel may grow on its screen, in units.
    double room = PetBox::openMaxHeight;
    // The view reports what it shows, so the panel takes the pointer over exactly that: the
    // visible surface's size, how far the closed strip widened to the right, and the open
    // limit card's rectangle (panel-local).
    std::function<void(QSizeF)> surfaceChanged;
    std::function<void(double)> closedExtraChanged;
    std::function<void(QRectF)> limitCardChanged;
    // The top of the card a compact panel shows, panel-local; none unless the panel is compact.
    std::function<void(std::optional<double>)> compactCardChanged;
};

// Makes the content view of one panel.
using PanelViewFactory = std::function<QWidget*(const PanelViewSetup&)>;

}  // namespace pindle
