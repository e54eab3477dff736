/*
 * Decides before the app object exists which platform Qt should load, and tells afterwards which
 * kind of server it landed on. The environment is read into a plain struct, the X server is probed
 * if need be, and a pure function turns both into a choice. Preparing has to come before
 * QGuiApplication is constructed, because Qt reads QT_QPA_PLATFORM then; asking for the current
 * kind has to come after.
 */
#include "platform/DisplaySession.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace pindle::DisplaySession {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool answers(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    // xcb_connect returns a connection object even when it fails, so it is released on both paths.
    xcb_disconnect(c);
    return ok;
}

bool hasExtension(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    // The caller owns an xcb reply and releases it with free; a failed request gives null, which
    // reads as not present.
    std::free(reply);
    return present;
}

bool choosesX11(const Environment& environment) {
    // Qt's own Wayland platform cannot place the panels; every other named one is honoured.
    return !environment.platform || *environment.platform == "xcb" ||
           environment.platform->starts_with("wayland");
}

}  // namespace

Environment Environment::current() {
    return {variable("QT_QPA_PLATFORM"), variable("DISPLAY")};
}

Choice choose(const Environment& environment, bool reachable) {
    if (!choosesX11(environment)) return Choice::asGiven;
    // With "wayland" and a DISPLAY of ":0" that answers, the result is x11; if nothing answers
    // there, it is none.
    return environment.display && reachable ? Choice::x11 : Choice::none;
}

Choice prepare() {
    const Environment environment = Environment::current();
    const bool reachable =
        choosesX11(environment) && environment.display && answers(*environment.display);
    const Choice choice = choose(environment, reachable);
    if (choice == Choice::x11) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return choice;
}

Kind current() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return Kind::other;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return Kind::other;
    return hasExtension(x11->connection(), "XWAYLAND") ? Kind::xwayland : Kind::x11;
}

}  // namespace pindle::DisplaySession
