#include "HelpWindow.h"

#include "UIText.h"
#include "WindowActions.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(uiText("Brisola Help"));
    WindowActions::addCloseShortcuts(this);
    resize(720, 640);
    m_browser = new QTextBrowser(this);
    m_browser->setAccessibleName(uiText("Brisola Manual"));
    m_browser->setOpenExternalLinks(true);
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
