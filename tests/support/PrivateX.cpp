/*
 * Drives an X server of the test's own over a single xcb connection: it lays out monitors, injects
 * pointer input, makes and inspects windows, talks to a window manager and starts programs on that
 * display. xcb only queues requests, so methods that change something mostly end by waiting for a
 * reply, after which the server has carried out what came before. Events are read in drain(),
 * which sorts them into presses_ and pings_ for pressesOn() and roundTrip() to consume. Where the
 * server or the connection fails, the constructor returns early and display_ stays empty.
 */
#include "support/PrivateX.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include "support/ExecArgs.h"

extern char** environ;

namespace pindle::test {

namespace {

// Runs args[0], looked up on PATH, with this process's environment plus extraEnv, and gives its
// pid or -1.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions) {
    auto argv = execArray(args);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The comparison runs through the '=', so "DISPLAY=:5" compares eight characters and
        // replaces DISPLAY but not a longer name that begins the same. An extra entry must hold an
        // '=': without one the length wraps to 0 and every inherited variable would match.
        for (const std::string& extra : extraEnv)
            if (std::strncmp(*e, extra.c_str(), extra.find('=') + 1) == 0) replaced = true;
        if (!replaced) envText.emplace_back(*e);
    }
    for (const std::string& extra : extraEnv) envText.push_back(extra);
    auto envp = execArray(envText);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Rectangles are relative to the window's own origin. No reply, as for a window already gone,
// gives the same empty list as an empty shape.
std::vector<XRect> shapeRectangles(xcb_connection_t* c, xcb_window_t window,
                                   xcb_shape_kind_t kind) {
    std::vector<XRect> result;
    auto* reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
    if (!reply) return result;
    // This points into the reply, so the rectangles are copied out before it is freed.
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        result.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    std::free(reply);
    return result;
}

}  // namespace

PrivateX::PrivateX(int width, int height, const std::vector<Monitor>& monitors)
    : server_(std::to_string(width) + "x" + std::to_string(height) + "x24") {
    if (server_.display().empty()) return;
    c_ = xcb_connect(server_.display().c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and that object too must be disconnected,
    // which the destructor does.
    if (xcb_connection_has_error(c_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // RandR expects a client to state its version before it uses the extension; monitor requests
    // came with 1.5. Only the exchange matters here, so the replies are dropped.
    std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 6), nullptr));
    std::free(xcb_test_get_version_reply(c_, xcb_test_get_version(c_, 2, 2), nullptr));
    for (const Monitor& monitor : monitors) addMonitor(monitor);
    display_ = server_.display();
}

PrivateX::~PrivateX() {
    // Programs go first, while the server still runs: server_ is a member and is destroyed only
    // after this body. waitpid reaps each one so that no zombie is left.
    for (pid_t child : children_) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (c_) xcb_disconnect(c_);
}

// Creates the atom if the server has none of that name. Each call waits for a reply; without one
// the result is XCB_ATOM_NONE.
xcb_atom_t PrivateX::atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return id;
}

void PrivateX::addMonitor(const Monitor& monitor) {
    // The server's first output is looked up once and kept for later monitors that ask for one.
    if (monitor.output && output_ == 0) {
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr);
        if (resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0)
            output_ = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        std::free(resources);
    }
    // libxcb 1.15 gets this request's length wrong, so it is put together here.
    struct {
        // xcb_send_request fills in the opcodes and the length, so their values here do not
        // matter.
        std::uint8_t major;
        std::uint8_t minor;
        std::uint16_t length;
        std::uint32_t window;
    } header{0, XCB_RANDR_SET_MONITOR, 0, root_};
    // Six words of monitor description, then one for the output id.
    std::uint32_t info[7] = {};
    auto* m = reinterpret_cast<xcb_randr_monitor_info_t*>(info);
    m->name = atom(monitor.name);
    m->primary = monitor.primary;
    m->nOutput = monitor.output ? 1 : 0;
    m->x = static_cast<std::int16_t>(monitor.frame.x);
    m->y = static_cast<std::int16_t>(monitor.frame.y);
    m->width = static_cast<std::uint16_t>(monitor.frame.width);
    m->height = static_cast<std::uint16_t>(monitor.frame.height);
    // Four pixels to the millimetre: a width of 1920 is reported as 480 mm, about 100 dpi.
    m->width_in_millimeters = static_cast<std::uint32_t>(monitor.frame.width / 4);
    m->height_in_millimeters = static_cast<std::uint32_t>(monitor.frame.height / 4);
    info[6] = monitor.output ? output_ : 0;
    // xcb_send_request may use the two entries before the vector it is given, so the request's own
    // parts start at index 2.
    iovec parts[4];
    parts[2] = {&header, sizeof header};
    // Without an output the last word is left off, 24 bytes instead of 28, to agree with nOutput
    // being 0.
    parts[3] = {info, monitor.output ? sizeof info : sizeof info - 4};
    xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request)};
    // Waits until the server has handled the request; an error is freed and not reported.
    std::free(xcb_request_check(c_, cookie));
}

void PrivateX::removeMonitor(const std::string& name) {
    // Returns once the server has handled the deletion; an error, such as for an unknown name, is
    // dropped.
    std::free(xcb_request_check(c_, xcb_randr_delete_monitor_checked(c_, root_, atom(name))));
}

void PrivateX::moveTo(int x, int y) {
    // Detail 0 makes the coordinates absolute on the root.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    // The focus itself is of no interest. The server handles one connection's requests in order,
    // so this reply shows that the motion has been processed.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// The button acts wherever the pointer is, since the coordinates of a button event are not used;
// call moveTo() first.
void PrivateX::click(int button) {
    const auto b = static_cast<std::uint8_t>(button);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, b, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, b, XCB_CURRENT_TIME, root_, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// The button stays down until release() is called with the same number, so moveTo() calls in
// between make a drag.
void PrivateX::press(int button) {
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, root_, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void PrivateX::release(int button) {
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, root_, 0, 0,
                        0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Gives (0, 0) when there is no reply, the same as for a pointer in the top left corner.
std::pair<int, int> PrivateX::pointer() {
    auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    std::pair<int, int> at{reply ? reply->root_x : 0, reply ? reply->root_y : 0};
    std::free(reply);
    return at;
}

// Asks the program behind the window to answer a _NET_WM_PING, which shows that its event loop is
// running. False when the limit passes or the connection breaks.
bool PrivateX::roundTrip(xcb_window_t window, std::chrono::milliseconds limit) {
    // The answer goes to the root, for those watching its structure (toolkits pick one of the
    // two masks a window manager would take).
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // Selected before the ping is sent, so that a quick answer is not missed.
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, mask);
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t ping = atom("_NET_WM_PING");
    // Each ping carries a new number, the first being 2, so a late answer to an earlier call is
    // not taken for this one.
    static std::uint32_t stamp = 1;
    const std::uint32_t mine = ++stamp;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = mine;
    message.data.data32[2] = window;
    // With an empty event mask the message goes to the client that created the window.
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Polling for events does not send queued requests, so without this the ping could stay in the
    // buffer.
    xcb_flush(c_);
    const bool answered = waitUntil(
        [&] {
            drain();
            // A broken connection ends the wait at once instead of using up the limit; the check
            // after it turns that into false.
            return pings_.erase(mine) > 0 || xcb_connection_has_error(c_);
        },
        limit) && !xcb_connection_has_error(c_);
    const std::uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, none);
    xcb_flush(c_);
    return answered;
}

// Lists the root's children in stacking order, the bottom one first.
std::vector<PrivateX::Window> PrivateX::topLevels() {
    std::vector<Window> result;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return result;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        Window w;
        w.id = children[i];
        // A window may vanish after the tree was read; a missing reply then leaves those fields at
        // their defaults.
        auto* attributes =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w.id), nullptr);
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w.id), nullptr);
        // The length counts 32-bit units, so up to 1024 bytes of the name are read.
        auto* name = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (attributes) {
            w.overrideRedirect = attributes->override_redirect;
            w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        if (geometry) w.frame = {geometry->x, geometry->y, geometry->width, geometry->height};
        if (name)
            w.name.assign(static_cast<const char*>(xcb_get_property_value(name)),
                          static_cast<std::size_t>(xcb_get_property_value_length(name)));
        std::free(attributes);
        std::free(geometry);
        std::free(name);
        result.push_back(w);
    }
    std::free(tree);
    return result;
}

std::vector<PrivateX::Window> PrivateX::viewableNamed(const std::string& name) {
    std::vector<Window> result;
    for (const Window& w : topLevels())
        if (w.viewable && w.name == name) result.push_back(w);
    return result;
}

std::vector<XRect> PrivateX::inputShape(xcb_window_t window) {
    return shapeRectangles(c_, window, XCB_SHAPE_SK_INPUT);
}

std::vector<XRect> PrivateX::visibleShape(xcb_window_t window) {
    return shapeRectangles(c_, window, XCB_SHAPE_SK_BOUNDING);
}

// Asks for button presses on the new window, which is what lets pressesOn() count them.
xcb_window_t PrivateX::makeWindow(const XRect& frame) {
    const xcb_window_t id = xcb_generate_id(c_);
    const std::uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, static_cast<std::int16_t>(frame.x),
                      static_cast<std::int16_t>(frame.y), static_cast<std::uint16_t>(frame.width),
                      static_cast<std::uint16_t>(frame.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, id);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return id;
}

xcb_window_t PrivateX::makeMaximisedWindow() {
    const xcb_window_t id = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, 0, 0, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The state is set before the window is mapped, so that a manager finds it when it first
    // handles the window.
    const xcb_atom_t states[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                 atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2,
                        states);
    xcb_map_window(c_, id);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return id;
}

void PrivateX::switchDesktop(int number) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root_;
    message.type = atom("_NET_CURRENT_DESKTOP");
    message.data.data32[0] = static_cast<std::uint32_t>(number);
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Window managers listen on the root with these two masks. On return the server has passed the
    // message on, but the manager may not have switched yet; currentDesktop() shows when it has.
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Replaces a root property with a list of 32-bit numbers; the length passed is a count of items,
// not bytes.
void PrivateX::publish(const std::string& property, const std::vector<std::uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(property), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

namespace {

// Reads the first 32-bit value of a property. A property that is absent or of another type comes
// back with no data, which gives nullopt.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type) {
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

}  // namespace

bool PrivateX::managerRunning() {
    // The property holds a window id, so it is asked for as WINDOW; with any other type it would
    // read as absent.
    return cardinal(c_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).has_value();
}

std::optional<int> PrivateX::currentDesktop() {
    const auto value = cardinal(c_, root_, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

void PrivateX::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        // The top bit marks events sent by another client. Ping answers arrive that way, so it is
        // masked off before comparing.
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
            const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            presses_.emplace_back(press->event, 1);
        } else if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (answer->type == atom("WM_PROTOCOLS") && answer->data.data32[0] == atom("_NET_WM_PING"))
                pings_.insert(answer->data.data32[1]);
        }
        std::free(event);
    }
}

int PrivateX::pressesOn(xcb_window_t window) {
    // Presses caused by earlier requests reach the connection before this reply, so drain() finds
    // them already queued.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    drain();
    int count = 0;
    // Counted presses are removed, so a second call reports only newer ones; those on other
    // windows stay for their own call.
    std::erase_if(presses_, [&](const auto& p) {
        if (p.first != window) return false;
        ++count;
        return true;
    });
    return count;
}

pid_t PrivateX::spawn(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // This DISPLAY takes the place of an inherited one, so the program opens on the private
    // server.
    const pid_t pid = start(argv, {"DISPLAY=" + display_}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Only a program that started is kept for the destructor to kill; a failed start returns -1.
    if (pid > 0) children_.push_back(pid);
    return pid;
}

// Tests the condition at least once, even with a limit of zero, then about every 20 ms. The clock
// is steady, so changes to the system time do not alter the wait.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace pindle::test
