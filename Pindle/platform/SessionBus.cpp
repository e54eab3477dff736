#include "platform/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QProcess>

namespace pindle::SessionBus {

namespace {

constexpr const char* variable = "DBUS_SESSION_BUS_ADDRESS";

// Set by prepare(): the programs the app starts do not inherit it.
bool ownAddress = false;

bool ownSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

std::optional<std::string> address(const char* current, const char* runtimeFolder) {
    if (current && *current) return std::nullopt;
    // Where libdbus and GIO look without the variable, before they think of starting a bus.
    if (runtimeFolder && *runtimeFolder == '/') {
        const std::string socket = std::string(runtimeFolder) + "/bus";
        if (ownSocket(socket)) return "unix:path=" + socket;
    }
    return "disabled:";
}

void prepare() {
    const std::optional<std::string> chosen = address(std::getenv(variable), std::getenv("XDG_RUNTIME_DIR"));
    if (!chosen) return;
    ::setenv(variable, chosen->c_str(), 1);
    ownAddress = true;
}

QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (ownAddress) environment.remove(QString::fromLatin1(variable));
    return environment;
}

bool startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment());
    return process.startDetached();
}

}  // namespace pindle::SessionBus
