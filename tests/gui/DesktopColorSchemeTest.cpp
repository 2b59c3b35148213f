// The window follows the desktop's light or dark preference: what the
// portal's answers and a GTK theme's name say, the dark palette the
// application then takes, and every window and queue row drawn readable on
// it (nothing painted in a fixed light colour).
#include "EveryWindow.h"

#include "gui/DesktopColorScheme.h"
#include "gui/MainWindow.h"
#include "gui/MyListViewCell.h"
#include "gui/OutputFormatTableModel.h"
#include "gui/QBAlbumArtworkDropView.h"
#include "gui/QueueListModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusVariant>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSet>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace brisola::test;

namespace {

using Scheme = DesktopColorScheme::Scheme;

// The relative luminance of a colour and the contrast of two, as the web's
// accessibility guidelines measure them (4.5 is their least for text).
double luminance(QColor colour)
{
    // Turns a gamma-encoded channel (0 to 1) into linear light: a straight line near black, a
    // power curve above it. For example 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.21.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1. The limits in the tests below
    // are on this scale.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is never below 1. White and black give 1.05 / 0.05 = 21, the highest value; equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of a pixel of the area with the background colour:
// that of the text drawn there.
double textContrast(const QImage& image, const QRect& area, QColor background)
{
    // Takes the strongest pixel and not a mean, because the smoothed edges of glyphs blend into
    // the background and would pull a mean down. An area with nothing drawn in it stays at 1.0 and
    // fails the limits of the callers.
    double best = 1.0;
    // bottom() and right() of a QRect are the last row and column inside it, hence <= in both
    // loops. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
}

QColor mostCommonColour(const QImage& image, QRect area = {})
{
    // An empty area, which is also the default, stands for the whole image.
    if (area.isEmpty())
        area = image.rect();
    // Pixels are counted by their exact value, alpha included, so two nearly equal shades count as
    // two colours.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb common = 0;
    int most = 0;
    // Only a strictly higher count replaces the choice. Between colours with equal counts the
    // hash's order decides, and that order is not fixed.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    // fromRgb() ignores the alpha of the value, so the colour returned is opaque.
    return QColor::fromRgb(common);
}

// The contrast of an icon with the background it is drawn on: that of the
// mean colour of its visible pixels (drawn over the background) with the
// background. The web's guidelines ask 3 of a graphic that carries meaning.
double iconContrast(const QIcon& icon, const QSize& size, QIcon::Mode mode, QIcon::State state, QColor background)
{
    // The mode and state choose the variant to measure, such as the disabled or the checked look,
    // just as the widget would ask for it.
    const QImage picture = icon.pixmap(size, mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0;
    double green = 0;
    double blue = 0;
    qsizetype visible = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Pixels less than half opaque are left out, so that soft edges and empty space around
            // the shape do not draw the mean towards the background.
            if (pixel.alphaF() < 0.5)
                continue;
            // Blends the pixel over the background by its alpha: black at 0.8 on white gives 0.8 *
            // 0 + 0.2 * 1 = 0.2 in each channel.
            const double a = pixel.alphaF();
            red += a * pixel.redF() + (1 - a) * background.redF();
            green += a * pixel.greenF() + (1 - a) * background.greenF();
            blue += a * pixel.blueF() + (1 - a) * background.blueF();
            ++visible;
        }
    // A null or wholly transparent icon has no mean to take. Returning 1.0 avoids a division by
    // zero and counts as no contrast, so the checks that ask for 3 fail.
    if (visible == 0)
        return 1.0;
    return contrast(
        QColor::fromRgbF(float(red / double(visible)), float(green / double(visible)), float(blue / double(visible))),
        background);
}

class DesktopColorSchemeTest : public ::testing::Test {
protected:
    // The palette and style belong to the application and outlive the test, so each test puts the
    // light scheme back for the one that runs next.
    void TearDown() override { m_scheme.apply(Scheme::Light); }

    // GoogleTest makes a new fixture object for each test, so no portal answer or theme name held
    // by the scheme carries over.
    DesktopColorScheme m_scheme;
};

TEST_F(DesktopColorSchemeTest, ReadsThePortalsAnswer)
{
    struct Case {
        QVariant value;
        Scheme scheme;
    };
    // 1 means dark and 2 light, whether wrapped twice, once or not at all, and whether signed or
    // unsigned. Everything else, an invalid variant included, must come out as no preference and
    // not as light.
    const Case cases[] = {
        // ReadOne's value, and Read's wrapped once more, as the bus gives them.
        {QVariant::fromValue(QDBusVariant(1u)), Scheme::Dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), Scheme::Dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u)))), Scheme::Light},
        {QVariant::fromValue(QDBusVariant(0u)), Scheme::NoPreference},
        {QVariant(1u), Scheme::Dark},
        {QVariant(2), Scheme::Light},
        // Numbers a later portal may add, and answers that are no number.
        {QVariant(3u), Scheme::NoPreference},
        {QVariant(QStringLiteral("dark")), Scheme::NoPreference},
        {QVariant(), Scheme::NoPreference},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(c.value), c.scheme) << c.value.typeName();
}

TEST_F(DesktopColorSchemeTest, AGtkThemeNamedDarkCountsWhereThePortalSaysNothing)
{
    struct Case {
        Scheme portal;
        const char* theme;
        Scheme scheme;
    };
    // The theme's name is asked only when the portal has no preference: a portal that says light
    // wins over "Adwaita-dark". "dark" counts in any case after "-" or ":", but not as the
    // beginning of a longer word such as "Darkness".
    const Case cases[] = {
        {Scheme::NoPreference, "Adwaita-dark", Scheme::Dark},
        {Scheme::NoPreference, "Adwaita:dark", Scheme::Dark},
        {Scheme::NoPreference, "Yaru-Dark", Scheme::Dark},
        {Scheme::NoPreference, "Adwaita", Scheme::NoPreference},
        {Scheme::NoPreference, "Darkness", Scheme::NoPreference},
        {Scheme::NoPreference, "", Scheme::NoPreference},
        {Scheme::Light, "Adwaita-dark", Scheme::Light},
        {Scheme::Dark, "Adwaita", Scheme::Dark},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopColorScheme::combine(c.portal, QString::fromLatin1(c.theme)), c.scheme) << c.theme;
}

TEST_F(DesktopColorSchemeTest, FollowsThePortalsChangesBackAndForth)
{
    // Kept to check further down that leaving the dark scheme brings back this very colour, and
    // not merely some light one.
    const QColor light = QApplication::palette().color(QPalette::Window);
    ASSERT_GT(luminance(light), 0.3) << "the tests start light";
    // The values as the bus gives them: a variant in a variant.
    const auto change = [this](const char* group, const char* key, const QVariant& value) {
        // Calls the handler directly with a value wrapped the way a signal would bring it, so the
        // test needs no portal and no session bus.
        m_scheme.settingChanged(QString::fromLatin1(group), QString::fromLatin1(key),
                                QVariant::fromValue(QDBusVariant(value)));
    };
    change(DesktopColorScheme::kAppearanceNamespace, DesktopColorScheme::kColorSchemeKey, 1u);
    EXPECT_TRUE(m_scheme.darkApplied());
    // The palette is read from the application and not from the scheme object, which shows that
    // the change really reached the widgets' source of colours.
    EXPECT_LT(luminance(QApplication::palette().color(QPalette::Window)), 0.1);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // Another namespace's setting changes nothing.
    change("org.freedesktop.other", DesktopColorScheme::kColorSchemeKey, 2u);
    EXPECT_TRUE(m_scheme.darkApplied());
    change(DesktopColorScheme::kAppearanceNamespace, DesktopColorScheme::kColorSchemeKey, 2u);
    EXPECT_FALSE(m_scheme.darkApplied());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light);
    // No preference from the portal: a dark GTK theme decides.
    change(DesktopColorScheme::kAppearanceNamespace, DesktopColorScheme::kColorSchemeKey, 0u);
    // In GTK this variable overrides the theme setting. Where the environment sets it, it could
    // decide instead of the names sent here, so this part runs only without it.
    if (qEnvironmentVariableIsEmpty("GTK_THEME")) {
        change(DesktopColorScheme::kInterfaceNamespace, DesktopColorScheme::kGtkThemeKey,
               QStringLiteral("Adwaita-dark"));
        EXPECT_TRUE(m_scheme.darkApplied());
        // The portal's last answer is still 0, so the theme alone decides, and a plain name must
        // take the dark palette away again.
        change(DesktopColorScheme::kInterfaceNamespace, DesktopColorScheme::kGtkThemeKey, QStringLiteral("Adwaita"));
        EXPECT_FALSE(m_scheme.darkApplied());
    }
}

TEST_F(DesktopColorSchemeTest, QueueRowsReadOnTheDarkPaletteAndOnTheLight)
{
    // Both rows hold the same data, so any difference between them comes from the row number or
    // the selection and not from the text.
    QStandardItemModel model(2, 1);
    for (int row = 0; row < 2; ++row) {
        model.setData(model.index(row, 0), QStringLiteral("01 So What.flac"));
        model.setData(model.index(row, 0), QStringLiteral("Miles Davis — Kind of Blue"), QueueListModel::DetailRole);
        model.setData(model.index(row, 0), 0.5, QueueListModel::PercentCompleteRole);
    }
    for (const Scheme scheme : {Scheme::Dark, Scheme::Light}) {
        m_scheme.apply(scheme);
        const bool dark = scheme == Scheme::Dark;
        MyListViewCell cell;
        for (int row = 0; row < 2; ++row)
            for (const bool selected : {false, true}) {
                // No view is involved, so the option is filled by hand with what a view would hand
                // to the delegate. The palette is taken after apply(), or the cell would be drawn
                // in the colours of the scheme before.
                QStyleOptionViewItem option;
                option.palette = QApplication::palette();
                option.font = QApplication::font();
                option.fontMetrics = QFontMetrics(option.font);
                option.rect = QRect(0, 0, 480, MyListViewCell::kRowHeight);
                option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
                QImage image(option.rect.size(), QImage::Format_ARGB32);
                // Whatever the cell does not paint stays transparent black, with a luminance of 0.
                // On the light palette an unselected row without a background of its own would
                // therefore fail the check below.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                cell.paint(&painter, option, model.index(row, 0));
                // The painter must let go of the image before its pixels are read.
                painter.end();
                // The corner pixel lies outside both text areas, which begin at y 3 and at x 8 or
                // further right, so it shows the row's background.
                const QColor background = image.pixelColor(1, 1);
                const std::string what =
                    (dark ? "dark, row " : "light, row ") + std::to_string(row) + (selected ? ", selected" : "");
                if (!selected) {
                    // Comparing with `dark` tests both directions: an unselected row must be below
                    // 0.2 on the dark palette and at 0.2 or above on the light one. Selected rows
                    // are left out, since the highlight has a colour of its own.
                    EXPECT_EQ(luminance(background) < 0.2, dark) << what;
                }
                const int textHeight = option.fontMetrics.height();
                // The selection's colours are the style's own where the
                // desktop is light (Fusion's white on blue reads at 3.7).
                const double least = selected && !dark ? 3.0 : 4.5;
                // The title is looked for in x 8 to 207 and the detail in x 260 to 471, so the
                // text of one cannot stand in for the other. A change to the cell's layout has to
                // be followed here.
                EXPECT_GE(textContrast(image, QRect(8, 3, 200, textHeight), background), least) << what << " (title)";
                EXPECT_GE(textContrast(image, QRect(260, 3, 212, textHeight), background), 3.0) << what << " (detail)";
            }
    }
}

TEST_F(DesktopColorSchemeTest, DuplicateFormatsStayReadableOnTheDarkPalette)
{
    for (const Scheme scheme : {Scheme::Dark, Scheme::Light}) {
        m_scheme.apply(scheme);
        const QPalette palette = QApplication::palette();
        // Measured against Base, the palette's colour behind the entries of item views. The mark
        // must stand out under both schemes, so one fixed colour would have to suit both.
        EXPECT_GE(contrast(OutputFormatTableModel::duplicateColor(palette), palette.color(QPalette::Base)), 3.0)
            << (scheme == Scheme::Dark ? "dark" : "light");
    }
}

TEST_F(DesktopColorSchemeTest, EveryWindowIsDarkAndItsTextsReadable)
{
    m_scheme.apply(Scheme::Dark);
    // Counts the prompts that were really checked. Without it the test would also pass if no
    // window showed one.
    int prompts = 0;
    visitEveryWindow([&prompts](QWidget* window, const QString& where) {
        const QImage image = window->grab().toImage();
        qsizetype light = 0;
        qsizetype dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double l = luminance(image.pixelColor(x, y));
                // Each comparison adds 0 or 1. Pixels from 0.2 to 0.9 count as neither, so the two
                // totals need not add up to all pixels.
                light += l > 0.9;
                dark += l < 0.2;
            }
        // The shares are compared as whole numbers: under 2 percent light and over 60 percent
        // dark. A window of 800 by 600 has 480000 pixels, so it may have fewer than 9600 light
        // ones and needs more than 288000 dark ones.
        const qsizetype pixels = qsizetype(image.width()) * image.height();
        // Glyphs and the selection's text are light; no area is.
        EXPECT_LT(light * 100, pixels * 2) << where.toStdString() << ": " << light << " light pixels of " << pixels;
        EXPECT_GT(dark * 100, pixels * 60) << where.toStdString() << ": " << dark << " dark pixels of " << pixels;
        // The artwork view's prompt is dimmed, and still reads.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Only visible labels with text directly inside the artwork view count. One that is
            // hidden or empty has no prompt to read.
            if (!qobject_cast<QBAlbumArtworkDropView*>(label->parentWidget()) || !label->isVisibleTo(window)
                || label->text().isEmpty())
                continue;
            ++prompts;
            const QImage prompt = label->grab().toImage();
            // The most common colour of the label stands for its background, as glyphs cover less
            // of it than the space around them.
            EXPECT_GE(textContrast(prompt, prompt.rect(), mostCommonColour(prompt)), 3.0) << where.toStdString();
        }
    });
    EXPECT_GT(prompts, 0);
}

TEST_F(DesktopColorSchemeTest, EveryIconReadsOnTheDarkPaletteAndOnTheLight)
{
    for (const Scheme scheme : {Scheme::Dark, Scheme::Light}) {
        // Applied before the windows are visited, so that their icons and backgrounds are drawn
        // for this scheme.
        m_scheme.apply(scheme);
        const std::string palette = scheme == Scheme::Dark ? "dark" : "light";
        // Starts empty for each scheme, so an icon found under the dark one cannot hide that it
        // was missing under the light one.
        QSet<QString> seen;
        visitEveryWindow([&](QWidget* window, const QString& where) {
            const auto check = [&](const QIcon& icon, const QSize& size, QIcon::Mode mode, QIcon::State state,
                                   QColor background, const QString& what) {
                // Noted before the contrast is judged: `seen` tells that an icon was reached,
                // whether or not it passed.
                seen.insert(what);
                EXPECT_GE(iconContrast(icon, size, mode, state, background), 3.0)
                    << palette << ", " << where.toStdString() << ": " << what.toStdString() << " on "
                    << background.name().toStdString();
            };
            // The colour most of the area shows in the window: what the icon
            // there is drawn on.
            const QImage shown = window->grab().toImage();
            // The area is in the widget's own coordinates. It is moved to the window's, where the
            // picture was taken, and cut to the picture so that no pixel outside it is read.
            const auto behind = [&](const QWidget* widget, QRect area = {}) {
                if (area.isEmpty())
                    area = widget->rect();
                return mostCommonColour(shown, area.translated(widget->mapTo(window, QPoint(0, 0))) & shown.rect());
            };
            // Disabled widgets are measured with their disabled icon, and that dimmed look has to
            // reach the same contrast of 3.
            const auto modeOf = [](const QWidget* widget) {
                return widget->isEnabled() ? QIcon::Normal : QIcon::Disabled;
            };
            // Buttons, the toolbar's among them, on what they draw around it.
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                if (button->icon().isNull() || !button->isVisibleTo(window))
                    continue;
                // The background comes from the button's own picture, so a frame or a checked look
                // drawn behind the icon is taken into account. The accessible name is preferred
                // because a button that shows only an icon may have no text.
                check(button->icon(), button->iconSize(), modeOf(button), button->isChecked() ? QIcon::On : QIcon::Off,
                      mostCommonColour(button->grab().toImage()),
                      button->accessibleName().isEmpty() ? button->text() : button->accessibleName());
            }
            // The Preferences pane bar's tabs, chosen or not.
            for (QTabBar* bar : window->findChildren<QTabBar*>()) {
                if (!bar->isVisibleTo(window))
                    continue;
                // Each tab is measured on its own rectangle, since the chosen tab may be drawn on
                // another colour than the rest.
                for (int tab = 0; tab < bar->count(); ++tab)
                    if (!bar->tabIcon(tab).isNull())
                        check(bar->tabIcon(tab), bar->iconSize(), modeOf(bar),
                              tab == bar->currentIndex() ? QIcon::On : QIcon::Off, behind(bar, bar->tabRect(tab)),
                              bar->tabText(tab));
            }
            // Pop-ups: the item shown on the button, and every item in the
            // list, as it lies and as it is chosen.
            for (QComboBox* popUp : window->findChildren<QComboBox*>()) {
                if (!popUp->isVisibleTo(window))
                    continue;
                const QPalette colours = popUp->palette();
                for (int item = 0; item < popUp->count(); ++item) {
                    const QIcon icon = popUp->itemIcon(item);
                    if (icon.isNull())
                        continue;
                    const QString what = popUp->accessibleName() + QStringLiteral(": ") + popUp->itemText(item);
                    // The current item is measured up to three times: here on the closed control,
                    // then below in the list, both plain and highlighted.
                    if (item == popUp->currentIndex())
                        check(icon, popUp->iconSize(), modeOf(popUp), QIcon::Off, behind(popUp), what);
                    check(icon, popUp->iconSize(), QIcon::Normal, QIcon::Off, colours.color(QPalette::Base), what);
                    // The chosen entry asks the icon for its Selected variant, which may differ
                    // from the normal one, and is measured on the highlight it lies on.
                    check(icon, popUp->iconSize(), QIcon::Selected, QIcon::Off, colours.color(QPalette::Highlight),
                          what);
                }
            }
            // Menus' items, on the menu and highlighted.
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                // A menu has no icon size of its own to ask for, so the style's small icon size is
                // used for its items.
                const int size = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
                for (QAction* action : menu->actions())
                    if (!action->icon().isNull()) {
                        const QPalette colours = menu->palette();
                        check(action->icon(), QSize(size, size), QIcon::Normal, QIcon::Off,
                              colours.color(QPalette::Window), action->text());
                        // A highlighted menu item uses the Active mode, where the list of a pop-up
                        // uses Selected. An icon has to read in both.
                        check(action->icon(), QSize(size, size), QIcon::Active, QIcon::Off,
                              colours.color(QPalette::Highlight), action->text());
                    }
            }
            // Pictures shown in labels (the artwork's placeholder among them),
            // on the colour the label stands on: the picture fills the label.
            for (QLabel* label : window->findChildren<QLabel*>()) {
                // A label that shows text has a null pixmap and is skipped, so only pictures reach
                // the check.
                const QPixmap picture = label->pixmap();
                if (picture.isNull() || !label->isVisibleTo(window))
                    continue;
                // The size is asked for in logical units: a pixmap of 128 pixels at a device ratio
                // of 2 counts as 64.
                check(QIcon(picture), picture.deviceIndependentSize().toSize(), QIcon::Normal, QIcon::Off,
                      label->palette().color(label->backgroundRole()), label->accessibleName());
            }
        });
        // The alerts' icons, of every style.
        {
            // The alerts get a main window of their own, in a block that destroys it before the
            // next scheme is applied.
            MainWindow window;
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            for (const auto style : {UserInterfacePort::AlertStyle::Informational,
                                     UserInterfacePort::AlertStyle::Warning, UserInterfacePort::AlertStyle::Critical}) {
                // The callback does nothing, because no button is pressed here: the alert only has
                // to be on screen while its icon is measured.
                window.showAlert(
                    {QStringLiteral("Question"), QString(), {QStringLiteral("OK")}, QString(), style, true, 0},
                    [](int, bool) {});
                // The box is found as a child of the main window, which works only while there is
                // a single one at a time.
                auto* box = window.findChild<QMessageBox*>();
                ASSERT_NE(box, nullptr);
                // Exactly one picture must show in each alert. With none, the contrast check would
                // never run and the style would pass unmeasured.
                int pictures = 0;
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    const QPixmap picture = label->pixmap();
                    if (picture.isNull() || !label->isVisibleTo(box))
                        continue;
                    ++pictures;
                    EXPECT_GE(iconContrast(QIcon(picture), picture.deviceIndependentSize().toSize(), QIcon::Normal,
                                           QIcon::Off, label->palette().color(label->backgroundRole())),
                              3.0)
                        << palette << ", alert of style " << int(style);
                }
                EXPECT_EQ(pictures, 1) << palette << ", alert of style " << int(style);
                // Deleting the box takes it out of the window's children at once, so the search
                // for the next style finds the new box and not this one.
                delete box;
            }
        }
        // The toolbar's button and every pane's.
        for (const char* what :
             {"Encode", "&General", "&Playlist", "&Queue", "&Album Artwork", "&Metadata", "&Error Log", "&DSD"})
            EXPECT_TRUE(seen.contains(QString::fromUtf8(what))) << palette << ": " << what;
    }
}

} // namespace
