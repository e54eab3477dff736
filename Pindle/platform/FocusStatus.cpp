/*
 * Reports Do Not Disturb from one of three sources, picked by the desktop's name. The GNOME one
 * asks the setting at each call, while the KDE one answers from a cached state that D-Bus messages
 * update. That cache has two feeds, the reply to a first read and the later change signals, and
 * both pass through one conversion. It needs a running event loop to move on from unknown.
 */
#include "platform/FocusStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/DesktopSettings.h"
#include "platform/GnomeSettings.h"

namespace pindle {

namespace {

// This name serves both as the bus service and as the interface that holds the property.
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString inhibited = QStringLiteral("Inhibited");

class KdeFocusStatus final : public QObject, public FocusStatus {
    Q_OBJECT

public:
    explicit KdeFocusStatus(const QDBusConnection& bus) : bus_(bus) {
        // Subscribing comes before the first read, so a change made while that read is under way
        // is not missed.
        bus_.connect(notificationsService, notificationsPath, propertiesInterface,
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        QDBusMessage get = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                          propertiesInterface, QStringLiteral("Get"));
        get << notificationsService << inhibited;
        // As a child of this object the watcher goes away with it, so a late reply cannot reach a
        // destroyed status.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QDBusVariant> reply = *call;
            // An error leaves the state as it was: unknown, unless a change signal has already set
            // it.
            if (!reply.isError()) take(reply.value().variant());
            call->deleteLater();
        });
    }

    FocusState state() const override { return state_; }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated) {
        // The signal covers every interface at this path, so changes to others are ignored.
        if (interface != notificationsService) return;
        if (changed.contains(inhibited))
            take(changed.value(inhibited));
        else if (invalidated.contains(inhibited))
            state_ = FocusState::unknown;
    }

private:
    void take(const QVariant& value) {
        // QVariant would convert other types to a bool too, and an invalid one to false; checking
        // the type keeps those from passing as off.
        if (value.metaType().id() != QMetaType::Bool) {
            state_ = FocusState::unknown;
            return;
        }
        state_ = value.toBool() ? FocusState::on : FocusState::off;
    }

    QDBusConnection bus_;
    FocusState state_ = FocusState::unknown;
};

class GnomeFocusStatus final : public FocusStatus {
public:
    FocusState state() const override {
        const std::optional<bool> banners = gnomeShowBanners();
        if (!banners) return FocusState::unknown;
        // The sense is inverted: banners shown means Do Not Disturb is off.
        return *banners ? FocusState::off : FocusState::on;
    }
};

}  // namespace

std::unique_ptr<FocusStatus> gnomeFocusStatus() { return std::make_unique<GnomeFocusStatus>(); }

std::unique_ptr<FocusStatus> kdeFocusStatus(const QDBusConnection& bus) {
    return std::make_unique<KdeFocusStatus>(bus);
}

std::unique_ptr<FocusStatus> systemFocusStatus(std::string_view currentDesktop) {
    // A list naming both desktops gets the GNOME status, as this test comes first.
    if (desktopIs(currentDesktop, "GNOME")) return gnomeFocusStatus();
    if (desktopIs(currentDesktop, "KDE")) return kdeFocusStatus(QDBusConnection::sessionBus());
    return std::make_unique<FixedFocusStatus>(FocusState::off);
}

}  // namespace pindle

#include "FocusStatus.moc"
