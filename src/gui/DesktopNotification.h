#pragma once
// A message of the desktop's notification service
// (org.freedesktop.Notifications on the session bus): how a run went, told
// when no window of the application is active. It names the application's
// desktop entry, and its actions (the default one: a click on the message)
// call back into the application. Where no service runs, nothing is shown.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class DesktopNotification : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // The key of the action a click on the notification itself invokes.
    static inline const QString kDefaultAction = QStringLiteral("default");

    struct Action {
        QString key;
        QString label;
        std::function<void()> invoked;
    };

    // Sends the notification without waiting for the service's answer; the
    // actions stay callable until the service closes it.
    static void post(const QString& summary, const QString& body, const QList<Action>& actions = {});

private:
    DesktopNotification();
    static DesktopNotification& shared();

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    QHash<uint, QList<Action>> m_actions;
};
