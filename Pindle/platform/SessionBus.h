#pragma once
#include <optional>
#include <string>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The session bus, for the D-Bus clients inside the app (Qt's accessibility bridge, GIO's
// settings, our own reads). Where the login names no bus, such a client on an X display starts
// one of its own ("autolaunch"): a bus daemon and its launcher that outlive the app and write
// ~/.dbus. The app never lets that happen; the programs it starts for the user (a terminal, a
// browser, the desktop's settings) get the environment the app was started with.
namespace pindle::SessionBus {

// The address to give the process: none when `current` names a bus already (an empty value
// names none); the user's bus when `runtimeFolder` holds its socket ("bus", ours); otherwise
// "disabled:", which every client takes as no bus without starting one.
std::optional<std::string> address(const char* current, const char* runtimeFolder);

// Sets that address. Call before the application object exists.
void prepare();

// The app's environment as the programs it starts for the user should get it: without the
// address prepare() set.
QProcessEnvironment childEnvironment();

// Starts `program` detached with childEnvironment(); false when it could not start.
bool startDetached(const QString& program, const QStringList& arguments);

}  // namespace pindle::SessionBus
