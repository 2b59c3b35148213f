#pragma once
// The manual: a window that shows the text of the manual kept in the
// application's resources (resources/manual.md), with its headings, tables
// and links, as a document whose headings a screen reader steps through.
// F1 opens it at the section of the window it was pressed in.

#include <QWidget>

class QTextBrowser;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The manual's text (Markdown), as kept in the resources.
    static QString manualText();

    // The section (the text of a heading of the manual) that F1 shows from
    // window; none for a window without its own section.
    static void setSection(QWidget* window, const QString& heading);
    static QString sectionOf(const QWidget* window);

    // Shows the section under that heading at the top, its first line the
    // reading position; the start of the manual for an unknown heading.
    void showSection(const QString& heading);
    // The manual's headings, in order.
    QStringList headings() const;

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
