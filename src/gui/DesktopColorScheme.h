#pragma once
// The desktop's light or dark preference, and the application's palette that
// follows it. Qt 6.4 has no colour-scheme hint of its own: the preference is
// the freedesktop portal's "org.freedesktop.appearance color-scheme" (GNOME,
// KDE and others publish it there), with a GTK theme named "…-dark" (from
// the portal or GTK_THEME) read as dark too. Changes reach the application
// while it runs. Without a portal on the session bus the window stays as the
// style draws it.

#include <QObject>
#include <QPalette>
#include <QVariant>

class QDBusMessage;

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    enum class Scheme { NoPreference = 0, Dark = 1, Light = 2 };

    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* kColorSchemeKey = "color-scheme";
    static constexpr const char* kInterfaceNamespace = "org.gnome.desktop.interface";
    static constexpr const char* kGtkThemeKey = "gtk-theme";

    explicit DesktopColorScheme(QObject* parent = nullptr);

    // Reads the desktop's preference now and applies it to the application,
    // then follows its changes.
    void start();

    Scheme scheme() const { return m_scheme; }
    bool darkApplied() const { return m_darkApplied; }

    // What a portal reply says: the value of a ReadOne reply, or Read's value
    // wrapped once more in a variant; unknown numbers are no preference.
    static Scheme schemeFromPortalValue(const QVariant& value);
    // A GTK theme name that asks for dark ("Adwaita-dark", "Adwaita:dark").
    static bool isDarkThemeName(const QString& name);
    // The scheme that wins: the portal's colour scheme where it says one,
    // else the GTK theme's name.
    static Scheme combine(Scheme portal, const QString& gtkTheme);

    // The palette a dark desktop gets: Fusion's roles in dark shades, text
    // light on them.
    static QPalette darkPalette();

    // Gives the application the dark palette (and the Fusion style that
    // draws with it), or back the style's own.
    void apply(Scheme scheme);

    // The portal's announcement that a setting changed (its value as the
    // bus gives it): the scheme follows when it is one of those above.
    void settingChanged(const QString& group, const QString& key, const QVariant& value);

signals:
    void schemeChanged();

private slots:
    void portalSettingChanged(const QDBusMessage& message);

private:
    QVariant readPortal(const char* group, const char* key) const;

    Scheme m_portalScheme = Scheme::NoPreference;
    QString m_gtkTheme;
    Scheme m_scheme = Scheme::NoPreference;
    bool m_darkApplied = false;
    QString m_lightStyle;
    QPalette m_lightPalette;
};
