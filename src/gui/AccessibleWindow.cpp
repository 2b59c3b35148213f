#include "AccessibleWindow.h"

#include "AccessibleDocument.h"

#include <QTextEdit>

namespace {

constexpr char kRoleProperty[] = "brisolaAccessibleRole";
enum Kind { WindowKind = 1, DocumentKind = 2 };

QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    switch (object->property(kRoleProperty).toInt()) {
    case WindowKind: return new AccessibleWindow(static_cast<QWidget*>(object));
    case DocumentKind:
        if (auto* view = qobject_cast<QTextEdit*>(object))
            return new AccessibleDocument(view);
        return nullptr;
    default: return nullptr;
    }
}

} // namespace

AccessibleWindow::AccessibleWindow(QWidget* window)
    : QAccessibleWidget(window, QAccessible::Window)
{
}

void AccessibleWindow::installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

void AccessibleWindow::markAsWindow(QWidget* window)
{
    installFactory();
    window->setProperty(kRoleProperty, int(WindowKind));
}

void AccessibleWindow::markAsDocument(QWidget* textView)
{
    installFactory();
    textView->setProperty(kRoleProperty, int(DocumentKind));
}
