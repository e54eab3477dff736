#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QImage>
#include <QRect>
#include <QRegion>

class QScreen;

// What the desktop offers the panel's look: its switch for fewer animations, whether a
// compositing manager runs (without one a window cannot be translucent), a blur the
// compositor draws behind a window on request, and a picture of what the screen shows.
namespace pindle {

class DesktopEffects {
public:
    virtual ~DesktopEffects() = default;

    // The desktop's own animation switch is off (GNOME's "enable-animations", KDE's
    // animation speed at its slowest setting of none); off when the desktop does not say.
    virtual bool reduceMotion() const = 0;
    // A compositing manager runs on the panel's X screen.
    virtual bool compositing() const = 0;
    // The compositor blurs behind a window's region when the window asks.
    virtual bool blursBehind() const = 0;
    // Asks for the blur behind `region` of the X window `window` (device pixels, the
    // window's own coordinates); an empty region withdraws the request.
    virtual void setBlurBehind(unsigned long window, const QRegion& region) = 0;
    // What the screen shows in `area` (logical pixels relative to the screen), or a null
    // image where the screen cannot be read.
    virtual QImage capture(QScreen& screen, const QRect& area) = 0;
};

// The desktop's answers through X11, GSettings and KDE's configuration; a desktop that
// cannot be reached answers with the defaults (no reduced motion, no compositor).
std::unique_ptr<DesktopEffects> systemDesktopEffects();
// The same answers from the X server of `display` ("`:N`"), whatever the app runs on.
std::unique_ptr<DesktopEffects> x11DesktopEffects(std::string display);

// Plain answers for a panel drawn without a desktop (offscreen pictures, benchmarks).
class PlainDesktopEffects final : public DesktopEffects {
public:
    bool reduceMotion() const override { return false; }
    bool compositing() const override { return false; }
    bool blursBehind() const override { return false; }
    void setBlurBehind(unsigned long, const QRegion&) override {}
    QImage capture(QScreen&, const QRect&) override { return {}; }
};

// KDE's animation speed from the text of kdeglobals: off exactly when [KDE]
// AnimationDurationFactor is 0; nothing when the file does not say.
std::optional<bool> kdeAnimationsOff(std::string_view kdeglobals);

}  // namespace pindle
