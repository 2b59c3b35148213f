#pragma once
// A number of seconds as "(m:ss)" or, from an hour on, "(h:m:ss)"; reads
// "h:m:s" style text back.

#include "Formatter.h"

class SecondsFormatter : public Formatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
    // Integers separated by ":" (blanks skipped), each step value × 60 + n.
    // Fails with "Couldn't convert to seconds" when no integer is read.
    bool getObjectValue(QVariant& value, const QString& text, QString* errorDescription) const override;
};
