// Tab walks every window in reading order: from each control the next one is
// on the same row to its right, or below it. Shift+Tab walks the same chain
// back. Tab is pressed for real, so that a control that keeps it (a text
// field that takes tabs, a table that steps through its cells) shows.
#include "EveryWindow.h"

#include "gui/WindowActions.h"

#include <QApplication>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

QString describe(const QWidget* widget, const QRect& place)
{
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->objectName();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name)
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

QRect placeIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether next comes after previous when the window is read left to right,
// top to bottom: beside it to the right (their heights overlap by half the
// smaller one), or below it.
bool readsAfter(const QRect& previous, const QRect& next)
{
    const int overlap = std::min(previous.bottom(), next.bottom()) - std::max(previous.top(), next.top()) + 1;
    const bool sameRow = overlap * 2 >= std::min(previous.height(), next.height());
    if (sameRow)
        return next.left() >= previous.left() + previous.width() / 2;
    return next.top() >= previous.top() + previous.height() / 2;
}

// How many controls of the window take the keyboard from Tab.
int controlCount(QWidget* window)
{
    int count = 0;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisibleTo(window) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy())
            ++count;
    return count;
}

// The controls that Tab reaches from the window's first one, in order, until
// the chain comes round; a control that keeps Tab ends the walk.
QList<QWidget*> tabChain(QWidget* window, QStringList& problems, const QString& where)
{
    QList<QWidget*> chain;
    if (!WindowActions::focusFirstControl(window))
        return chain;
    QWidget* current = QApplication::focusWidget();
    int kept = 0;
    for (int presses = 0; presses < 400 && current; ++presses) {
        if (chain.isEmpty() || chain.last() != current) {
            if (chain.contains(current))
                break;
            chain << current;
            kept = 0;
        } else if (++kept > 30 && controlCount(window) > 1) {
            problems << QStringLiteral("%1: %2 keeps Tab").arg(where, describe(current, placeIn(current, window)));
            break;
        }
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    return chain;
}

} // namespace

TEST(TabOrderTest, TabFollowsTheLayoutInEveryWindow)
{
    int steps = 0;
    visitEveryWindow([&steps](QWidget* window, const QString& where) {
        if (window->size().isEmpty() || !window->testAttribute(Qt::WA_Resized))
            window->adjustSize();
        // A window shown again is not made active by itself offscreen.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << where.toStdString();
        QApplication::processEvents();
        QStringList problems;
        QList<QWidget*> chain = tabChain(window, problems, where);
        EXPECT_FALSE(chain.isEmpty()) << where.toStdString();
        // The chain is a ring: it is read from its top left control round.
        const auto topLeft = std::min_element(chain.begin(), chain.end(), [window](QWidget* a, QWidget* b) {
            const QPoint pa = placeIn(a, window).topLeft();
            const QPoint pb = placeIn(b, window).topLeft();
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        std::rotate(chain.begin(), topLeft, chain.end());
        if (qEnvironmentVariableIsSet("BRISOLA_SHOW_TAB_CHAIN"))
            for (QWidget* widget : chain)
                qInfo("%s: %s", qPrintable(where), qPrintable(describe(widget, placeIn(widget, window))));
        for (qsizetype i = 1; i < chain.size(); ++i) {
            const QRect previous = placeIn(chain[i - 1], window);
            const QRect next = placeIn(chain[i], window);
            ++steps;
            if (!readsAfter(previous, next))
                problems << QStringLiteral("%1: Tab goes from %2 to %3")
                                .arg(where, describe(chain[i - 1], previous), describe(chain[i], next));
        }
        // Shift+Tab retraces the chain.
        for (qsizetype i = chain.size() - 1; i > 0 && problems.isEmpty(); --i) {
            if (QApplication::focusWidget() != chain[i])
                chain[i]->setFocus(Qt::TabFocusReason);
            QTest::keyClick(chain[i], Qt::Key_Backtab, Qt::ShiftModifier);
            if (QApplication::focusWidget() != chain[i - 1])
                problems << QStringLiteral("%1: Shift+Tab goes from %2 to %3, not back to %4")
                                .arg(where, describe(chain[i], placeIn(chain[i], window)),
                                     QApplication::focusWidget() ? describe(
                                         QApplication::focusWidget(), placeIn(QApplication::focusWidget(), window))
                                                                 : QStringLiteral("nothing"),
                                     describe(chain[i - 1], placeIn(chain[i - 1], window)));
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
    EXPECT_GT(steps, 30);
}
