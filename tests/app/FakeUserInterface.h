#pragma once
// A user-interface port for driving the application controller without a
// window: it records what the controller shows and answers alerts with the
// button the test chose (the default button unless told otherwise).

#include "app/ApplicationController.h"
#include "app/UserInterfacePort.h"

#include <QList>
#include <QStringList>

namespace brisola::test {

class FakeUserInterface : public UserInterfacePort {
public:
    QStringList alerts; // message texts, in order
    QStringList alertTexts; // informative texts, in order
    int answerButton = 0;
    int beeps = 0;
    int progressSheets = 0;
    QList<int> endedSheets;
    QStringList progressTexts;
    QStringList openedURLs;
    int preferencesShown = 0;
    int helpShown = 0;
    QList<QList<qsizetype>> formatSelections;
    int formatReloads = 0;
    ApplicationController* controller = nullptr; // receives the queue selections

    void showAlert(const Alert& alert, AlertAnswer answer) override
    {
        alerts << alert.messageText;
        alertTexts << alert.informativeText;
        answer(answerButton, false);
    }
    void beep() override { ++beeps; }
    void openFolder(const QString&) override { }
    void showErrorLog() override { }
    void showPreferences() override { ++preferencesShown; }
    void showHelp() override { ++helpShown; }
    void openURL(const QString& url) override { openedURLs << url; }
    void showProgressSheet() override { ++progressSheets; }
    void setProgressPanelTextValue(const QString& text) override { progressTexts << text; }
    void endProgressSheet(int code) override { endedSheets << code; }
    void selectQueueRows(const QList<qsizetype>& rows) override
    {
        if (controller)
            controller->selectionDidChange(rows);
    }
    void outputFormatsDidChange() override { ++formatReloads; }
    void selectOutputFormatRows(const QList<qsizetype>& rows) override { formatSelections << rows; }
};

} // namespace brisola::test
