/*
 * Chooses the accessible interface for widgets that carry a mark. The markAs methods install one
 * factory and store a kind as a dynamic property on the widget; when Qt later needs an interface
 * for a widget, interfaceFor() reads that property and builds the matching class. The mark must be
 * set before Qt first asks, because Qt keeps the interface it has made.
 */
#include "AccessibleWindow.h"

#include "AccessibleDocument.h"

#include <QLabel>
#include <QTextEdit>

namespace {

constexpr char kRoleProperty[] = "brisolaAccessibleRole";
// Starts at 1 because an unmarked widget has no such property and reads as 0.
enum Kind { WindowKind = 1, DocumentKind = 2, StatusKind = 3 };

// A status line: its name says what it is, its value what it tells.
class AccessibleStatus : public QAccessibleWidget {
public:
    explicit AccessibleStatus(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StatusBar)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        const QString said = static_cast<QLabel*>(widget())->text();
        // A label showing "Ready" is named "Ready"; only while it is empty does the name given to
        // markAsStatus() stand in.
        if (t == QAccessible::Name)
            return said.isEmpty() ? widget()->accessibleName() : said;
        if (t == QAccessible::Description || t == QAccessible::Value)
            return said;
        return QAccessibleWidget::text(t);
    }
};

// Returning null leaves the object to Qt's other factories. That covers unmarked widgets, as well
// as marks on a widget of the wrong class, which the qobject_casts catch.
QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    switch (object->property(kRoleProperty).toInt()) {
    case WindowKind:
        return new AccessibleWindow(static_cast<QWidget*>(object));
    case StatusKind:
        if (auto* label = qobject_cast<QLabel*>(object))
            return new AccessibleStatus(label);
        return nullptr;
    case DocumentKind:
        if (auto* view = qobject_cast<QTextEdit*>(object))
            return new AccessibleDocument(view);
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

AccessibleWindow::AccessibleWindow(QWidget* window)
    : QAccessibleWidget(window, QAccessible::Window)
{
}

void AccessibleWindow::installFactory()
{
    // The static initialiser runs once, however many widgets are marked.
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

void AccessibleWindow::markAsStatus(QWidget* label, const QString& name)
{
    installFactory();
    label->setProperty(kRoleProperty, int(StatusKind));
    label->setAccessibleName(name);
}
