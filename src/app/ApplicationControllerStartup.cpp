// Start-up and shutdown of the application controller, and the small window
// commands that open web pages.
#include "ApplicationController.h"

#include "conversion/EncoderSettings.h"
#include "conversion/UtilityFunctions.h"
#include "platform/ErrorLog.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

// The product's and the sister product's pages, unless the settings name others.
const QString kWebsiteKey = QStringLiteral("websiteURL");
const QString kVantoraKey = QStringLiteral("vantoraURL");
const QString kWebsite = QStringLiteral("https://brisola.app/");
const QString kVantora = QStringLiteral("https://brisola.app/vantora/");

// An empty stored value counts as not set, so clearing the setting brings the built-in page back.
QString settingOr(const QString& key, const QString& fallback)
{
    const QString value = defaults().stringForKey(key);
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString ApplicationController::applicationSupportFolder()
{
    // The Linux counterpart of the per-user application-support folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Brisola");
}

QString ApplicationController::defaultOutputFolder()
{
    return QDir::homePath() + QStringLiteral("/Music/Brisola");
}

// Puts the controller into its starting state: empty lists first, then the flags, then one output
// format from the settings. The user interface is told last, so that it reads the finished state.
void ApplicationController::windowDidLoad()
{
    MainThread::assertCurrent();
    // FFmpeg of this generation needs no process-wide registration.
    QDir().mkpath(applicationSupportFolder()); // failures are ignored

    // Starting from an empty list makes the format appended further down the first one.
    replaceOutputFormats({});
    {
        // The queue is changed under m_lock here as in removeJobs; the braces release it before
        // the calls that follow.
        std::lock_guard lock(m_lock);
        m_operations.clear();
    }
    clearRunPaths(true);
    startTaggingThread();

    m_processingFiles = false;
    m_showingAlert = false;
    m_cancelled = false;
    m_containsMP3Files = false;
    m_operationsController.setSelectionIndexes({});
    m_overwriteExistingFilesHandling = AskUser;

    appendOutputFormat(firstOutputFormatFromSettings());
    if (m_ui) {
        m_ui->outputFormatsDidChange();
        m_ui->reloadEncoderSettingsList();
    }
}

void ApplicationController::applicationDidFinishLaunching()
{
    MainThread::assertCurrent();
    // The part of the launch that comes after any welcome. It runs once per launch by one of three
    // ways: directly when this is not the first run, directly when there is no user interface, or
    // from the welcome alert's callback.
    const auto afterWelcome = [this] {
        // Only the default folder is created. A folder the user chose is left alone, even if it is
        // missing.
        if (defaults().stringForKey(SettingsKeys::destinationDirectory) == defaultOutputFolder())
            createFolderPath(defaultOutputFolder());

        // The new count is stored before the alert is shown, so the offer appears on one launch
        // only: a stored 3 becomes 4 and shows it, while the next launch makes 5 and does not. If
        // launch 4 has no user interface, the offer is passed over for good.
        const std::int64_t runNumber = defaults().integerForKey(SettingsKeys::runNumber) + 1;
        defaults().setInteger(runNumber, SettingsKeys::runNumber);
        if (runNumber == 4 && m_ui)
            m_ui->showAlert({tr("Looking For More?"),
                             tr("Looking to create more than just MP3s?  Check out our new application for converting "
                                "between a variety of audio formats, Vantora!"),
                             {tr("Check It Out!"), tr("No Thanks")},
                             QString(),
                             UserInterfacePort::AlertStyle::Informational,
                             true,
                             1},
                            [this](int button, bool) {
                                if (button == 0)
                                    getVantora();
                            });
    };

    // A false flag means that the welcome has been dealt with on an earlier launch.
    if (!defaults().boolForKey(SettingsKeys::firstRun)) {
        afterWelcome();
        return;
    }
    // The first launch of the desktop application chooses the Music folder,
    // unless an output folder is stored already (by the command-line tool).
    if (defaults().stringForKey(SettingsKeys::destinationDirectory).isEmpty())
        defaults().setObject(defaultOutputFolder(), SettingsKeys::destinationDirectory);
    // Cleared before the welcome is shown, so quitting while the alert is still open does not
    // bring it back on the next launch.
    defaults().setBool(false, SettingsKeys::firstRun);
    // The folder exists before the output-folder controls show it, so that
    // they find its icon.
    if (defaults().stringForKey(SettingsKeys::destinationDirectory) == defaultOutputFolder())
        createFolderPath(defaultOutputFolder());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QBOutputDirectoryDidChangeNotification"));
    if (!m_ui) {
        afterWelcome();
        return;
    }
    m_ui->showAlert({tr("Welcome to Brisola!"),
                     tr("Brisola makes creating MP3 Files quick and easy!  Simply add your files, set your desired MP3 "
                        "Encoding parameters, and click Encode!  Brisola puts your encoded files in your Music folder, "
                        "or you can select your own output location in the preferences.  See the help file for a "
                        "detailed explanation of using Brisola."),
                     {tr("OK!"), tr("Show Preferences"), tr("Show Help")},
                     QString(),
                     UserInterfacePort::AlertStyle::Informational,
                     true},
                    [this, afterWelcome](int button, bool) {
                        // Index 0, "OK!", needs no branch of its own. The launch goes on after any
                        // of the three answers, and the preferences or the help are asked for
                        // before the run is counted.
                        if (button == 1 && m_ui)
                            m_ui->showPreferences();
                        else if (button == 2 && m_ui)
                            m_ui->showHelp();
                        afterWelcome();
                    });
}

// The reply is called exactly once for each answer: at once, before this method returns, when
// nothing is running or nobody can be asked, and otherwise from the alert's callback. Callers must
// cope with both. The callback holds its own copy of the reply, since this method may have
// returned by then.
void ApplicationController::applicationShouldTerminate(std::function<void(bool quit)> reply)
{
    MainThread::assertCurrent();
    if (m_runningOperations < 1 || !m_ui) {
        reply(true);
        return;
    }
    m_ui->showAlert({tr("There Are Still Operations In Progress."),
                     QString(),
                     {tr("Continue Operations."), tr("Quit Anyway")},
                     QString(),
                     UserInterfacePort::AlertStyle::Warning,
                     true},
                    [reply](int button, bool) {
                        // Index 1 is "Quit Anyway": the error log is emptied before the quit is
                        // granted. Continuing replies false and keeps the log.
                        if (button == 1)
                            ErrorLog::sharedLog().clear();
                        reply(button == 1);
                    });
}

void ApplicationController::visitWebsite()
{
    MainThread::assertCurrent();
    if (m_ui)
        m_ui->openURL(settingOr(kWebsiteKey, kWebsite));
}

void ApplicationController::getVantora()
{
    MainThread::assertCurrent();
    if (m_ui)
        m_ui->openURL(settingOr(kVantoraKey, kVantora));
}

void ApplicationController::emailDeveloper()
{
    MainThread::assertCurrent();
    if (!m_ui)
        return;
    // The subject is percent-encoded because it holds spaces: version 1.2 gives
    // "Brisola%201.2%20Feedback". Passing both values to a single arg call fills the two places in
    // one pass, so a percent sign inside one value is not mistaken for a place marker.
    const QString subject = QStringLiteral("Brisola %1 Feedback").arg(QCoreApplication::applicationVersion());
    m_ui->openURL(QStringLiteral("mailto:%1?subject=%2")
                      .arg(defaults().stringForKey(SettingsKeys::supportEmailAddress),
                           QString::fromLatin1(QUrl::toPercentEncoding(subject))));
}
