/*
 * Builds a picture of part of the screen with chosen windows left out, from what the X server
 * holds. grab() finds the display, turns the request into root pixels and hands it to compose(),
 * which uses the root window's picture where no excluded window lies and the other windows'
 * pixmaps where one does. displays() and topLevels() supply the geometry for this and for
 * content(). The public methods hold one mutex from start to end because they share the connection
 * and its ready flag; the private ones lock nothing and count on it being held.
 */
#include "platform/ScreenCapture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/DesktopSettings.h"
#include "platform/X11Connection.h"

namespace pindle {

namespace {

// A child of the root window as it was when topLevels() asked. The window may move or vanish
// before its pixels are read, so later requests on its id can fail.
struct TopLevel {
    xcb_window_t id = 0;
    QRect frame;  // with its border, root pixels
    bool viewable = false;
    std::uint8_t depth = 0;
    std::optional<std::int32_t> pid;
};

class X11ScreenCapture final : public ScreenCapture {
public:
    // Pictures that leave our windows out need the Composite extension and a compositing
    // manager; asked anew each time, as a compositor may start or stop.
    bool permitted() const override {
        std::lock_guard lock(mutex_);
        xcb_connection_t* c = connection();
        return c && compositing(c);
    }

    std::optional<CaptureContent> content(bool onScreenOnly) override {
        std::lock_guard lock(mutex_);
        xcb_connection_t* c = connection();
        if (!c) return std::nullopt;
        CaptureContent content;
        content.displays = displays(c);
        for (const TopLevel& w : topLevels(c))
            if (w.viewable || !onScreenOnly) content.windows.push_back({w.id, w.pid});
        return content;
    }

    QImage grab(const CaptureRequest& request) override {
        std::lock_guard lock(mutex_);
        xcb_connection_t* c = connection();
        if (!c || !compositing(c)) return {};
        std::optional<CaptureDisplay> display;
        for (const CaptureDisplay& d : displays(c))
            if (d.id == request.display) display = d;
        if (!display) return {};
        // The request counts from the display's corner, the rest of the code from the root's. On a
        // 1920x1080 display at (1920, 0), a 400x200 source at (1800, 100) moves to (3720, 100) and
        // is cut to 120x200 at the display's right edge.
        const QRect source = request.source.isEmpty()
                                 ? display->frame
                                 : request.source.translated(display->frame.topLeft()).intersected(display->frame);
        if (source.isEmpty()) return {};
        QImage picture = compose(c, source, request.excluded);
        if (picture.isNull()) return {};
        // The requested size is met exactly, even where that changes the proportions.
        if (!request.output.isEmpty() && request.output != picture.size())
            picture = picture.scaled(request.output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return picture;
    }

private:
    // Gives the connection once both extensions have answered. The version queries must come
    // before other requests of those extensions, as they tell the server which version this client
    // speaks. Success is remembered in ready_; after a failure the next call asks again.
    xcb_connection_t* connection() const {
        xcb_connection_t* c = x11_.get();
        if (!c) return nullptr;
        if (!ready_) {
            const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
            const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
            if (!composite || !composite->present || !randr || !randr->present) return nullptr;
            XcbOwned<xcb_composite_query_version_reply_t> version(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            XcbOwned<xcb_randr_query_version_reply_t> randrVersion(
                xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
            // Window pixmaps came with version 0.2.
            if (!version || (version->major_version == 0 && version->minor_version < 2) || !randrVersion)
                return nullptr;
            ready_ = true;
        }
        return c;
    }

    // Only a compositing manager keeps every window's contents in its pixmap.
    bool compositing(xcb_connection_t* c) const {
        // By convention a compositing manager owns a selection named after its screen,
        // "_NET_WM_CM_S0" for screen 0. Where the atom does not even exist, nobody can own it.
        const std::string name = "_NET_WM_CM_S" + std::to_string(x11_.screen());
        const std::optional<xcb_atom_t> selection = X11::existingAtom(c, name.c_str());
        if (!selection) return false;
        XcbOwned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, *selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    std::vector<CaptureDisplay> displays(xcb_connection_t* c) {
        std::vector<CaptureDisplay> found;
        XcbOwned<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, x11_.root()), nullptr));
        if (!resources) return found;
        // This points into the reply, so `resources` has to outlive the loop.
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            XcbOwned<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
            // An output without a CRTC is unplugged or switched off and shows nothing.
            if (!info || info->crtc == XCB_NONE) continue;
            XcbOwned<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
            if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
            // Entries go by output, so two outputs mirroring one CRTC give two displays with the
            // same frame.
            found.push_back({outputs[i], QRect(crtc->x, crtc->y, crtc->width, crtc->height)});
        }
        return found;
    }

    // The process id comes from the window itself, else from the first direct child that states
    // one. Deeper windows are not searched, and the value is only what the client wrote there.
    std::optional<std::int32_t> pidOf(xcb_connection_t* c, xcb_window_t window) {
        const std::optional<xcb_atom_t> pidAtom = X11::existingAtom(c, "_NET_WM_PID");
        if (!pidAtom) return std::nullopt;
        const std::vector<std::uint32_t> own = X11::cardinals(c, window, *pidAtom, XCB_ATOM_CARDINAL, 1);
        if (!own.empty()) return static_cast<std::int32_t>(own[0]);
        // A window manager's frame: the application's window is its child.
        XcbOwned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::vector<std::uint32_t> pid =
                X11::cardinals(c, children[i], *pidAtom, XCB_ATOM_CARDINAL, 1);
            if (!pid.empty()) return static_cast<std::int32_t>(pid[0]);
        }
        return std::nullopt;
    }

    std::vector<TopLevel> topLevels(xcb_connection_t* c) {
        std::vector<TopLevel> found;
        XcbOwned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x11_.root()), nullptr));
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        // All requests go out before the first reply is awaited, so 50 windows cost about one
        // round trip here instead of 100. The second loop must read the replies by the same index.
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(c, children[i]));
            geometries.push_back(xcb_get_geometry(c, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            XcbOwned<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, attributes[static_cast<std::size_t>(i)], nullptr));
            XcbOwned<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c, geometries[static_cast<std::size_t>(i)], nullptr));
            // A missing reply means the window went away since the tree was read. Input-only
            // windows have no pixels and cannot cover anything.
            if (!a || !g || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
            TopLevel w;
            w.id = children[i];
            // The server's position is the outer corner of the border, but its size leaves the
            // border out: 100 wide with a border of 2 makes a frame 104 wide.
            w.frame = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
            w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            w.depth = g->depth;
            w.pid = pidOf(c, w.id);
            found.push_back(w);
        }
        return found;
    }

    // `area` of a drawable (its own coordinates) as an image, for depths 24 and 32 at 32 bits
    // a pixel in the host's byte order; null otherwise.
    QImage image(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& area, std::uint8_t depth) {
        if (depth != 24 && depth != 32) return {};
        XcbOwned<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0u),
            nullptr));
        // The server refuses an area that reaches outside the drawable, and a drawable that no
        // longer exists; both end here as a null image.
        if (!reply) return {};
        const int length = xcb_get_image_data_length(reply.get());
        const qsizetype row = static_cast<qsizetype>(area.width()) * 4;
        // A server that packs pixels more tightly is caught here, before the copy reads past the
        // reply. An area of 10x5 needs 200 bytes; at 3 bytes a pixel with rows padded to 32 only
        // 160 would come.
        if (length < row * area.height()) return {};
        // Windows of depth 32 carry premultiplied alpha, so what is translucent in them blends
        // with what was painted below.
        QImage picture(area.size(), depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        // The pixels are copied because the reply's memory is freed on return, while the image
        // lives on.
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
            std::memcpy(line, data + y * row, static_cast<std::size_t>(row));
            // The server leaves the unused top byte of a 24-bit pixel as it likes; Qt wants it
            // opaque.
            if (depth == 24)
                for (int x = 0; x < area.width(); ++x) line[x] |= 0xff000000u;
        }
        return picture;
    }

    // The screen in `source` (root pixels) as it shows without the excluded windows: the
    // screen's own picture where none of them is, and where one is, black with every other
    // window's own pixmap over it in stacking order.
    QImage compose(xcb_connection_t* c, const QRect& source, const std::vector<std::uint32_t>& excluded) {
        const std::vector<TopLevel> windows = topLevels(c);
        // The part of the source that the visible excluded windows cover. An unmapped one hides
        // nothing and adds nothing.
        QRegion ours;
        for (const TopLevel& w : windows)
            if (w.viewable && std::find(excluded.begin(), excluded.end(), w.id) != excluded.end())
                ours += w.frame.intersected(source);
        QImage picture(source.size(), QImage::Format_ARGB32_Premultiplied);
        // Black stays wherever an excluded window lay and no other window is painted, since the
        // root's own background is not fetched for those places.
        picture.fill(Qt::black);
        QPainter painter(&picture);
        // From here on drawing is in root pixels: with a source at (3720, 100), root pixel (3725,
        // 110) lands on (5, 10) of the picture.
        painter.translate(-source.topLeft());
        const QRegion rest = QRegion(source) - ours;
        if (!rest.isEmpty()) {
            // This fetches the whole source, excluded windows and all; the clip to `rest` below is
            // what keeps their pixels out of the picture.
            const QImage screen = image(c, x11_.root(), source, 24);
            if (screen.isNull()) return {};
            painter.save();
            painter.setClipRegion(rest);
            painter.drawImage(source.topLeft(), screen);
            painter.restore();
        }
        if (ours.isEmpty()) return picture;
        // The other windows are painted only into the holes, as the root's picture already shows
        // them everywhere else.
        painter.setClipRegion(ours);
        // The list runs from the bottom of the stack up, so a higher window paints over a lower
        // one. Another order would show covered windows on top.
        for (const TopLevel& w : windows) {
            if (!w.viewable || std::find(excluded.begin(), excluded.end(), w.id) != excluded.end()) continue;
            // The bounding box may take in more than the holes themselves; the clip trims the
            // surplus.
            const QRect overlap = w.frame.intersected(ours.boundingRect());
            if (overlap.isEmpty()) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_composite_name_window_pixmap(c, w.id, pixmap);
            // A window's pixmap starts at the outer corner of its border, just as the frame does.
            // With a frame at (100, 50), an overlap at (130, 60) is read from (30, 10).
            const QImage contents = image(c, pixmap, overlap.translated(-w.frame.topLeft()), w.depth);
            xcb_free_pixmap(c, pixmap);
            // A window that cannot be read leaves a gap showing what lies below it, and the
            // picture is still returned. A failed root picture above gives up the whole.
            if (!contents.isNull()) painter.drawImage(overlap.topLeft(), contents);
        }
        // A window that went away meanwhile answers with an error nobody waits for.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
        return picture;
    }

    // The connection opens on first use, whichever call comes first.
    mutable std::mutex mutex_;
    mutable X11Connection x11_{std::nullopt};
    mutable bool ready_ = false;
};

}  // namespace

// The choice is made once, for the life of the returned object. It needs the GUI application
// object to be there, because the platform name is empty before that and the capture that gives
// nothing would be chosen.
std::shared_ptr<ScreenCapture> systemScreenCapture() {
    // Through XWayland the X server holds only X11 clients' pixels.
    if (waylandSession() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_shared<UnavailableScreenCapture>();
    return std::make_shared<X11ScreenCapture>();
}

}  // namespace pindle
