#pragma once
// The exceptions of decoders and encoders. Their text (what()) is the message
// that reaches the error log. An exception may carry a name, as
// "IllegalInputException", "IOException" or "TTAException".

#include <QString>

#include <stdexcept>

class BrisolaException : public std::runtime_error {
public:
    explicit BrisolaException(const QString& reason, const QString& name = QString())
        : std::runtime_error(reason.toStdString())
        , m_name(name)
        , m_reason(reason)
    {
    }

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

// A failed parameter check: the reason is
// "Invalid parameter not satisfying: <condition>".
inline void brisolaAssert(bool condition, const char* conditionText)
{
    if (!condition)
        throw BrisolaException(
            QStringLiteral("Invalid parameter not satisfying: %1").arg(QString::fromUtf8(conditionText)),
            QStringLiteral("NSInternalInconsistencyException"));
}

#define BRISOLA_ASSERT(condition) brisolaAssert(static_cast<bool>(condition), #condition)
