#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>

// Pictures of what the screen shows without chosen windows: the arrival wave bends them, and
// its own windows must never appear in them. Under X11 with a compositing manager every
// top-level window keeps its contents in a pixmap of its own (the Composite extension), so
// where our windows are, the picture is rebuilt from the other windows' pixmaps in stacking
// order; nothing of ours can reach it. Without a compositor, or in a Wayland session, no
// such guarantee exists and nothing is captured.
namespace pindle {

// A screen as the capture sees it: its RandR output id and its frame in the X screen's pixels.
struct CaptureDisplay {
    std::uint32_t id = 0;
    QRect frame;
    bool operator==(const CaptureDisplay&) const = default;
};

// A top-level window and the process that says it owns it.
struct CaptureWindow {
    std::uint32_t id = 0;
    std::optional<std::int32_t> pid;
    bool operator==(const CaptureWindow&) const = default;
};

struct CaptureContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;  // bottom of the stack first
};

struct CaptureRequest {
    std::uint32_t display = 0;
    // Windows left out of the picture.
    std::vector<std::uint32_t> excluded;
    // Pixels from the display's top-left corner; empty: the whole display.
    QRect source;
    // The picture's size in pixels; empty: the source's.
    QSize output;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Whether pictures can be had at all: no permission is asked under X11, and none can be
    // given in a Wayland session.
    virtual bool permitted() const = 0;
    // The displays and the top-level windows, every one or only those on screen; nothing when
    // the display server cannot be asked. Any thread.
    virtual std::optional<CaptureContent> content(bool onScreenOnly) = 0;
    // One picture of the request; a null image when it cannot be made with the excluded
    // windows left out. Any thread.
    virtual QImage grab(const CaptureRequest& request) = 0;
};

// The X server's, where Composite and a compositing manager are there; elsewhere one that
// captures nothing.
std::shared_ptr<ScreenCapture> systemScreenCapture();

class UnavailableScreenCapture final : public ScreenCapture {
public:
    bool permitted() const override { return false; }
    std::optional<CaptureContent> content(bool) override { return std::nullopt; }
    QImage grab(const CaptureRequest&) override { return {}; }
};

}  // namespace pindle
