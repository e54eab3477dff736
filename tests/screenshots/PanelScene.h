// The panel drawn offscreen for the screenshots: a made-up desktop for the glass to show
// through, and a panel view's model evaluated frame by frame up to a moment.
#pragma once
#include <functional>
#include <optional>

#include <QImage>
#include <QRect>
#include <QSize>

#include "panel/NotchFrame.h"
#include "panel/OpenContent.h"

namespace pindle::shots {

inline constexpr std::uint32_t sceneScreen = 1;
// The panel's time when a scene starts.
inline constexpr double sceneStart = 1000;

// A gradient wallpaper with soft lights and a light window under the panel's right half.
QImage madeUpDesktop(QSize size);

struct Scene {
    NotchPlacement placement{sceneScreen, 220, 24, 1, 0};
    NotchReading reading;
    bool open = false;
    double elapsed = 3;  // seconds after the change, enough to settle
    QRect crop;
    std::optional<ContentReading> content;  // what the open content shows
    ContentState state;                     // hover, swipes
    std::optional<BeamRun> beam;            // a beam run, `elapsed` counting from its start
    CardDrawer cards;                       // draws the content's cards
    // The whole screen the panel hangs from (at its top middle), when the picture shows where
    // the screen ends; the crop is then in the screen's points.
    std::optional<QSize> screen;
};

// The panel's frame `scene.elapsed` seconds after it opened (or after its reading changed).
NotchFrame sceneFrame(Scene scene);
// The scene's frame painted over the desktop and cropped; `more` adds to the frame's list.
QImage renderScene(const Scene& scene,
                   const std::function<void(DisplayList&, const NotchFrame&)>& more = {});

}  // namespace pindle::shots
