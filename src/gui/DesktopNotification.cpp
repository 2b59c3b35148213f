/*
 * Sends messages to the desktop's notification service and runs callbacks when the user picks an
 * action. post() builds the Notify call; if there are actions, the id in the service's reply
 * becomes the key under which m_actions keeps them. The service's two signals then arrive with an
 * id: one runs the callbacks whose key matches, the other drops the entry.
 */
#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

DesktopNotification::DesktopNotification()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotification& DesktopNotification::shared()
{
    static DesktopNotification* notifications = [] {
        auto* created = new DesktopNotification;
        // It lives as long as the application.
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return *notifications;
}

void DesktopNotification::post(const QString& summary, const QString& body, const QList<Action>& actions)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    DesktopNotification& self = shared();
    QStringList keys;
    // The service takes actions as one flat list of alternating keys and labels, so two actions
    // give four strings.
    for (const Action& action : actions)
        keys << action.key << action.label;
    QVariantMap hints;
    const QString entry = QGuiApplication::desktopFileName();
    hints.insert(QStringLiteral("desktop-entry"), entry.isEmpty() ? QStringLiteral("brisola") : entry);
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // app name, replaced id, icon, summary, body, actions, hints, timeout (-1: the server's)
    notify << QStringLiteral("Brisola") << uint(0) << QStringLiteral("brisola") << summary << body << keys << hints
           << int(-1);
    // Without actions there is no callback to find later, so the id in the reply is not needed.
    if (actions.isEmpty()) {
        bus.call(notify, QDBus::NoBlock);
        return;
    }
    // The reply arrives after post() has returned, so the handler holds its own copy of the
    // actions rather than the caller's reference.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), &self);
    connect(watcher, &QDBusPendingCallWatcher::finished, &self, [&self, actions](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        if (!reply.isError())
            self.m_actions.insert(reply.value(), actions);
        call->deleteLater();
    });
}

void DesktopNotification::actionInvoked(uint id, const QString& key)
{
    const auto found = m_actions.constFind(id);
    if (found == m_actions.cend())
        return;
    // A callback may run an event loop in which the notification's closing removes this entry; the
    // copy keeps the list being walked alive.
    const QList<Action> actions = *found;
    for (const Action& action : actions)
        if (action.key == key && action.invoked)
            action.invoked();
}

void DesktopNotification::notificationClosed(uint id, uint)
{
    m_actions.remove(id);
}
