/*
 * Finds the focused window of another application and reads or focuses the elements inside it,
 * over two D-Bus connections. The session bus answers for the accessibility switch and gives the
 * address of a second bus, on which applications publish their element trees. A search goes from
 * that bus's registry to the application whose connection belongs to the wanted process, then to
 * its windows, and an element hands out its children from there. Calls run through one helper that
 * turns a failure or time-out into an empty result, so callers meet an absent answer and not an
 * error.
 */
#include "platform/Accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <map>

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QDBusVariant>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVariant>

namespace pindle {

namespace {

// The launcher uses this one string both as its bus name and as the name of its interface, so
// calls to it pass busService twice.
const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString accessibleInterface = QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE);
const QString rootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);

// The session bus's address as libdbus finds it, without ever starting a bus: the variable, or
// the per-user bus in the runtime folder.
QString sessionAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QString socket = runtime + QStringLiteral("/bus");
    if (!QFileInfo(socket).exists()) return {};
    return QStringLiteral("unix:path=") + socket;
}

// A private connection to the bus at `address`, shared by every caller in the process (Qt's
// connections are thread-safe) and made again once the bus went away.
std::optional<QDBusConnection> connectTo(const QString& address, const QString& purpose) {
    if (address.isEmpty()) return std::nullopt;
    // The address is part of the name, so a bus that comes back at another address gets a
    // connection of its own, and the purpose keeps the session's and the accessibility bus's
    // connections apart.
    const QString name = QStringLiteral("pindle-") + purpose + QLatin1Char(':') + address;
    // This constructor only looks up a connection registered under the name; an unknown name gives
    // an unconnected object, which falls through to the connecting below.
    QDBusConnection connection(name);
    if (connection.isConnected()) return connection;
    // Qt hands back the existing connection for a name already in use, so a dead one has to be
    // dropped before connectToBus can make a new one.
    QDBusConnection::disconnectFromBus(name);
    connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        // A failed attempt is forgotten as well, so that the next call starts afresh.
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    return connection;
}

// How a call waits for its answer. Another application may be waiting for us while we wait
// for it: the clipboard of X11 is served by its owner, so an app pasting our text asks this
// process for it. Questions to other applications therefore keep this process's events
// flowing while they wait (user input aside), so that the paste and the answer can both come.
enum class Waiting { blocked, serving };

// Sends the message without blocking and runs a nested event loop until the answer or the guard
// timer ends it. Other queued work of this thread, timers included, can run inside the call, so
// callers must expect state outside their own locals to change across it.
QDBusMessage answerServing(const QDBusConnection& bus, const QDBusMessage& message) {
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, accessibilityCallTimeoutMs));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The bus ends the call at its time-out; this only guards against an answer that never
        // reports back.
        QTimer::singleShot(accessibilityCallTimeoutMs + 250, &loop, &QEventLoop::quit);
        // The answer may have come since the first test, and then there is nothing left to wait
        // for.
        if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // A default QDBusMessage is of the invalid type, which call() rejects just as it rejects an
    // error reply.
    return watcher.isFinished() ? watcher.reply() : QDBusMessage();
}

// Gives the first value of the reply. A method that returns no value therefore looks the same as a
// failed one: nothing in both cases.
std::optional<QVariant> call(const QDBusConnection& bus, const QDBusMessage& message,
                             Waiting waiting = Waiting::blocked) {
    const QDBusMessage reply = waiting == Waiting::serving
                                   ? answerServing(bus, message)
                                   : bus.call(message, QDBus::Block, accessibilityCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

// Builds the method call and passes it to call(). D-Bus matches arguments by their exact type, so
// the variants must hold the integer widths that the method declares.
std::optional<QVariant> callOn(const QDBusConnection& bus, const QString& service,
                               const QString& path, const QString& interface,
                               const QString& method, const QList<QVariant>& arguments = {},
                               Waiting waiting = Waiting::blocked) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return call(bus, message, waiting);
}

std::optional<QDBusConnection> sessionBus() { return connectTo(sessionAddress(), "session"); }

// The accessibility bus's address: the one the environment names (as toolkits honour it), else
// the one the session's bus launcher runs.
QString accessibilityAddress() {
    // A named address is used as it is, without asking the session bus.
    const QString named = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!named.isEmpty()) return named;
    const auto session = sessionBus();
    if (!session) return {};
    const auto answer =
        callOn(*session, busService, busPath, busService, QStringLiteral("GetAddress"));
    return answer ? answer->toString() : QString();
}

// The address is worked out again at each call, which is how a restarted accessibility bus is
// found; the connection itself is reused as long as the address stays the same and the link is up.
std::optional<QDBusConnection> accessibilityBus() {
    return connectTo(accessibilityAddress(), "a11y");
}

// A (bus name, object path) pair, the way AT-SPI names an element.
struct Reference {
    QString service;
    QString path;
};

// Unpacks an array of (name, path) structures. A value of another shape gives an empty list.
std::vector<Reference> references(const QVariant& value) {
    std::vector<Reference> list;
    if (!value.canConvert<QDBusArgument>()) return list;
    // The const matters: on a const QDBusArgument beginStructure() reads, on a non-const one it
    // would start writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) return list;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        list.push_back({service, path.path()});
    }
    argument.endArray();
    return list;
}

// An element known by its reference alone, asked over the bus when a question comes. Role and
// states are fetched once and kept for the object's life, so a change in the application shows
// only in a newly fetched element; text, size, address and children are asked anew each time.
class AtSpiElement final : public AccessibleElement {
public:
    AtSpiElement(QDBusConnection bus, Reference reference)
        : bus_(std::move(bus)), reference_(std::move(reference)) {}

    bool isTextArea() override {
        const auto kind = role();
        // The role is tested first, so the states of elements with other roles are not fetched
        // here.
        if (kind != ATSPI_ROLE_TEXT && kind != ATSPI_ROLE_ENTRY) return false;
        return hasState(ATSPI_STATE_EDITABLE) && hasState(ATSPI_STATE_MULTI_LINE);
    }

    std::string url() override {
        // Only document roles are asked for an address, which spares the other elements a round
        // trip to the application.
        switch (role().value_or(ATSPI_ROLE_INVALID)) {
            case ATSPI_ROLE_DOCUMENT_FRAME:
            case ATSPI_ROLE_DOCUMENT_WEB:
            case ATSPI_ROLE_DOCUMENT_TEXT:
            case ATSPI_ROLE_DOCUMENT_EMAIL:
                break;
            default:
                return {};
        }
        const auto answer = invoke(QStringLiteral(ATSPI_DBUS_INTERFACE_DOCUMENT),
                                   QStringLiteral("GetAttributeValue"), {QStringLiteral("DocURL")});
        return answer ? answer->toString().toStdString() : std::string();
    }

    std::vector<Element> children() override {
        std::vector<Element> list;
        const auto answer = invoke(accessibleInterface, QStringLiteral("GetChildren"));
        if (!answer) return list;
        // Each child gets its own handle on the connection and its own reference, so it stays
        // usable after its parent is gone.
        for (Reference& child : references(*answer))
            list.push_back(std::make_shared<AtSpiElement>(bus_, std::move(child)));
        return list;
    }

    std::optional<ElementSize> size() override {
        // The coordinate type decides only what x and y are relative to, and those are dropped
        // below. It is passed as an unsigned 32-bit value because that is the type the method
        // takes.
        const auto answer = invoke(QStringLiteral(ATSPI_DBUS_INTERFACE_COMPONENT),
                                   QStringLiteral("GetExtents"),
                                   {QVariant::fromValue(std::uint32_t{ATSPI_COORD_TYPE_WINDOW})});
        if (!answer || !answer->canConvert<QDBusArgument>()) return std::nullopt;
        const QDBusArgument argument = answer->value<QDBusArgument>();
        if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
        // The structure holds four integers in this order, so x and y have to be read to get at
        // the size.
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return ElementSize{double(width), double(height)};
    }

    bool focus() override {
        const auto answer = invoke(QStringLiteral(ATSPI_DBUS_INTERFACE_COMPONENT),
                                   QStringLiteral("GrabFocus"));
        return answer && answer->toBool();
    }

    std::optional<std::string> value() override {
        // The range runs from offset 0 to -1, which AT-SPI takes as the end of the text.
        const auto answer = invoke(QStringLiteral(ATSPI_DBUS_INTERFACE_TEXT),
                                   QStringLiteral("GetText"), {std::int32_t{0}, std::int32_t{-1}});
        // An empty string is a valid answer and comes back as such; only a missing or non-string
        // one gives nothing.
        if (!answer || answer->userType() != QMetaType::QString) return std::nullopt;
        return answer->toString().toStdString();
    }

    // AT-SPI packs the states as bits into 32-bit words. State 40, for example, is bit 8 of word
    // 1, since 40 / 32 is 1 and 40 % 32 is 8.
    bool hasState(AtspiStateType state) {
        if (!states_) {
            // The list is created empty before the question, so a failed call is remembered too:
            // every state then reads as unset and is not asked for again.
            states_.emplace();
            if (const auto answer = invoke(accessibleInterface, QStringLiteral("GetState")))
                if (answer->canConvert<QDBusArgument>())
                    *states_ = qdbus_cast<QList<std::uint32_t>>(answer->value<QDBusArgument>());
        }
        // An application may send fewer words than the state needs; the bound check below then
        // takes the state as unset.
        const auto word = static_cast<qsizetype>(state / 32);
        return word < states_->size() && ((*states_)[word] >> (state % 32)) & 1u;
    }

private:
    std::optional<std::uint32_t> role() {
        if (!role_) {
            const auto answer = invoke(accessibleInterface, QStringLiteral("GetRole"));
            // A failure is stored as the invalid role, so an element that does not answer costs
            // one time-out and not one per question.
            role_ = answer ? answer->toUInt() : std::uint32_t{ATSPI_ROLE_INVALID};
        }
        return role_;
    }

    // Questions to an element go to another application's process, hence the serving wait.
    std::optional<QVariant> invoke(const QString& interface, const QString& method,
                                   const QList<QVariant>& arguments = {}) {
        return callOn(bus_, reference_.service, reference_.path, interface, method, arguments,
                      Waiting::serving);
    }

    QDBusConnection bus_;
    Reference reference_;
    std::optional<std::uint32_t> role_;
    std::optional<QList<std::uint32_t>> states_;
};

class AtSpiAccessibility final : public Accessibility {
public:
    bool trusted() override { return accessibilityTrusted(); }

    // The first active window wins at once. Failing that, a window is returned only when exactly
    // one is showing: with two showing and none active the choice would be a guess, so the answer
    // is null.
    Element focusedWindow(std::int32_t pid) override {
        const auto bus = accessibilityBus();
        if (!bus) return nullptr;
        const auto application = applicationOf(*bus, pid);
        if (!application) return nullptr;
        std::vector<std::shared_ptr<AtSpiElement>> showing;
        for (const Element& child : AtSpiElement(*bus, *application).children()) {
            // The cast holds because AtSpiElement::children() makes nothing but AtSpiElements.
            auto window = std::static_pointer_cast<AtSpiElement>(child);
            if (window->hasState(ATSPI_STATE_ACTIVE)) return window;
            if (window->hasState(ATSPI_STATE_SHOWING)) showing.push_back(window);
        }
        return showing.size() == 1 ? showing.front() : nullptr;
    }

private:
    // The root of the application that the process registered with the desktop.
    std::optional<Reference> applicationOf(const QDBusConnection& bus, std::int32_t pid) {
        // The registry's root has the running applications as its children. The registry answers
        // this, not an application, so the plain blocking wait is used.
        const auto answer = callOn(bus, QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), rootPath,
                                   accessibleInterface, QStringLiteral("GetChildren"));
        if (!answer) return std::nullopt;
        // An application whose process cannot be found out compares unequal to the pid and is
        // passed over.
        for (const Reference& application : references(*answer))
            if (processOf(bus, application.service) == pid)
                return Reference{application.service, rootPath};
        return std::nullopt;
    }

    // Bus names are never reused, so an answer holds for good.
    std::optional<std::int32_t> processOf(const QDBusConnection& bus, const QString& service) {
        // Names are unique only within one bus, so the connection's name is part of the key and a
        // later bus cannot be answered from an earlier one's entries.
        const QString key = bus.name() + QLatin1Char('/') + service;
        if (auto known = pids_.find(key); known != pids_.end()) return known->second;
        const auto answer = callOn(bus, QStringLiteral("org.freedesktop.DBus"),
                                   QStringLiteral("/org/freedesktop/DBus"),
                                   QStringLiteral("org.freedesktop.DBus"),
                                   QStringLiteral("GetConnectionUnixProcessID"), {service});
        // A failure is not stored, so the next search asks again.
        if (!answer) return std::nullopt;
        const auto pid = static_cast<std::int32_t>(answer->toUInt());
        pids_[key] = pid;
        return pid;
    }

    std::map<QString, std::int32_t> pids_;
};

}  // namespace

bool accessibilityTrusted() {
    const auto session = sessionBus();
    if (!session) return false;
    const auto answer = callOn(*session, busService, busPath, properties, QStringLiteral("Get"),
                               {statusInterface, QStringLiteral("IsEnabled")});
    // Properties.Get wraps the value in a variant, which has to be opened before it can be read as
    // a bool.
    return answer && answer->value<QDBusVariant>().variant().toBool();
}

// Having an address is not enough: this is true only once a connection to the bus stands.
bool accessibilityBusRunning() { return accessibilityBus().has_value(); }

void requestAccessibility() {
    const auto session = sessionBus();
    if (!session) return;
    // Set takes its value wrapped in a variant. It returns nothing, so the empty result says
    // nothing about success and is dropped.
    callOn(*session, busService, busPath, properties, QStringLiteral("Set"),
           {statusInterface, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
}

std::unique_ptr<Accessibility> systemAccessibility() {
    return std::make_unique<AtSpiAccessibility>();
}

}  // namespace pindle
