/*
 * Restacks a window and looks up its upper neighbour over the Qt application's own connection.
 * Without that connection, placing does nothing and the lookup gives 0.
 */
#include "platform/WindowStacking.h"

#include <cstdlib>

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include "platform/X11Connection.h"

namespace pindle::WindowStacking {

namespace {

xcb_connection_t* connection() { return X11::appConnection(); }

}  // namespace

void placeBelow(QWindow* window, QWindow* above) {
    xcb_connection_t* c = connection();
    if (!c || !window || !above) return;
    // The values must come in the order of the mask's bits, lowest first: the sibling, then the
    // stack mode.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(above->winId()), XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

unsigned long windowAbove(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return 0;
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    if (!tree) return 0;
    const xcb_window_t root = tree->root;
    std::free(tree);
    auto* siblings = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!siblings) return 0;
    const xcb_window_t* children = xcb_query_tree_children(siblings);
    const int count = xcb_query_tree_children_length(siblings);
    unsigned long found = 0;
    // The server lists children from bottom to top, so the next entry is the window directly
    // above. The last one has nothing above it and leaves 0, as does a window that is not a direct
    // child of the root.
    for (int i = 0; i + 1 < count; ++i)
        if (children[i] == id) found = children[i + 1];
    std::free(siblings);
    return found;
}

}  // namespace pindle::WindowStacking
