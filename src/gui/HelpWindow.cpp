#include "HelpWindow.h"

#include "AccessibleWindow.h"
#include "UIText.h"
#include "WindowActions.h"

#include <QFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr char kSectionProperty[] = "brisolaHelpSection";

} // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // A frame for screen readers, announced when it opens.
    AccessibleWindow::markAsWindow(this);
    setWindowTitle(uiText("Brisola Help"));
    WindowActions::addCloseShortcuts(this);
    resize(720, 640);
    m_browser = new QTextBrowser(this);
    AccessibleWindow::markAsDocument(m_browser);
    m_browser->setAccessibleName(uiText("Brisola Manual"));
    m_browser->setOpenExternalLinks(true);
    // The arrows move a reading position through the text, links take Tab.
    m_browser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    m_browser->setMarkdown(manualText());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

QString HelpWindow::manualText()
{
    QFile manual(QStringLiteral(":/manual.md"));
    if (!manual.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(manual.readAll());
}

void HelpWindow::setSection(QWidget* window, const QString& heading)
{
    window->setProperty(kSectionProperty, heading);
}

QString HelpWindow::sectionOf(const QWidget* window)
{
    return window ? window->property(kSectionProperty).toString() : QString();
}

QStringList HelpWindow::headings() const
{
    QStringList found;
    for (QTextBlock block = m_browser->document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0)
            found << block.text();
    return found;
}

void HelpWindow::showSection(const QString& heading)
{
    QTextDocument* document = m_browser->document();
    QTextBlock target = document->begin();
    if (!heading.isEmpty())
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.blockFormat().headingLevel() > 0 && block.text() == heading) {
                target = block;
                break;
            }
    // The reading position at the heading, and the heading at the top: from
    // the end of the text, making the position visible scrolls it to the top.
    m_browser->setTextCursor(QTextCursor(target));
    QScrollBar* scroll = m_browser->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    m_browser->ensureCursorVisible();
    if (target == document->begin())
        scroll->setValue(0);
}
