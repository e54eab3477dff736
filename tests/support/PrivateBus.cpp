/*
 * Runs a D-Bus session daemon for as long as the object lives. The constructor writes a
 * configuration naming the socket and the service folder, starts the daemon with it and keeps the
 * pid it prints; the destructor sends that pid SIGTERM. When starting fails the pid stays 0, so
 * nothing is signalled.
 */
#include "support/PrivateBus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/TempDir.h"

namespace pindle::test {

PrivateBus::PrivateBus(const std::filesystem::path& socket, const std::filesystem::path& services)
    : address_("unix:path=" + socket.string()) {
    std::filesystem::create_directories(services);
    const std::filesystem::path config = services.parent_path() / (services.filename().string() + ".conf");
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" + address_ + "</listen><servicedir>" +
                  services.string() +
                  "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // With --fork the launched command exits once the daemon is in the background, so pclose does
    // not wait for the daemon itself.
    FILE* daemon = popen(("dbus-daemon --config-file='" + config.string() + "' --fork --print-pid=1").c_str(), "r");
    if (!daemon) return;
    char line[64] = {};
    if (fgets(line, sizeof line, daemon)) pid_ = static_cast<pid_t>(std::atol(line));
    pclose(daemon);
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace pindle::test
