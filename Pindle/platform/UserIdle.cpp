/*
 * Asks the X server's screen-saver extension for the idle time, over a connection of its own that
 * opens with the first query. Each step that gets no answer ends in nothing rather than a made-up
 * number.
 */
#include "platform/UserIdle.h"

#include <cstdlib>

#include <xcb/screensaver.h>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

class X11UserIdle final : public UserIdle {
public:
    explicit X11UserIdle(std::optional<std::string> display) : connection_(std::move(display)) {}

    std::optional<double> sinceKey() override {
        xcb_connection_t* c = connection_.get();
        if (!c) return std::nullopt;
        // The check comes first because xcb shuts down a connection on which a request for an
        // absent extension is sent.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
        if (!extension || !extension->present) return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_screensaver_query_info_reply(
            c, xcb_screensaver_query_info(c, connection_.root()), &error);
        std::free(error);
        if (!reply) return std::nullopt;
        // The server counts in milliseconds: 2500 becomes 2.5.
        const double seconds = reply->ms_since_user_input / 1000.0;
        std::free(reply);
        return seconds;
    }

private:
    X11Connection connection_;
};

}  // namespace

std::unique_ptr<UserIdle> systemUserIdle(std::optional<std::string> display) {
    return std::make_unique<X11UserIdle>(std::move(display));
}

}  // namespace pindle
