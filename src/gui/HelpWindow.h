#pragma once
// The manual: a window that shows the text of the manual kept in the
// application's resources (resources/manual.md), with its headings and
// tables, and follows its links.

#include <QWidget>

class QTextBrowser;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The manual's text (Markdown), as kept in the resources.
    static QString manualText();

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
