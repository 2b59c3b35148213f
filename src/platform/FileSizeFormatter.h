#pragma once
// A size in bytes as "%0.3f %cB" with the unit of its size (B, KB, MB ... YB).

#include "Formatter.h"

class FileSizeFormatter : public Formatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
};
