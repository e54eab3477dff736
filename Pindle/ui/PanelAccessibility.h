#pragma once
#include <vector>

#include <QPointF>

#include "ui/DisplayList.h"

class QAccessibleEvent;
class QWidget;

// Assistive tools see a widget that paints its own display list as the elements that list
// declares: each one a child with its role and name, buttons pressable as a click would press
// them. Real child widgets (a reply box) stay children beside them. On X11, Qt hands this tree
// to the desktop's accessibility bus.
namespace pindle {

// What such a widget offers; the widget is also a QWidget.
class AccessibleSurface {
public:
    virtual ~AccessibleSurface() = default;
    // The elements as they lie on the widget now, back to front.
    virtual std::vector<PlacedElement> accessibleElements() = 0;
    // Does what a click at `position` (widget coordinates) does.
    virtual void pressAt(QPointF position) = 0;
    // Presses the element as it was read: by default a click on its middle.
    virtual void press(const PlacedElement& element) { pressAt(element.rect.center()); }
};

namespace PanelAccessibility {

// Lets assistive tools see every AccessibleSurface widget; safe to call more than once.
void install();
// The widget's elements may have changed: assistive tools listening are told what did.
void contentChanged(QWidget* widget);
// Where those changes are told: Qt's accessibility bridge, unless another listener is set
// (none sets the bridge back).
using Listener = void (*)(QAccessibleEvent*);
void setListener(Listener listener);

}  // namespace PanelAccessibility

}  // namespace pindle
