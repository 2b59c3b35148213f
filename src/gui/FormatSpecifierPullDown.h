#pragma once
// The pull-down that inserts a format specifier such as "{trackTitle}" into a
// naming-scheme field. Its menu is the same in every such pull-down; each
// item's tag tells which specifier it inserts.

#include <QToolButton>

class FormatSpecifierPullDown : public QToolButton {
    Q_OBJECT
public:
    explicit FormatSpecifierPullDown(QWidget* parent = nullptr);

    // The specifier a tag inserts; empty for a tag without one.
    static QString specifierForTag(int tag);

signals:
    void specifierChosen(int tag);
};
