/*
 * Builds a throwaway desktop for tests out of real programs: an X server, a session bus, an
 * accessibility bus and a window manager, started on request and ended with the object that owns
 * them. A start call first brings up the parts it depends on and then waits, up to a common limit,
 * for a sign that the new part is ready. Helper programs run as a Child, in a process group of
 * their own, with their output in a log file and a pipe through which they can report back. The
 * addresses of the running parts reach other programs, or the test itself, as environment
 * variables.
 */
#include "PrivateDesktop.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <xcb/xcb.h>

#include "support/TempDir.h"

extern char** environ;

namespace pindle::test {

namespace {

// The descriptor number under which a child finds the pipe. It is the first one after standard
// input, output and error, and replaces {fd} in the arguments.
constexpr int backFd = 3;
constexpr auto startLimit = std::chrono::seconds(90);

// Entries are keyed by the part before the equals sign, and later ones win: an inherited
// DISPLAY=:0 followed by an extra DISPLAY=:7 leaves just DISPLAY=:7, so a child never gets the
// same name twice.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        entries[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : extra) entries[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> merged;
    for (auto& [name, entry] : entries) merged.push_back(entry);
    return merged;
}

// The pointers lead into the given strings, which must outlive the list and stay unchanged. The
// closing null is how the spawn call finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// Whether the X server's root window names a window manager.
bool hasWindowManager(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (xcb_connection_has_error(c) == 0) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // The 1 asks for the atom only if it exists already: if nobody has ever used the name, the
        // property cannot be set either. sizeof counts the closing NUL, hence the - 1.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            auto* value = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = value && xcb_get_property_value_length(value) > 0;
            std::free(value);
        }
        std::free(atom);
    }
    // Needed after a failed connection too, because xcb_connect returns an object in that case as
    // well.
    xcb_disconnect(c);
    return found;
}

}  // namespace

Child::Child(std::vector<std::string> arguments, std::vector<std::string> environment,
             const std::string& log) {
    int pipe[2];
    // Close-on-exec keeps both ends out of other programs the test starts. The duplicate made
    // under backFd does not inherit the flag, so the child keeps just that one.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // For instance, "--print-address={fd}" becomes "--print-address=3".
    for (std::string& argument : arguments) {
        const std::size_t at = argument.find("{fd}");
        if (at != std::string::npos) argument.replace(at, 4, std::to_string(backFd));
    }
    std::vector<std::string> merged = mergedEnvironment(environment);
    auto argv = pointers(arguments);
    auto envp = pointers(merged);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], backFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Has to follow the opening of the log, since it copies whatever standard output is at that
    // point.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A group of its own, so that ending it also ends what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own id, which is why end can signal
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed =
        ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // The parent's copy of the write end is closed by now, so a reader gets end of file once no
    // child process holds the pipe, instead of waiting out its full time.
    back_ = pipe[0];
    // Marks a child that never started: running then says no, and end has nothing to do.
    if (failed != 0) pid_ = -1;
}

Child::~Child() {
    end();
    if (back_ >= 0) ::close(back_);
}

bool Child::running() const {
    return pid_ > 0 && !reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. The time
// limit covers the whole line, not the single byte. A time-out, an error or end of file gives an
// empty string, and a partly read line is dropped.
std::string Child::line(std::chrono::milliseconds within) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (back_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{back_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
        char c;
        if (::read(back_, &c, 1) != 1) return {};
        if (c == '\n') return text;
        text += c;
    }
    return {};
}

// Asks the whole group to stop, and kills it if the child has not exited within the grace period.
// Returns whether the child went by itself, which is also the answer for one that never started or
// was ended before.
bool Child::end(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || reaped_) return true;
    ::kill(-pid_, SIGTERM);
    // The successful waitpid collects the child as well, so the blocking wait below is needed only
    // after a kill.
    const bool byItself = waitUntil(grace, [this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
    if (!byItself) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Whatever it started and left behind in its group.
    ::kill(-pid_, SIGKILL);
    reaped_ = true;
    return byItself;
}

bool waitUntil(std::chrono::milliseconds within, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Tested before the clock, so the condition is tried at least once, even with no time to
        // wait.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // With a Qt application, the wait has to process events, since the condition may depend on
        // them; otherwise a short sleep spares the processor.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PrivateDesktop::PrivateDesktop(std::string screen) : screen_(std::move(screen)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pindle-desktop-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place. If it fails, folder_ is not set, and
    // startSessionBus gives up on an empty folder.
    if (::mkdtemp(pattern.data())) folder_ = pattern;
}

PrivateDesktop::~PrivateDesktop() {
    // Clients end before the servers they are connected to, and the folder goes last because the
    // logs and the bus socket are in it.
    windowManager_.reset();
    launcher_.reset();
    bus_.reset();
    x_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool PrivateDesktop::startX() {
    // A display that is set means the server is up, so further calls cost nothing; after a failed
    // start, the next call tries again.
    if (!display_.empty()) return true;
    x_ = std::make_unique<PrivateXServer>(screen_);
    display_ = x_->display();
    return !display_.empty();
}

bool PrivateDesktop::startSessionBus() {
    if (!sessionBus_.empty()) return true;
    if (folder_.empty()) return false;
    // A bus that starts nothing by itself: the desktop's service files would start the
    // accessibility bus on the first question.
    const std::string config = folder_ + "/session.conf";
    // The bus puts its socket in this folder, so it cannot clash with another desktop's, and the
    // policy lets a client own any name and receive any message.
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" + folder_ + "</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork",
                                 "--print-address={fd}"},
        std::vector<std::string>{}, folder_ + "/bus.log");
    // The address arrives only once the bus listens, so this line doubles as the sign that it is
    // ready. It stays empty if the program is missing or does not report in time.
    sessionBus_ = bus_->line(startLimit);
    return !sessionBus_.empty();
}

bool PrivateDesktop::startAccessibilityBus() {
    if (launcher_) return true;
    const char* program = "/usr/libexec/at-spi-bus-launcher";
    if (!startX() || !startSessionBus() || ::access(program, X_OK) != 0) return false;
    // The launcher keeps the accessibility switch in the desktop's settings; in memory here, as
    // the settings service cannot start on this bus.
    launcher_ = run("launcher", {program, "--launch-immediately"}, {"GSETTINGS_BACKEND=memory"});
    const QString address = QString::fromStdString(sessionBus_);
    // Qt keeps connections by name, so the address is part of it: a second desktop in the same
    // process would otherwise be given the first one's connection.
    QDBusConnection bus = QDBusConnection::connectToBus(address, "test-desktop:" + address);
    return waitUntil(startLimit, [&bus] {
        // A started launcher is not yet a usable one; it is ready when it owns this name. The
        // interface is null if the connection failed, which then counts as not ready until the
        // limit is reached.
        return bus.interface() && bus.interface()->isServiceRegistered("org.a11y.Bus").value();
    });
}

bool PrivateDesktop::startWindowManager() {
    if (windowManager_) return true;
    if (!startX() || ::access("/usr/bin/openbox", X_OK) != 0) return false;
    windowManager_ = run("openbox", {"/usr/bin/openbox", "--sm-disable"});
    // A window manager announces itself on the root window, so that is awaited rather than the
    // mere start of the process.
    return waitUntil(startLimit, [this] { return hasWindowManager(display_); });
}

// Lists just the parts that are running, so variables for the others keep whatever value they had.
std::vector<std::string> PrivateDesktop::environment() const {
    std::vector<std::string> entries;
    if (!display_.empty()) entries.push_back("DISPLAY=" + display_);
    if (!sessionBus_.empty()) entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus_);
    return entries;
}

void PrivateDesktop::enter() const {
    for (const std::string& entry : environment()) {
        // Split at the first equals sign, because a bus address contains more of them: in
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/x, the value is unix:path=/tmp/x.
        const std::size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

std::unique_ptr<Child> PrivateDesktop::run(const std::string& name,
                                           std::vector<std::string> arguments,
                                           std::vector<std::string> environment) const {
    std::vector<std::string> merged = this->environment();
    // The caller's entries come after the desktop's, and as later entries win in the merge, they
    // can override them.
    merged.insert(merged.end(), environment.begin(), environment.end());
    return std::make_unique<Child>(std::move(arguments), std::move(merged),
                                   folder_ + "/" + name + ".log");
}

std::string PrivateDesktop::logs() const {
    std::string text;
    std::error_code error;
    // With an error code passed in, a missing folder gives an empty text instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        if (entry.path().extension() == ".log")
            text += "--- " + entry.path().stem().string() + "\n" + readFile(entry.path());
    return text;
}

}  // namespace pindle::test
