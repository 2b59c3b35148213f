// Every window at its smallest size and at the size it opens at: no text of a label, check box, radio
// button or push button is cut (it fits, wraps, or is elided on purpose with
// the whole text in its tool tip).
#include "EveryWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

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
        const QStringList problems = cutTexts(window, where, checked);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
    EXPECT_GT(checked, 50);
}

TEST(WindowLayoutTest, NoWindowCutsATextAtItsDefaultSize)
{
    int checked = 0;
    visitEveryWindow([&checked](QWidget* window, const QString& where) {
        // The size the window opens at: its own, or what its layout asks for.
        if (window->size().isEmpty() || !window->testAttribute(Qt::WA_Resized))
            window->adjustSize();
        QApplication::processEvents();
        QApplication::processEvents();
        const QStringList problems = cutTexts(window, where, checked);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    });
    EXPECT_GT(checked, 50);
}
