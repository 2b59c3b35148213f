#pragma once
// File ▸ Open…: the toolkit's own file dialog, taking files and folders,
// several at once. Whatever way the user confirms (Return in the name field
// or the list, a double click on a file, the Open button) it hands over what
// is selected or typed; with nothing selected and nothing typed it stays
// open and hands over nothing (never the folder it shows). A double click on
// a folder enters it, as in every file dialog.

#include <QFileDialog>

#include <functional>

class OpenPanel : public QFileDialog {
    Q_OBJECT
public:
    using Chosen = std::function<void(const QStringList& paths)>;

    OpenPanel(QWidget* parent, const QString& title, const QString& nameFilter, Chosen chosen);

    // The paths the dialog would hand over now: the selected items, or the
    // typed names (relative to the folder shown), existing ones only.
    QStringList chosenPaths() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Chosen m_chosen;
};
