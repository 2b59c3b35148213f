/*
 * Carries every notice over a single Qt signal: each observer is a direct connection whose lambda
 * compares the name before calling back, so a post visits all connected observers, whichever name
 * they asked for.
 */
#include "NotificationCenter.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

QMetaObject::Connection NotificationCenter::addObserver(const QString& name, const QObject* context, Callback callback)
{
    return connect(
        this, &NotificationCenter::notificationPosted, context,
        [name, callback = std::move(callback)](const Notification& notification) {
            // An exact, case-sensitive match of the whole name.
            if (notification.name == name)
                callback(notification);
        },
        Qt::DirectConnection);
}

void NotificationCenter::postNotification(const Notification& notification)
{
    emit notificationPosted(notification);
}

void NotificationCenter::postNotification(const QString& name, const void* object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}
