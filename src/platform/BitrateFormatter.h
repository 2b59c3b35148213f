#pragma once
// Bits per second as "%0.2f kbps".

#include "Formatter.h"

class BitrateFormatter : public Formatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
};
