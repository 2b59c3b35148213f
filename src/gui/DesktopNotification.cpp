#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void DesktopNotification::post(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                                         kService, QStringLiteral("Notify"));
    // app name, replaced id, icon, summary, body, actions, hints, timeout (-1: the server's)
    notify << QStringLiteral("Brisola") << uint(0) << QStringLiteral("brisola") << summary << body << QStringList()
           << QVariantMap() << int(-1);
    bus.call(notify, QDBus::NoBlock);
}
