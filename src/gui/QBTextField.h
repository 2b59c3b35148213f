#pragma once
// A text field that tells when it takes the keyboard focus, so that a window
// can give the focus back to the field the user last worked in.

#include "platform/NotificationCenter.h"

#include <QLineEdit>

class QBTextFieldDelegate {
public:
    virtual ~QBTextFieldDelegate() = default;
    virtual void controlDidBecomeFirstResponder(const Notification& notification) = 0;
};

class QBTextField : public QLineEdit {
    Q_OBJECT
public:
    static inline const QString kDidBecomeFirstResponderNotification =
        QStringLiteral("MyControlDidBecomeFirstResponderNotification");

    explicit QBTextField(QWidget* parent = nullptr);

    // Not held.
    void setDelegate(QBTextFieldDelegate* delegate) { m_delegate = delegate; }
    QBTextFieldDelegate* delegate() const { return m_delegate; }

    // The tag that identifies the field within its window.
    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QBTextFieldDelegate* m_delegate = nullptr;
    int m_tag = 0;
};
