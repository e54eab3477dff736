/*
 * Tells which RandR output id belongs to a screen's name, which work areas the root window
 * publishes, and when those may have changed, all over the application's own X connection.
 * byName() collects the outputs first and then lets the monitors' names override them. workAreas()
 * reads a property whose name depends on the current desktop, so WorkAreaWatch follows both that
 * property and the desktop number. Its signal carries no areas; a receiver has to call workAreas()
 * for them. Without an X connection the results are empty and the watch stays idle.
 */
#include "platform/ScreenOutputs.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/X11Connection.h"

namespace pindle::ScreenOutputs {

namespace {

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply) return {};
    // The name in the reply has no terminating zero, so its length has to be given.
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

void addOutputs(xcb_connection_t* c, xcb_window_t root, std::map<std::string, std::uint32_t>& ids) {
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!resources) return;
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    for (int i = 0; i < count; ++i) {
        auto* info = xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
        if (!info) continue;
        std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                         static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info)));
        // emplace keeps an id that is already there, so when two roots have an output of the same
        // name, the first root's stays.
        ids.emplace(std::move(name), outputs[i]);
        std::free(info);
    }
    std::free(resources);
}

void addMonitors(xcb_connection_t* c, xcb_window_t root, std::map<std::string, std::uint32_t>& ids) {
    auto* monitors = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    if (!monitors) return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const std::string name = atomName(c, it.data->name);
        if (name.empty()) continue;
        // A monitor's name wins over an output's: "DP-1" made of outputs 70 and 71 maps to 70,
        // whatever the name meant before. A monitor without outputs takes its name out of the map,
        // as no id would fit it.
        if (xcb_randr_monitor_info_outputs_length(it.data) > 0)
            ids[name] = xcb_randr_monitor_info_outputs(it.data)[0];
        else
            ids.erase(name);
    }
    std::free(monitors);
}

}  // namespace

std::map<std::string, std::uint32_t> byName() {
    std::map<std::string, std::uint32_t> ids;
    xcb_connection_t* c = X11::appConnection();
    if (!c) return ids;
    const auto* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) return ids;
    auto* version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    if (!version) return ids;
    // Monitors came with RandR 1.5: 1.4 gives false here, 1.5 and 2.0 give true.
    const bool monitors = version->major_version > 1 || version->minor_version >= 5;
    std::free(version);
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it)) {
        addOutputs(c, it.data->root, ids);
        if (monitors) addMonitors(c, it.data->root, ids);
    }
    return ids;
}

namespace {

// Desktops count from 0, which is also the answer when the window manager publishes none.
std::uint32_t currentDesktop(xcb_connection_t* c, xcb_window_t root) {
    if (const auto current = X11::existingAtom(c, "_NET_CURRENT_DESKTOP")) {
        const auto items = X11::cardinals(c, root, *current, XCB_ATOM_CARDINAL, 1);
        if (!items.empty()) return items[0];
    }
    return 0;
}

// Each desktop has a property of its own: desktop 2 gives "_GTK_WORKAREAS_D2".
std::string areasName(std::uint32_t desktop) { return "_GTK_WORKAREAS_D" + std::to_string(desktop); }

xcb_window_t defaultRoot(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

std::vector<Rect> workAreas() {
    // More monitors than anyone has; what is read from outside stays bounded.
    constexpr std::uint32_t mostMonitors = 64;
    std::vector<Rect> areas;
    xcb_connection_t* c = X11::appConnection();
    if (!c) return areas;
    const xcb_window_t root = defaultRoot(c);
    const auto published = X11::existingAtom(c, areasName(currentDesktop(c, root)).c_str());
    if (!published) return areas;
    const auto items = X11::cardinals(c, root, *published, XCB_ATOM_CARDINAL, 4 * mostMonitors);
    // Four numbers make one area: x, y, width and height. An incomplete group at the end is
    // dropped, so 10 numbers give two areas.
    for (std::size_t i = 0; i + 4 <= items.size(); i += 4)
        areas.push_back({double(items[i]), double(items[i + 1]), double(items[i + 2]),
                         double(items[i + 3])});
    return areas;
}

WorkAreaWatch::WorkAreaWatch(QObject* parent) : QObject(parent) {
    xcb_connection_t* c = X11::appConnection();
    if (!c) return;
    root_ = defaultRoot(c);
    // Property changes of the root come to the app's connection, without dropping the events
    // Qt asked for there.
    XcbOwned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr));
    if (!attributes) return;
    // Setting the mask replaces this client's whole mask on the window, so the present one is read
    // first and only added to. If it cannot be read, nothing is changed and no filter is
    // installed.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    learnAtoms();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WorkAreaWatch::~WorkAreaWatch() {
    // The application object may be gone before this one, and the filter with it.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Looks up the two atoms the event filter compares with. The second belongs to the current desktop
// only, so this has to run again after every desktop switch.
void WorkAreaWatch::learnAtoms() {
    xcb_connection_t* c = X11::appConnection();
    if (!c) return;
    desktopAtom_ = X11::atom(c, "_NET_CURRENT_DESKTOP").value_or(XCB_ATOM_NONE);
    areasAtom_ = X11::atom(c, areasName(currentDesktop(c, root_)).c_str()).value_or(XCB_ATOM_NONE);
}

bool WorkAreaWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || root_ == 0) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; without the mask those would not be
    // recognised.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window != root_) return false;
    if (notify->atom == desktopAtom_) {
        // The atoms are renewed before the signal: on a switch from desktop 0 to 1, the filter
        // must follow "_GTK_WORKAREAS_D1" from now on.
        learnAtoms();
        emit changed();
    } else if (notify->atom == areasAtom_) {
        emit changed();
    }
    // False lets Qt handle the event too; the filter only listens.
    return false;
}

}  // namespace pindle::ScreenOutputs
