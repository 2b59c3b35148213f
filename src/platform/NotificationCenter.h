#pragma once
// On Linux: our own registry of observers stands in for the platform's notification center.
// Named notices posted to whoever listens: "QBOutputDirectoryDidChangeNotification",
// "FilesDropped", "MyControlDidBecomeFirstResponderNotification". A notice is
// delivered to its observers on the posting thread, before postNotification
// returns; an observer whose context object is destroyed is removed with it.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

struct Notification {
    QString name;
    const void* object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Calls callback for every notice of that name until context is destroyed
    // or the returned connection is disconnected.
    QMetaObject::Connection addObserver(const QString& name, const QObject* context, Callback callback);

    void postNotification(const Notification& notification);
    void postNotification(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

signals:
    void notificationPosted(const Notification& notification);

private:
    NotificationCenter() = default;
};
