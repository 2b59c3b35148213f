#include "QBTextField.h"

QBTextField::QBTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

void QBTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    const Notification notice{kDidBecomeFirstResponderNotification, this, {}};
    if (m_delegate)
        m_delegate->controlDidBecomeFirstResponder(notice);
    NotificationCenter::defaultCenter().postNotification(notice);
}
