#include "platform/ServerPictures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>

#include <QWindow>

#include <xcb/present.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

// What a window's pixels are to the server, when they are the 32-bit pixels of a QImage.
struct PixelLayout {
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    xcb_colormap_t colormap = 0;
    QImage::Format format = QImage::Format_Invalid;
};

const xcb_visualtype_t* visualType(xcb_connection_t* c, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem > 0; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0; xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0; xcb_visualtype_next(&visual))
                if (visual.data->visual_id == id) return visual.data;
    return nullptr;
}

// Whether the server stores pixels of `depth` in 32 bits, least significant byte first, as a
// QImage holds them on this machine.
bool takesImagePixels(xcb_connection_t* c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0; xcb_format_next(&format))
        if (format.data->depth == depth) return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    return false;
}

std::optional<PixelLayout> layoutOf(xcb_connection_t* c, xcb_window_t window) {
    XcbOwned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    XcbOwned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry) return std::nullopt;
    const xcb_visualtype_t* visual = visualType(c, attributes->visual);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return std::nullopt;
    if (!takesImagePixels(c, geometry->depth)) return std::nullopt;
    // The formats the window's own drawing is done in.
    QImage::Format format = QImage::Format_Invalid;
    if (geometry->depth == 24) format = QImage::Format_RGB32;
    if (geometry->depth == 32) format = QImage::Format_ARGB32_Premultiplied;
    if (format == QImage::Format_Invalid) return std::nullopt;
    return PixelLayout{geometry->depth, attributes->visual, attributes->colormap, format};
}

// A child window of the window, taking no input, that shows pixmaps kept on the server.
class XPictures final : public ServerPictures {
public:
    XPictures(xcb_connection_t* c, QWindow* window, xcb_window_t parent, PixelLayout layout)
        : c_(c), window_(window), parent_(parent), layout_(layout) {}
    ~XPictures() override { uncover(); }

    bool cover(const QRect& area) override {
        const QRect device = deviceRect(area);
        if (shown_ && device == device_) {
            area_ = area;
            return true;
        }
        uncover();
        if (device.isEmpty() || !fitsOneRequest(device)) return false;
        area_ = area;
        device_ = device;
        makeWindow();
        return true;
    }

    bool show(const std::string& key, const Draw& draw) override {
        if (!shown_) return false;
        const Kept* kept = picture(key, draw);
        if (!kept) return false;
        put(*kept);
        shownKey_ = key;
        return true;
    }

    bool recheck(const Draw& draw) override {
        const auto found = shownKey_ ? pictures_.find(*shownKey_) : pictures_.end();
        if (!shown_ || found == pictures_.end()) return false;
        QImage image = inFormat(draw());
        if (image == found->second.image) return false;
        const std::string key = *shownKey_;
        dropPictures();
        if (image.size() != device_.size()) return true;
        put(keep(key, std::move(image)));
        shownKey_ = key;
        return true;
    }

    bool queue(const std::vector<Due>& due) override {
        if (!shown_ || due.empty() || !timing()) return false;
        const auto vblank = sample();
        if (!vblank) return false;
        // The rate comes from two samples at least a refresh apart; until then nothing is queued.
        if (lastVblank_ && vblank->msc > lastVblank_->msc && vblank->ust > lastVblank_->ust)
            refreshesPerSecond_ = 1e6 * static_cast<double>(vblank->msc - lastVblank_->msc) /
                                  static_cast<double>(vblank->ust - lastVblank_->ust);
        if (!lastVblank_ || vblank->msc > lastVblank_->msc) lastVblank_ = vblank;
        if (!refreshesPerSecond_) return false;
        // The sample tells the last refresh; the times asked for count from now.
        const double since = std::clamp((monotonicMicroseconds() - static_cast<double>(vblank->ust)) / 1e6, 0.0,
                                        2 / *refreshesPerSecond_);
        std::vector<std::pair<xcb_pixmap_t, std::uint64_t>> presents;
        for (const Due& d : due) {
            const auto found = pictures_.find(d.key);
            if (found == pictures_.end()) return false;
            const auto target = vblank->msc + static_cast<std::uint64_t>(std::max(
                                                  1.0, std::ceil((d.in + since) * *refreshesPerSecond_)));
            // Two pictures on one refresh: the server's clock is too coarse for them.
            if (!presents.empty() && target <= presents.back().second) {
                timingRefused_ = true;
                return false;
            }
            presents.emplace_back(found->second.pixmap, target);
        }
        for (const auto& [pixmap, target] : presents)
            xcb_present_pixmap(c_, shown_, pixmap, ++serial_, 0, 0, 0, 0, 0, 0, 0, XCB_PRESENT_OPTION_NONE, target,
                               0, 0, 0, nullptr);
        xcb_flush(c_);
        return true;
    }

    void uncover() override {
        if (!shown_) return;
        stopTiming();
        dropPictures();
        xcb_free_gc(c_, gc_);
        xcb_destroy_window(c_, shown_);
        xcb_flush(c_);
        shown_ = 0;
        area_ = QRect();
    }

    bool covering() const override { return shown_ != 0; }
    QRect area() const override { return area_; }
    QImage::Format format() const override { return layout_.format; }
    int kept() const override { return static_cast<int>(pictures_.size()); }

private:
    std::uint16_t width() const { return static_cast<std::uint16_t>(device_.width()); }
    std::uint16_t height() const { return static_cast<std::uint16_t>(device_.height()); }

    QRect deviceRect(const QRect& area) const {
        const qreal ratio = window_->devicePixelRatio();
        return QRect(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                     QPoint(qRound((area.right() + 1) * ratio) - 1, qRound((area.bottom() + 1) * ratio) - 1));
    }

    bool fitsOneRequest(const QRect& device) const {
        if (device.width() > 0x7fff || device.height() > 0x7fff || device.x() < -0x8000 || device.x() > 0x7fff ||
            device.y() < -0x8000 || device.y() > 0x7fff)
            return false;
        const std::uint64_t bytes = 4ull * static_cast<std::uint64_t>(device.width()) * device.height();
        // The request's header takes a few of the units the server allows.
        return bytes + 64 <= 4ull * xcb_get_maximum_request_length(c_);
    }

    void makeWindow() {
        shown_ = xcb_generate_id(c_);
        // No background: the server leaves the area as it is until a picture is shown.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, layout_.colormap};
        xcb_create_window(c_, layout_.depth, shown_, parent_, static_cast<std::int16_t>(device_.x()),
                          static_cast<std::int16_t>(device_.y()), width(), height(), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, layout_.visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        // It takes no input: the pointer stays with the window beneath, which knows what is there.
        const auto* shape = xcb_get_extension_data(c_, &xcb_shape_id);
        if (shape && shape->present)
            xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, shown_, 0, 0,
                                 0, nullptr);
        gc_ = xcb_generate_id(c_);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c_, gc_, shown_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        xcb_map_window(c_, shown_);
    }

    struct Vblank {
        std::uint64_t ust = 0;  // microseconds
        std::uint64_t msc = 0;  // refreshes counted
    };

    static double monotonicMicroseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }

    // The server's timed presentation (the Present extension) for the shown window, its
    // completions kept apart from the application's events. False where it has none.
    bool timing() {
        if (special_) return true;
        if (timingRefused_) return false;
        const auto* present = xcb_get_extension_data(c_, &xcb_present_id);
        if (!present || !present->present) {
            timingRefused_ = true;
            return false;
        }
        eventID_ = xcb_generate_id(c_);
        special_ = xcb_register_for_special_xge(c_, &xcb_present_id, eventID_, nullptr);
        return special_ != nullptr;
    }

    void stopTiming() {
        if (special_) xcb_unregister_for_special_event(c_, special_);
        special_ = nullptr;
        lastVblank_.reset();
    }

    // When the server last refreshed the screen the window is on. The request is checked, so
    // its completion is in by the time the check returns and nothing waits on the server.
    std::optional<Vblank> sample() {
        const std::uint32_t serial = ++serial_;
        // Completions are asked for only around the sample: each picture shown would wake the
        // application's event reader with one.
        xcb_present_select_input(c_, eventID_, shown_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_present_notify_msc_checked(c_, shown_, serial, 0, 0, 0));
        xcb_present_select_input(c_, eventID_, shown_, XCB_PRESENT_EVENT_MASK_NO_EVENT);
        if (error) {
            std::free(error);
            timingRefused_ = true;
            return std::nullopt;
        }
        std::optional<Vblank> found;
        // Earlier pictures' completions are dropped on the way.
        while (xcb_generic_event_t* event = xcb_poll_for_special_event(c_, special_)) {
            const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
            if (complete->event_type == XCB_PRESENT_COMPLETE_NOTIFY &&
                complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && complete->serial == serial)
                found = Vblank{complete->ust, complete->msc};
            std::free(event);
        }
        return found;
    }

    // A picture on the server, and the image it was made of to tell whether it still holds.
    struct Kept {
        xcb_pixmap_t pixmap = 0;
        QImage image;
    };

    void dropPictures() {
        for (const auto& [key, kept] : pictures_) xcb_free_pixmap(c_, kept.pixmap);
        pictures_.clear();
        shownKey_.reset();
    }

    QImage inFormat(QImage image) const {
        if (image.format() != layout_.format) image.convertTo(layout_.format);
        return image;
    }

    void put(const Kept& kept) {
        xcb_copy_area(c_, kept.pixmap, shown_, gc_, 0, 0, 0, 0, width(), height());
        xcb_flush(c_);
    }

    // The server's copy of a picture, drawn and handed over the first time it is shown.
    const Kept* picture(const std::string& key, const Draw& draw) {
        if (const auto found = pictures_.find(key); found != pictures_.end()) return &found->second;
        QImage image = inFormat(draw());
        if (image.size() != device_.size()) return nullptr;
        if (static_cast<int>(pictures_.size()) >= mostKept) dropPictures();
        return &keep(key, std::move(image));
    }

    const Kept& keep(const std::string& key, QImage image) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, layout_.depth, pixmap, shown_, width(), height());
        // Lines of 32-bit pixels need no padding: the image's bytes go as they are.
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, width(), height(), 0, 0, 0, layout_.depth,
                      static_cast<std::uint32_t>(image.sizeInBytes()), image.constBits());
        return pictures_.insert_or_assign(key, Kept{pixmap, std::move(image)}).first->second;
    }

    xcb_connection_t* c_;
    QWindow* window_;
    xcb_window_t parent_;
    PixelLayout layout_;
    xcb_window_t shown_ = 0;
    xcb_gcontext_t gc_ = 0;
    QRect area_;
    QRect device_;
    std::map<std::string, Kept> pictures_;
    std::optional<std::string> shownKey_;
    // Timed presentation.
    xcb_special_event_t* special_ = nullptr;
    std::uint32_t eventID_ = 0;
    std::uint32_t serial_ = 0;
    std::optional<Vblank> lastVblank_;
    std::optional<double> refreshesPerSecond_;
    bool timingRefused_ = false;
};

}  // namespace

std::unique_ptr<ServerPictures> ServerPictures::create(QWindow* window) {
    xcb_connection_t* c = X11::appConnection();
    if (!c || !window) return nullptr;
    const auto parent = static_cast<xcb_window_t>(window->winId());
    const auto layout = layoutOf(c, parent);
    if (!layout) return nullptr;
    return std::make_unique<XPictures>(c, window, parent, *layout);
}

}  // namespace pindle
