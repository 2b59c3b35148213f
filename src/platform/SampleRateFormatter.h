#pragma once
// Hertz as "%0.3f kHz".

#include "Formatter.h"

class SampleRateFormatter : public Formatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
};
