/*
 * Builds the application's windows one at a time, puts each into its various states and hands it
 * to the caller's check while it is on screen. Settings are reset and defaults registered before
 * the first window exists, so what is shown does not depend on earlier tests. Each window lives in
 * its own block and is destroyed before the next one is built.
 */
#include "EveryWindow.h"
#include "TestSupport.h"

#include "conversion/EncoderSettings.h"

#include "gui/ErrorLogWindow.h"
#include "gui/HelpWindow.h"
#include "gui/MainWindow.h"
#include "gui/MetadataWindow.h"
#include "gui/MP3ListViewCell.h"
#include "gui/PreferencesWindow.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace brisola::test {

namespace {

// Shows the window, waits until it is exposed, runs the check and hides it again. If it is never
// exposed, the assertion leaves only this function: the check is skipped for this state and the
// walk goes on.
void visit(QWidget* window, const QString& where,
           const std::function<void(QWidget* window, const QString& where)>& check)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << where.toStdString();
    check(window, where);
    window->hide();
}

// Fills in the values the metadata tabs display. Only the temporary folder is made; the track
// named in the location is never written.
AudioMetadataPtr sampleRecord()
{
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
    return record;
}

} // namespace

void visitEveryWindow(const std::function<void(QWidget* window, const QString& where)>& check)
{
    SettingsStore& settings = SettingsStore::standardUserDefaults();
    settings.resetAll();
    ApplicationDefaults::registerApplicationDefaults();
    // Set after the defaults are registered, so that the explicit folder is the one in force.
    settings.setObject(makeTempDir(), SettingsKeys::destinationDirectory);

    {
        MainWindow window;
        window.controller().addOutputFormat();
        // The cast picks the overload that takes a row number; the first format is duplicated.
        window.controller().duplicateOutputFormat(qsizetype(0));
        visit(&window, "main window", check);
        // The VBR-quality pop-up stands where the bitrate's does.
        window.controller().encoderSettings().first()->setBitrateMethod(EncoderSettings::VBR);
        // The format was changed behind the cell's back, so the cell has to be told to read it
        // again before the window is shown.
        window.encoderCell()->configureMenuItems();
        visit(&window, "main window with a VBR format", check);
    }
    {
        PreferencesWindow window;
        // Relies on the pane tags being consecutive numbers from the first pane to the last.
        for (int tag = PreferencesWindow::GeneralPane; tag <= PreferencesWindow::DSDPane; ++tag) {
            window.switchView(tag);
            visit(&window, QStringLiteral("preferences pane %1").arg(tag), check);
        }
    }
    {
        MetadataWindow window;
        window.setSelectedRecords({sampleRecord()});
        for (int tab = 0; tab < window.metadataTabView()->count(); ++tab) {
            window.switchToMetadataWindowTab(tab);
            visit(&window, QStringLiteral("metadata tab %1").arg(tab), check);
        }
    }
    {
        ErrorLogWindow window;
        visit(&window, "error log", check);
    }
    {
        HelpWindow window;
        visit(&window, "help", check);
    }
}

} // namespace brisola::test
