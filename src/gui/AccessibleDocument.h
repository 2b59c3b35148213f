#pragma once
// A read-only text view (the manual) as a screen reader's document: its
// text through the text interface, and its headings as children with the
// heading role, so that a reader steps from heading to heading.

#include <QAccessibleWidget>

#include <vector>

class QTextEdit;

class AccessibleDocument : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleDocument(QTextEdit* view);
    ~AccessibleDocument() override;

    QAccessible::Role role() const override { return QAccessible::Document; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // ---- the text interface ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    using QAccessibleWidget::text;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    QTextEdit* view() const;
    // The heading's text, and where it is on the screen.
    QRect headingRect(int position) const;

private:
    struct Heading {
        int position; // of its block in the document
        QAccessible::Id id;
    };
    void collectHeadings() const;

    mutable std::vector<Heading> m_headings;
    mutable int m_collectedBlocks = -1;
};
