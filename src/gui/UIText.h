#pragma once
// User-visible texts come from the string table "UI", keyed by the English text.

#include <QCoreApplication>
#include <QLabel>
#include <QString>

inline QString uiText(const char* english)
{
    return QCoreApplication::translate("UI", english);
}

// Ties a label to the control it names: the label's shortcut letter moves the
// focus there, and screen readers read the label's text as the control's name.
inline void labelControl(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    QString name = label->text();
    name.remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name.trimmed());
}
