#pragma once
// A message of the desktop's notification service
// (org.freedesktop.Notifications on the session bus): how a run went, told
// when the window is not in front. Where no service runs, nothing is shown.

#include <QString>

class DesktopNotification {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");

    // Sends the notification without waiting for the service's answer.
    static void post(const QString& summary, const QString& body);
};
