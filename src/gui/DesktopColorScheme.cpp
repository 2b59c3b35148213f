/*
 * Works out whether the desktop wants dark colours and switches the application's style and
 * palette to match. Two inputs are kept, the portal's scheme and a GTK theme name; whenever one
 * arrives, from the environment, a portal reply or a change signal, combine() weighs both and
 * apply() acts on the result. Since both are remembered, replies may come in either order. apply()
 * also saves the light look, so that it can be restored later.
 */
#include "DesktopColorScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The portal answers at once when it runs; when the bus has to start it
// first, the window shows in the style's colours until it answers.
constexpr int kPortalTimeoutMs = 5000;

QVariant unwrapped(QVariant value)
{
    // Read wraps the value in one variant more than ReadOne does; over the
    // bus each comes as a QDBusVariant.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    // Values that are not wrapped pass through unchanged, so callers need not know which form they
    // received.
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent)
    : QObject(parent)
{
}

void DesktopColorScheme::start()
{
    m_gtkTheme = qEnvironmentVariable("GTK_THEME");
    // Applied before any bus traffic, so GTK_THEME takes effect at once and also without a session
    // bus.
    apply(combine(m_portalScheme, m_gtkTheme));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the current values are requested, so that a change made in between is not
    // missed.
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kSettingsInterface),
                QStringLiteral("SettingChanged"), this, SLOT(portalSettingChanged(QDBusMessage)));
    const std::pair<const char*, const char*> settings[] = {{kAppearanceNamespace, kColorSchemeKey},
                                                            {kInterfaceNamespace, kGtkThemeKey}};
    for (const auto& [group, key] : settings) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                           QLatin1String(kSettingsInterface), QStringLiteral("Read"));
        call << QLatin1String(group) << QLatin1String(key);
        // Asynchronous, so that a slow portal does not hold up the window.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kPortalTimeoutMs), this);
        // The lambda runs after start() has returned. It keeps its own group, whose characters
        // belong to a static constant and so outlive the loop.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, group = QLatin1String(group)](QDBusPendingCallWatcher* finished) {
                    // The watcher is still emitting its signal here, so it is deleted from the
                    // event loop instead of directly.
                    finished->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *finished;
                    // An error, including a timeout, leaves the earlier value and look in place.
                    if (reply.isError())
                        return;
                    const QVariant value = reply.argumentAt(0);
                    if (group == QLatin1String(kAppearanceNamespace))
                        m_portalScheme = schemeFromPortalValue(value);
                    else if (qEnvironmentVariableIsEmpty("GTK_THEME"))
                        m_gtkTheme = unwrapped(value).toString();
                    apply(combine(m_portalScheme, m_gtkTheme));
                });
    }
}

void DesktopColorScheme::portalSettingChanged(const QDBusMessage& message)
{
    // Namespace, key and value; a message of another shape is ignored.
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3)
        settingChanged(arguments[0].toString(), arguments[1].toString(), arguments[2]);
}

void DesktopColorScheme::settingChanged(const QString& group, const QString& key, const QVariant& value)
{
    // A set GTK_THEME outranks the portal's theme name here as in start(), but not the portal's
    // colour scheme, which combine() puts first.
    if (group == QLatin1String(kAppearanceNamespace) && key == QLatin1String(kColorSchemeKey))
        m_portalScheme = schemeFromPortalValue(value);
    else if (group == QLatin1String(kInterfaceNamespace) && key == QLatin1String(kGtkThemeKey)
             && qEnvironmentVariableIsEmpty("GTK_THEME"))
        m_gtkTheme = unwrapped(value).toString();
    else
        return;
    apply(combine(m_portalScheme, m_gtkTheme));
}

DesktopColorScheme::Scheme DesktopColorScheme::schemeFromPortalValue(const QVariant& value)
{
    bool ok = false;
    // The enum's values are the portal's numbers: 1 gives Dark and 2 gives Light, while 0, an
    // unknown 7 or a value that is no number gives NoPreference.
    const uint number = unwrapped(value).toUInt(&ok);
    if (!ok)
        return Scheme::NoPreference;
    switch (number) {
    case uint(Scheme::Dark):
        return Scheme::Dark;
    case uint(Scheme::Light):
        return Scheme::Light;
    default:
        return Scheme::NoPreference;
    }
}

bool DesktopColorScheme::isDarkThemeName(const QString& name)
{
    // Only the ending counts, in any case: "Yaru-Dark" matches, "Darkly" does not.
    return name.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive);
}

DesktopColorScheme::Scheme DesktopColorScheme::combine(Scheme portal, const QString& gtkTheme)
{
    // An explicit Light from the portal beats a theme named "Adwaita-dark". A theme name can only
    // add Dark; it never yields Light.
    if (portal != Scheme::NoPreference)
        return portal;
    return isDarkThemeName(gtkTheme) ? Scheme::Dark : Scheme::NoPreference;
}

QPalette DesktopColorScheme::darkPalette()
{
    // Fusion derives its bevels and frames from these roles; the shades
    // are those of common dark desktop themes.
    const QColor window(53, 53, 53);
    const QColor base(36, 36, 36);
    const QColor text(232, 232, 232);
    const QColor disabledText(127, 127, 127);
    const QColor highlight(38, 98, 170);
    // The arguments are window text, button, light, dark, mid, text, bright text, base and window.
    // lighter(150) raises the brightness to one and a half times, from 53 to about 80, and
    // darker(200) halves it to about 26.
    QPalette palette(text, window, window.lighter(150), window.darker(200), window.darker(150), text, text.lighter(),
                     base, window);
    palette.setColor(QPalette::AlternateBase, QColor(46, 46, 46));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(120, 174, 237));
    palette.setColor(QPalette::LinkVisited, QColor(180, 150, 230));
    palette.setColor(QPalette::ToolTipBase, window.darker(120));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::BrightText, QColor(255, 120, 120));
    // The constructor and the calls without a group set all colour groups, so the disabled shades
    // have to come after them.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, window.lighter(130));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

void DesktopColorScheme::apply(Scheme scheme)
{
    // Recorded even if the look stays the same, as from NoPreference to Light; schemeChanged() is
    // emitted only when dark is switched on or off.
    m_scheme = scheme;
    const bool dark = scheme == Scheme::Dark;
    // Also protects the saved look: a second pass for dark would store the dark palette as the
    // light one.
    if (dark == m_darkApplied)
        return;
    m_darkApplied = dark;
    if (dark) {
        // The palette of the light look comes back when the desktop turns light.
        m_lightPalette = QApplication::palette();
        m_lightStyle = QApplication::style()->name();
        if (m_lightStyle.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Set after the style, because changing the style can reset the application's palette.
        QApplication::setPalette(darkPalette());
    } else {
        // If the light style was Fusion already, it was never replaced. If the old style cannot be
        // created, Fusion stays and only the palette returns.
        if (m_lightStyle.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            if (QStyle* style = QStyleFactory::create(m_lightStyle))
                QApplication::setStyle(style);
        QApplication::setPalette(m_lightPalette);
    }
    emit schemeChanged();
}
