#pragma once
// How the auxiliary windows and the manual are told to screen readers. A
// top-level QWidget is a "filler" to them, unannounced when it opens: the
// windows marked here are frames instead, named by their titles. The
// manual's view is a document whose headings are its children.

#include <QAccessibleWidget>

class AccessibleWindow : public QAccessibleWidget {
public:
    explicit AccessibleWindow(QWidget* window);

    // Marks a top-level widget as a window for screen readers (before it is
    // first shown); installs the factory once.
    static void markAsWindow(QWidget* window);
    // Marks a text view as a document whose headings screen readers can
    // step through.
    static void markAsDocument(QWidget* textView);
    // Marks a label as a status line: a status bar named name to screen
    // readers, whose text is its label's.
    static void markAsStatus(QWidget* label, const QString& name);

private:
    static void installFactory();
};
