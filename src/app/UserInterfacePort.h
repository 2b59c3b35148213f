#pragma once
// How the application controller speaks to the user, whichever face it runs
// under: the desktop window, the command line, or a test. Every call is made
// on the main thread. Answers come back through callbacks, so that a face may
// answer at once (a terminal prompt, a test) or later (a window-modal sheet).

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

class FileEncodeOperation;

class UserInterfacePort {
public:
    virtual ~UserInterfacePort() = default;

    enum class AlertStyle { Warning, Informational, Critical };

    struct Alert {
        QString messageText;
        QString informativeText;
        QStringList buttons; // in order; the first is the default button
        QString suppressionTitle; // a check box under the text when not empty
        AlertStyle style = AlertStyle::Warning;
        bool sheet = true; // on the main window; otherwise application-modal
        // The safe answer, taken by Escape or by closing the alert: the
        // default button unless the default does something (opens a page,
        // clears tags).
        int cancelButton = 0;
    };
    // button: index into Alert::buttons; suppressed: the state of the check box.
    using AlertAnswer = std::function<void(int button, bool suppressed)>;

    virtual void showAlert(const Alert& alert, AlertAnswer answer) = 0;

    // The overwrite question for one existing output file.
    enum class OverwriteAnswer { No, Yes, Skip };
    using OverwriteDecision = std::function<void(OverwriteAnswer answer, bool applyToAll)>;

    // By default the question is the informational alert with the buttons
    // "No", "Yes", "Skip" and the box "Apply to all in this batch".
    virtual void askOverwrite(const QString& displayName, OverwriteDecision decision)
    {
        Alert alert;
        alert.messageText = QCoreApplication::translate("UI", "The file \"%1\" already exists.").arg(displayName);
        alert.informativeText = QCoreApplication::translate("UI", "Do you want to overwrite the existing file?");
        alert.buttons = {QCoreApplication::translate("UI", "No"), QCoreApplication::translate("UI", "Yes"),
                         QCoreApplication::translate("UI", "Skip")};
        alert.suppressionTitle = QCoreApplication::translate("UI", "Apply to all in this batch");
        alert.style = AlertStyle::Informational;
        showAlert(alert, [decision](int button, bool suppressed) {
            const OverwriteAnswer answer = button == 1 ? OverwriteAnswer::Yes
                : button == 2                          ? OverwriteAnswer::Skip
                                                       : OverwriteAnswer::No;
            decision(answer, suppressed);
        });
    }

    virtual void beep() = 0;
    virtual void openFolder(const QString& path) = 0;
    virtual void showErrorLog() = 0;
    virtual void showPreferences() = 0;

    // A run is about to start: close the auxiliary windows (preferences,
    // metadata, error log) and select no queue row.
    virtual void runWillStart() { }

    // The encode button: its encode face or its cancel face, enabled or not.
    enum class EncodeButtonFace { Encode, Cancel };
    virtual void setEncodeButton(EncodeButtonFace face, bool enabled)
    {
        (void)face;
        (void)enabled;
    }

    // The queue changed (rows removed or reset): reload the list.
    virtual void queueDidChange() { }
    virtual void scrollQueueToRow(qsizetype row) { (void)row; }
    // A job came back to the controller with its counts final (before its
    // row is reset or removed), for faces that report each file.
    virtual void jobDidFinish(const FileEncodeOperation& job) { (void)job; }
    // The end of a run with failures: by default the alert, which a face
    // that prints a summary of its own (the command line) leaves out.
    virtual void reportFailures(const Alert& alert, AlertAnswer answer) { showAlert(alert, std::move(answer)); }
    // A run has ended (before its report): its counts of outputs, and whether
    // it was cancelled.
    virtual void runDidEnd(std::int64_t failedEncodes, std::int64_t successfulEncodes, bool cancelled)
    {
        (void)failedEncodes;
        (void)successfulEncodes;
        (void)cancelled;
    }

    // ---- the desktop face (the command line ignores these) ----

    // The progress sheet of long intakes and metadata commands. The sheet's
    // cancel button calls ApplicationController::progressPanelCancelButtonPressed.
    virtual void showProgressSheet() { }
    virtual void setProgressPanelTextValue(const QString& text) { (void)text; }
    virtual void setProgressPanelIndicatorValue(double value) { (void)value; }
    virtual void setProgressPanelIndicatorIndeterminate(bool indeterminate) { (void)indeterminate; }
    // Ends the sheet with a code (1 done, 0 cancelled) and hides it.
    virtual void endProgressSheet(int code) { (void)code; }

    // The queue's selection: the controller asks for these rows to be selected
    // (an empty list selects no row).
    virtual void selectQueueRows(const QList<qsizetype>& rows) { (void)rows; }
    // The selected jobs' records changed or the selection was taken over.
    virtual void refreshMetadataWindow() { }
    virtual void showMetadataWindow(int tab) { (void)tab; }

    // The output-format list changed: reload the table (descriptions and
    // duplicate colours) and, when asked, the editing cell of the first format.
    virtual void outputFormatsDidChange() { }
    virtual void reloadEncoderSettingsList() { }
    virtual void selectOutputFormatRows(const QList<qsizetype>& rows) { (void)rows; }

    virtual void openURL(const QString& url) { (void)url; }
    virtual void showHelp() { }
};
