#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "RivirOzid/Geometry.h"

// The X server's names for the app's screens: Qt names each screen after its RandR monitor (a
// monitor of one output is named after the output) or, on older servers, its output.
namespace pindle::ScreenOutputs {

// The RandR output id behind each monitor and output name; a monitor of several outputs gives
// its first, one without outputs is absent. Empty off X11 or without RandR.
std::map<std::string, std::uint32_t> byName();

// The work area of each monitor on the current desktop, in the server's pixels, as the window
// manager publishes it for GTK (_GTK_WORKAREAS_D<n>). Qt reads only _NET_WORKAREA, and only
// with a single screen, since one rectangle cannot describe the docks of several. Empty off
// X11 or where none is published.
std::vector<Rect> workAreas();

// Tells when the areas workAreas() reads change (a dock came, went or moved) or the desktop
// switched: Qt says nothing of them. Silent off X11.
class WorkAreaWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit WorkAreaWatch(QObject* parent = nullptr);
    ~WorkAreaWatch() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

signals:
    void changed();

private:
    void learnAtoms();

    std::uint32_t root_ = 0;
    std::uint32_t desktopAtom_ = 0;
    std::uint32_t areasAtom_ = 0;
};

}  // namespace pindle::ScreenOutputs
