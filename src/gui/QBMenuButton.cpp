/*
 * Tells a click from a hold with one single-shot timer: a press starts it, a release while it
 * still runs sends the action, and its timeout opens the menu instead.
 */
#include "QBMenuButton.h"

#include <QMenu>
#include <QMouseEvent>

QBMenuButton::QBMenuButton(QWidget* parent)
    : QToolButton(parent)
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(kHoldMilliseconds);
    connect(&m_holdTimer, &QTimer::timeout, this, &QBMenuButton::openHoldMenu);
    // The mouse is handled below and never clicks; Space on the focused
    // button and an assistive technology's press do, and send the action.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled())
            emit actionTriggered();
    });
}

void QBMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    setDown(true);
    m_menuOpened = false;
    m_holdTimer.start();
}

void QBMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Must be read before the stop below. A release after 200 ms finds the timer running and
    // counts as a click; after 600 ms it has fired and nothing is sent.
    const bool wasScheduled = m_holdTimer.isActive();
    m_holdTimer.stop();
    setDown(false);
    if (isEnabled() && wasScheduled && !m_menuOpened)
        emit actionTriggered();
}

void QBMenuButton::openHoldMenu()
{
    m_holdTimer.stop();
    m_menuOpened = true;
    if (m_holdMenu) {
        setDown(true);
        // Blocks until the menu closes, so the button looks pressed throughout.
        m_holdMenu->exec(mapToGlobal(QPoint(0, height())));
    }
    setDown(false);
}
