#pragma once
// A button that sends its action on a click and opens its menu when held for
// 0.6 seconds; the keyboard (Space) and assistive technologies press it as any
// button. A disabled button does nothing.

#include <QTimer>
#include <QToolButton>

class QMenu;

class QBMenuButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kHoldMilliseconds = 600;

    explicit QBMenuButton(QWidget* parent = nullptr);

    void setHoldMenu(QMenu* menu) { m_holdMenu = menu; }
    bool menuIsScheduled() const { return m_holdTimer.isActive(); }
    // Opens the menu below the button (what holding does when the time is up).
    void openHoldMenu();

signals:
    // A click: the button's action.
    void actionTriggered();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QMenu* m_holdMenu = nullptr;
    QTimer m_holdTimer;
    bool m_menuOpened = false;
};
