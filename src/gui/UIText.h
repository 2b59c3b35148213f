#pragma once
// User-visible texts come from the string table "UI", keyed by the English text.

#include <QCoreApplication>
#include <QString>

inline QString uiText(const char* english)
{
    return QCoreApplication::translate("UI", english);
}
