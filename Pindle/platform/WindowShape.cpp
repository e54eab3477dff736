/*
 * Turns Qt regions into X window shapes and finds out whether a compositing manager runs. Both
 * setters take one path: the region is scaled to device pixels, then replaces the window's input
 * or bounding shape. Everything goes over the Qt application's own connection, so without one the
 * setters do nothing and compositing() answers false.
 */
#include "platform/WindowShape.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/X11Connection.h"

namespace pindle::WindowShape {

namespace {

xcb_connection_t* connection() { return X11::appConnection(); }

bool hasShape(xcb_connection_t* c) {
    const auto* extension = xcb_get_extension_data(c, &xcb_shape_id);
    return extension && extension->present;
}

std::vector<xcb_rectangle_t> nativeRectangles(const QWindow* window, const QRegion& region) {
    const qreal ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> result;
    for (const QRect& rect : region) {
        // Scales edges, not sizes, so that neighbours still meet after rounding. QRect's right
        // edge is inclusive, hence the +1 and -1: at ratio 1.5, x 0 to 2 becomes 0 to 4 (4.5
        // rounds to 5, less 1), and a neighbour starting at 3 starts at 5.
        const QRect scaled(QPoint(qRound(rect.left() * ratio), qRound(rect.top() * ratio)),
                           QPoint(qRound((rect.right() + 1) * ratio) - 1,
                                  qRound((rect.bottom() + 1) * ratio) - 1));
        result.push_back({static_cast<std::int16_t>(scaled.x()),
                          static_cast<std::int16_t>(scaled.y()),
                          static_cast<std::uint16_t>(scaled.width()),
                          static_cast<std::uint16_t>(scaled.height())});
    }
    return result;
}

void setShape(xcb_shape_kind_t kind, QWindow* window, const QRegion& region) {
    xcb_connection_t* c = connection();
    if (!c || !window || !hasShape(c)) return;
    // Zero rectangles is an empty shape; the server keeps no default for it.
    const auto rectangles = nativeRectangles(window, region);
    // SET replaces the earlier shape, so calls do not add up. UNSORTED promises the server nothing
    // about the order of the rectangles.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0,
                         static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    // xcb only buffers requests; without the flush the new shape could wait until something else
    // is sent.
    xcb_flush(c);
}

// The number of the X screen whose root the window hangs from.
int screenNumber(xcb_connection_t* c, xcb_window_t window) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return 0;
    const xcb_window_t root = tree->root;
    std::free(tree);
    int number = 0;
    // Screens are numbered by their order in the setup data; a root found nowhere there counts as
    // screen 0.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0;
         xcb_screen_next(&it), ++number)
        if (it.data->root == root) return number;
    return 0;
}

}  // namespace

void setInputRegion(QWindow* window, const QRegion& region) {
    setShape(XCB_SHAPE_SK_INPUT, window, region);
}

void setVisibleRegion(QWindow* window, const QRegion& region) {
    setShape(XCB_SHAPE_SK_BOUNDING, window, region);
}

bool compositing(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const std::string name =
        "_NET_WM_CM_S" + std::to_string(screenNumber(c, static_cast<xcb_window_t>(window->winId())));
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    auto* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    std::free(atom);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

}  // namespace pindle::WindowShape
