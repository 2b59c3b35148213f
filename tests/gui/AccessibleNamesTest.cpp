// Every control a user can reach with the keyboard has a name a screen
// reader reads: its own accessible name or text, or the label whose buddy it
// is. A pop-up needs a label or a name of its own: Qt names it by its current
// item, which says nothing about what it chooses.
#include "EveryWindow.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Whether a label names the control (not the frame of a group around it,
// which Qt counts as a label too).
bool labelled(QAccessibleInterface* control)
{
    for (const auto& [other, relation] : control->relations(QAccessible::Label))
        if (other && other->role() == QAccessible::StaticText && !other->text(QAccessible::Name).trimmed().isEmpty())
            return true;
    return false;
}

QString describe(const QWidget* widget)
{
    QString path;
    for (const QObject* object = widget; object; object = object->parent())
        path.prepend(QStringLiteral("/%1(%2)").arg(QString::fromLatin1(object->metaObject()->className()),
                                                   object->objectName()));
    return path;
}

// The visible, focusable controls of the window that have no name.
QStringList unnamedControls(QWidget* window, const QString& where)
{
    QStringList problems;
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->focusPolicy() == Qt::NoFocus)
            continue;
        // Parts of a composite control (the field of a spin box or of an
        // editable pop-up) and scroll bars are named by what holds them; the
        // tabs of a tab bar or tab view are named by their titles.
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<QComboBox*>(widget->parentWidget())
            || qobject_cast<QScrollBar*>(widget) || qobject_cast<QTabBar*>(widget) || qobject_cast<QTabWidget*>(widget))
            continue;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
        if (!control)
            continue;
        ++checked;
        const bool popUp = control->role() == QAccessible::ComboBox;
        const bool ownName = popUp ? !widget->accessibleName().trimmed().isEmpty()
                                   : !control->text(QAccessible::Name).trimmed().isEmpty();
        if (!ownName && !labelled(control))
            problems << QStringLiteral("%1: unnamed %2").arg(where, describe(widget));
    }
    if (checked == 0)
        problems << where + QStringLiteral(": no control to check is shown");
    return problems;
}

} // namespace

TEST(AccessibleNamesTest, EveryControlOfEveryWindowIsNamed)
{
    visitEveryWindow([](QWidget* window, const QString& where) {
        const QStringList problems = unnamedControls(window, where);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
}
