/*
 * Opens a connection for a single picture, copies the root window's pixels into an image and
 * disconnects.
 */
#include "support/ScreenPixels.h"

#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>

namespace pindle::test {

QImage screenImage(const std::string& display, const QRect& area) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The reply is null when the request fails. Its length must be four bytes a pixel, so 10
        // by 5 needs 200.
        auto* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0u),
            nullptr);
        // A 24-bit screen comes back as 32-bit pixels with the top byte unset.
        if (reply && xcb_get_image_data_length(reply) == 4 * area.width() * area.height())
            image = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        // The image had to be a deep copy, since QImage would otherwise point into this buffer.
        std::free(reply);
    }
    xcb_disconnect(c);
    return image;
}

}  // namespace pindle::test
