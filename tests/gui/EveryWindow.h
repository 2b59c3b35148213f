#pragma once
// The application's windows one after the other, each pane and tab of them
// shown in turn, for tests that check something of every window.

#include <QString>

#include <functional>

class QWidget;

namespace brisola::test {

// Shows the main window (with several output formats, the first one CBR,
// then VBR), every pane of the
// preferences, every tab of the metadata window (with a file's values), the
// error log and the help window, and calls check with each shown window and
// a name for what it shows. The settings are reset first.
void visitEveryWindow(const std::function<void(QWidget* window, const QString& where)>& check);

} // namespace brisola::test
