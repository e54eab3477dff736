#pragma once
#include <optional>

#include "panel/NotchFrame.h"

// The panel view's behaviour over time, free of any widget: at each evaluation it compares
// what it reads with the previous evaluation and runs the change handlers (opening, closing,
// the hold, the mode, content height, the beam, the bounce, the widening), which retarget the
// springs; it tells when everything will rest, so the frame driver runs only until then.
namespace pindle {

class NotchViewModel {
public:
    // What the handlers do outside the view.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void updateMascot() = 0;
        virtual void setLimitsPanelOpen(bool open) = 0;
        virtual void refreshLimits() = 0;
        virtual void surfaceChanged(Size points) = 0;
        virtual void closedExtraChanged(double points) = 0;
        virtual void limitCardChanged(Rect rect) = 0;
    };

    NotchViewModel(NotchPlacement placement, Host& host);

    // One evaluation at `now`: the first one is the view's appearance; later ones run the
    // handlers of what changed since, in a fixed order, until nothing more changes.
    // `contentHeight` measures the open content for a frame (units, without padding).
    void evaluate(const NotchReading& reading, double now,
                  const std::function<double(const NotchFrame&)>& contentHeight = {});
    NotchFrame frame(const NotchReading& reading, double t, double widgetWidth) const;

    // After this time nothing moves (springs, fades, beam, bounce, widening, bubble).
    double restsAt() const;
    bool animating(double t) const { return t < restsAt(); }

    // The pointer entered (true) or left the mascot's frame. A hide is only asked for: it
    // happens when hideBubble() is called with the returned token after a short wait.
    int setBubble(bool shown, double now);
    void hideBubble(int token, double now);
    static constexpr double bubbleHideDelay = 0.35;

    // The hovered limit card, in panel-local points.
    void setLimitCard(Rect rect);
    // The anchored card's height, written by the open content.
    void setAnchorHeight(double height) { state_.anchorHeight = height; }

    const NotchViewState& state() const { return state_; }
    const NotchPlacement& placement() const { return placement_; }
    bool appeared() const { return appeared_.has_value(); }

private:
    struct Triggers {
        std::optional<double> contentHeight;  // only while the open content shows
        Held hold;
        bool openHere = false;
        bool fullOpen = false;
        PetBox::PanelMode mode = PetBox::PanelMode::closed;
        bool beamOpen = false;
        std::optional<std::string> beamFocus;
        double widening = 0;
        Size surface;
        std::int64_t gulpTick = 0;
        double rightExtra = 0;
        bool operator==(const Triggers&) const = default;
    };
    Triggers read(const NotchReading& reading, double now,
                  const std::function<double(const NotchFrame&)>& contentHeight,
                  NotchFrame& frame) const;
    void appear(const NotchReading& reading, double now);
    void runHandlers(const Triggers& was, const Triggers& now, const NotchFrame& frame,
                     const NotchReading& reading, double time);

    void contentHeightChanged(double height, double header, bool reduceMotion, double now);
    void openChanged(bool open, double header, const NotchReading& reading, double now);
    void fullOpenChanged(bool value, const NotchReading& reading, double now);
    void retargetStage(const NotchReading& reading, double now);
    void modeChanged(double header, bool reduceMotion, double now);
    void beamKeyChanged(const Triggers& was, const Triggers& now, const NotchReading& reading,
                        double time);
    void wideningChanged(double points, bool reduceMotion, double now);

    NotchPlacement placement_;
    Host& host_;
    NotchViewState state_;
    std::optional<Triggers> appeared_;  // the last evaluation's triggers
};

}  // namespace pindle
