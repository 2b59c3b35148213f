// Every window at its smallest size and at the size it opens at: no text of a label, check box, radio
// button or push button is cut (it fits, wraps, or is elided on purpose with
// the whole text in its tool tip); every item of a pop-up shows whole in the
// closed pop-up; the fields, pop-ups and spin boxes side by side on a row are
// equally tall.
#include "EveryWindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

// Whether the widget shows its whole text in the space it has.
bool textFits(const QWidget* widget, QString* why)
{
    const QSize hint = widget->sizeHint();
    const QSize size = widget->size();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return true;
        // Elided on purpose: the whole text is in the tool tip.
        if (label->text().contains(QChar(0x2026)) && !label->toolTip().isEmpty())
            return true;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(size.width());
            *why = QStringLiteral("needs %1 px of height at %2 px of width, has %3")
                       .arg(needed)
                       .arg(size.width())
                       .arg(size.height());
            return needed <= size.height();
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return true;
    }
    *why = QStringLiteral("needs %1 × %2 px, has %3 × %4")
               .arg(hint.width())
               .arg(hint.height())
               .arg(size.width())
               .arg(size.height());
    return hint.width() <= size.width() && hint.height() <= size.height();
}

// The texts that do not fit among the window's visible widgets.
QStringList cutTexts(QWidget* window, const QString& where, int& checked)
{
    QStringList problems;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget)
            && !qobject_cast<QPushButton*>(widget))
            continue;
        ++checked;
        QString why;
        if (!textFits(widget, &why))
            problems << QStringLiteral("%1: %2 %3").arg(where, describe(widget), why);
    }
    return problems;
}

// The widest item of the pop-up, and the width the closed pop-up has for an
// item's text, as the style draws it (in the edit field, a pixel in from
// either side, after the item's icon).
std::pair<QString, int> widestItem(const QComboBox* popUp)
{
    QString widest;
    for (int i = 0; i < popUp->count(); ++i)
        if (popUp->fontMetrics().horizontalAdvance(popUp->itemText(i)) > popUp->fontMetrics().horizontalAdvance(widest))
            widest = popUp->itemText(i);
    return {widest, popUp->fontMetrics().horizontalAdvance(widest)};
}

int textRoom(const QComboBox* popUp)
{
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.editable = popUp->isEditable();
    option.frame = popUp->hasFrame();
    option.iconSize = popUp->iconSize();
    const QRect field =
        popUp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popUp);
    int room = field.width() - 2;
    for (int i = 0; i < popUp->count(); ++i)
        if (!popUp->itemIcon(i).isNull()) {
            room -= popUp->iconSize().width() + 4;
            break;
        }
    return room;
}

// The pop-ups that cut an item.
QStringList cutPopUps(QWidget* window, const QString& where, int& checked)
{
    QStringList problems;
    for (QComboBox* popUp : window->findChildren<QComboBox*>()) {
        if (!popUp->isVisibleTo(window) || popUp->isEditable() || popUp->count() == 0)
            continue;
        ++checked;
        const auto [widest, needed] = widestItem(popUp);
        const int room = textRoom(popUp);
        if (needed > room)
            problems << QStringLiteral("%1: pop-up \"%2\" cuts \"%3\": needs %4 px, has %5")
                            .arg(where, popUp->accessibleName(), widest)
                            .arg(needed)
                            .arg(room);
    }
    return problems;
}

// The tab bars that do not show every tab whole (they scroll instead).
QStringList cutTabBars(QWidget* window, const QString& where)
{
    QStringList problems;
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(window))
            continue;
        // The bar's scroll buttons show when its tabs do not fit.
        const auto scrollButtons = bar->findChildren<QToolButton*>();
        const bool scrolls = std::any_of(scrollButtons.begin(), scrollButtons.end(),
                                         [bar](const QToolButton* button) { return button->isVisibleTo(bar); });
        for (int i = 0; i < bar->count(); ++i)
            if (scrolls || !bar->rect().contains(bar->tabRect(i)))
                problems << QStringLiteral("%1: the tab \"%2\" of \"%3\" is cut")
                                .arg(where, bar->tabText(i), bar->accessibleName());
    }
    return problems;
}

// The fields, pop-ups and spin boxes that stand on one row of their parent
// with a different height.
QStringList unevenRows(QWidget* window, const QString& where)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisibleTo(window)
            && (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
                || (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget->parentWidget())
                    && !qobject_cast<QComboBox*>(widget->parentWidget()))))
            controls << widget;
    QStringList problems;
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget() || a->height() == b->height())
                continue;
            const int overlap = std::min(a->geometry().bottom(), b->geometry().bottom())
                - std::max(a->geometry().top(), b->geometry().top()) + 1;
            if (overlap * 2 < std::min(a->height(), b->height()))
                continue;
            problems << QStringLiteral("%1: \"%2\" is %3 px tall, \"%4\" beside it %5 px")
                            .arg(where, a->accessibleName())
                            .arg(a->height())
                            .arg(b->accessibleName())
                            .arg(b->height());
        }
    return problems;
}

} // namespace

TEST(WindowLayoutTest, NoWindowCutsATextAtItsSmallestSize)
{
    int checked = 0;
    visitEveryWindow([&checked](QWidget* window, const QString& where) {
        window->resize(1, 1);
        QApplication::processEvents();
        // Layouts settle in posted events; a second round sees their result.
        window->resize(1, 1);
        QApplication::processEvents();
        int popUps = 0;
        const QStringList problems =
            cutTexts(window, where, checked) + cutTabBars(window, where) + cutPopUps(window, where, popUps);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
    EXPECT_GT(checked, 50);
}

TEST(WindowLayoutTest, NoWindowCutsATextAtItsDefaultSize)
{
    int checked = 0;
    int popUps = 0;
    visitEveryWindow([&checked, &popUps](QWidget* window, const QString& where) {
        // The size the window opens at: its own, or what its layout asks for.
        if (window->size().isEmpty() || !window->testAttribute(Qt::WA_Resized))
            window->adjustSize();
        QApplication::processEvents();
        QApplication::processEvents();
        const QStringList problems = cutTexts(window, where, checked) + cutPopUps(window, where, popUps)
            + cutTabBars(window, where) + unevenRows(window, where);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
    EXPECT_GT(checked, 50);
    EXPECT_GT(popUps, 10);
}
