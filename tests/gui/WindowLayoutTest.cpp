// Every window at its smallest size: no text of a label, check box, radio
// button or push button is cut (it fits, wraps, or is elided on purpose with
// the whole text in its tool tip).
#include "TestSupport.h"

#include "gui/ErrorLogWindow.h"
#include "gui/MainWindow.h"
#include "gui/MetadataWindow.h"
#include "gui/PreferencesWindow.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

// Whether the widget shows its whole text in the space it has.
bool textFits(const QWidget* widget, QString* why)
{
    const QSize hint = widget->sizeHint();
    const QSize size = widget->size();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return true;
        // Elided on purpose: the whole text is in the tool tip.
        if (label->text().contains(QChar(0x2026)) && !label->toolTip().isEmpty())
            return true;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(size.width());
            *why = QStringLiteral("needs %1 px of height at %2 px of width, has %3").arg(needed).arg(size.width()).arg(size.height());
            return needed <= size.height();
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return true;
    }
    *why = QStringLiteral("needs %1 × %2 px, has %3 × %4")
               .arg(hint.width())
               .arg(hint.height())
               .arg(size.width())
               .arg(size.height());
    return hint.width() <= size.width() && hint.height() <= size.height();
}

// The texts that do not fit among the window's visible widgets.
QStringList cutTexts(QWidget* window, const QString& where)
{
    QStringList problems;
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget)
            && !qobject_cast<QPushButton*>(widget))
            continue;
        ++checked;
        QString why;
        if (!textFits(widget, &why))
            problems << QStringLiteral("%1: %2 %3").arg(where, describe(widget), why);
    }
    if (checked == 0)
        problems << where + QStringLiteral(": no text to check is shown");
    return problems;
}

// Shows the window as small as its layout allows and checks its texts.
void expectNoTextCutAtSmallestSize(QWidget* window, const QString& where)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(1, 1);
    QApplication::processEvents();
    // Layouts settle in posted events; a second round sees their result.
    window->resize(1, 1);
    QApplication::processEvents();
    const QStringList problems = cutTexts(window, where);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    window->hide();
}

class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
        SettingsStore::standardUserDefaults().setObject(makeTempDir(), SettingsKeys::destinationDirectory);
    }
};

TEST_F(WindowLayoutTest, TheMainWindowCutsNoText)
{
    MainWindow window;
    expectNoTextCutAtSmallestSize(&window, "main window");
}

TEST_F(WindowLayoutTest, EveryPreferencesPaneCutsNoText)
{
    PreferencesWindow window;
    for (int tag = PreferencesWindow::GeneralPane; tag <= PreferencesWindow::DSDPane; ++tag) {
        window.switchView(tag);
        expectNoTextCutAtSmallestSize(&window, QStringLiteral("preferences pane %1").arg(tag));
    }
}

TEST_F(WindowLayoutTest, EveryMetadataTabCutsNoText)
{
    MetadataWindow window;
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle(QString("So What"));
    record->setSourceKind(QString("FLAC"));
    record->setSourceFormat(QString("Free Lossless Audio Codec"));
    record->setSourceSampleRate(44100);
    record->setSourceBitrate(903000);
    record->setSourceLength(185.0);
    record->setSourceFileSize(21345678);
    record->setSourceChannels(2);
    record->setSourceEncodedWith(QString("reference libFLAC 1.3.4 20220220"));
    record->setSourceLocation(makeTempDir() + "/Miles Davis/Kind of Blue/01 So What.flac");
    window.setSelectedRecords({record});
    for (int tab = 0; tab < window.metadataTabView()->count(); ++tab) {
        window.switchToMetadataWindowTab(tab);
        expectNoTextCutAtSmallestSize(&window, QStringLiteral("metadata tab %1").arg(tab));
    }
}

TEST_F(WindowLayoutTest, TheErrorLogWindowCutsNoText)
{
    ErrorLogWindow window;
    expectNoTextCutAtSmallestSize(&window, "error log");
}

} // namespace
