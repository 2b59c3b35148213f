/*
 * Presents a QTextEdit to screen readers as a document whose first children are its headings,
 * followed by the children the widget has by itself. The child methods call collectHeadings()
 * first, which registers one interface per heading with Qt and keeps only its position and id; the
 * next rebuild or the destructor releases them. A heading asks its view's AccessibleDocument for
 * its rectangle, so the geometry is worked out in one place. The text methods use document
 * positions from 0 to characterCount().
 */
#include "AccessibleDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// One heading of the document: its text is its name; it has no children.
class AccessibleHeading : public QAccessibleInterface {
public:
    AccessibleHeading(QTextEdit* view, int position, int level, QString title)
        : m_view(view)
        , m_position(position)
        , m_level(level)
        , m_title(std::move(title))
    {
    }

    bool isValid() const override { return !m_view.isNull(); }
    // No QObject stands behind a heading, so Qt cannot look it up by object; it is reached through
    // the id it was registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_title;
        // A second-level heading reads "level 2" here, since the role alone does not tell the
        // depth.
        if (t == QAccessible::Description)
            return QStringLiteral("level %1").arg(m_level);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        // Qt returns whichever interface it holds for the view; if that is not an
        // AccessibleDocument the cast gives null and the rectangle is empty.
        auto* document = m_view ? dynamic_cast<AccessibleDocument*>(parent()) : nullptr;
        return document ? document->headingRect(m_position) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Heading; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        // Follows the view's visibility only: a heading scrolled out of sight does not count as
        // invisible.
        state.invisible = !m_view || !m_view->isVisible();
        return state;
    }

private:
    // Turns null when the view is destroyed. A screen reader may still hold the heading then, so
    // the methods that reach the view test this first.
    QPointer<QTextEdit> m_view;
    // Start of the heading's block, which headingRect() uses to find the block again.
    int m_position;
    int m_level;
    QString m_title;
};

} // namespace

AccessibleDocument::AccessibleDocument(QTextEdit* view)
    : QAccessibleWidget(view, QAccessible::Document)
{
}

AccessibleDocument::~AccessibleDocument()
{
    // Qt's accessibility cache owns the heading interfaces and m_headings holds only their ids, so
    // clearing the vector alone would leave them registered.
    for (const Heading& heading : m_headings)
        QAccessible::deleteAccessibleInterface(heading.id);
}

QTextEdit* AccessibleDocument::view() const
{
    return static_cast<QTextEdit*>(widget());
}

QAccessible::State AccessibleDocument::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = view()->isReadOnly();
    state.editable = !view()->isReadOnly();
    state.multiLine = true;
    return state;
}

void* AccessibleDocument::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters because the class has two bases: the caller reads the void pointer as a
    // QAccessibleTextInterface, which lies at another address than the QAccessibleWidget part.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Const because the child queries are; the list is a mutable cache. The block count decides
// whether it is rebuilt, and its initial -1 matches no document, so the first call collects.
void AccessibleDocument::collectHeadings() const
{
    const QTextDocument* document = view()->document();
    if (m_collectedBlocks == document->blockCount())
        return;
    // Must run before clear(), which drops the ids needed to release the interfaces.
    for (const Heading& heading : m_headings)
        QAccessible::deleteAccessibleInterface(heading.id);
    m_headings.clear();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Ordinary paragraphs have level 0; headings start at 1.
        const int level = block.blockFormat().headingLevel();
        if (level <= 0)
            continue;
        auto* heading = new AccessibleHeading(view(), block.position(), level, block.text());
        // Registration hands the interface to Qt and yields the id by which child() finds it and
        // collectHeadings() or the destructor deletes it.
        m_headings.push_back({block.position(), QAccessible::registerAccessibleInterface(heading)});
    }
    m_collectedBlocks = document->blockCount();
}

int AccessibleDocument::childCount() const
{
    collectHeadings();
    return int(m_headings.size()) + QAccessibleWidget::childCount();
}

QAccessibleInterface* AccessibleDocument::child(int index) const
{
    collectHeadings();
    if (index < 0)
        return nullptr;
    // Headings take the first indexes and the widget's own children follow. With 5 headings, index
    // 4 is the last heading and index 6 becomes the widget's child 1.
    if (index < int(m_headings.size()))
        return QAccessible::accessibleInterface(m_headings[size_t(index)].id);
    return QAccessibleWidget::child(index - int(m_headings.size()));
}

int AccessibleDocument::indexOfChild(const QAccessibleInterface* child) const
{
    collectHeadings();
    for (size_t i = 0; i < m_headings.size(); ++i)
        if (QAccessible::accessibleInterface(m_headings[i].id) == child)
            return int(i);
    // The inverse of child(). A negative result passes through unshifted: with 5 headings, -1 plus
    // 5 would otherwise name the heading at index 4.
    const int index = QAccessibleWidget::indexOfChild(child);
    return index < 0 ? index : index + int(m_headings.size());
}

QRect AccessibleDocument::headingRect(int position) const
{
    const QTextBlock block = view()->document()->findBlock(position);
    QRectF area = view()->document()->documentLayout()->blockBoundingRect(block);
    // The layout measures from the top of the document, so the scroll offsets are taken off before
    // mapping to the screen: a block at y 900 with the view scrolled by 850 lies at y 50 in the
    // viewport.
    area.translate(-view()->horizontalScrollBar()->value(), -view()->verticalScrollBar()->value());
    return QRect(view()->viewport()->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
}

// ---- the text interface ----

void AccessibleDocument::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    // The view has at most one selection, so only index 0 can give a range; other indexes, or no
    // selection, give 0 and 0.
    const QTextCursor cursor = view()->textCursor();
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && cursor.hasSelection()) {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int AccessibleDocument::selectionCount() const
{
    return view()->textCursor().hasSelection() ? 1 : 0;
}

void AccessibleDocument::addSelection(int startOffset, int endOffset)
{
    // With room for a single selection, adding one replaces the current one.
    setSelection(0, startOffset, endOffset);
}

void AccessibleDocument::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void AccessibleDocument::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // textCursor() returns a copy, so nothing changes in the view until setTextCursor() hands it
    // back.
    QTextCursor cursor = view()->textCursor();
    // QTextCursor ignores a position outside the document, so offsets are clamped first. The start
    // becomes the anchor and the end the cursor position.
    cursor.setPosition(std::clamp(startOffset, 0, characterCount()));
    cursor.setPosition(std::clamp(endOffset, 0, characterCount()), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

int AccessibleDocument::cursorPosition() const
{
    return view()->textCursor().position();
}

void AccessibleDocument::setCursorPosition(int position)
{
    QTextCursor cursor = view()->textCursor();
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    view()->setTextCursor(cursor);
}

QString AccessibleDocument::text(int startOffset, int endOffset) const
{
    // A separate cursor on the document, so that reading text leaves the user's cursor and
    // selection alone.
    QTextCursor cursor(view()->document());
    cursor.setPosition(std::clamp(startOffset, 0, characterCount()));
    cursor.setPosition(std::clamp(endOffset, 0, characterCount()), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // Paragraph and line separators read as line breaks.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

int AccessibleDocument::characterCount() const
{
    // Qt counts the final paragraph separator too: "abc" counts 4 and gives 3 here, which is also
    // the last position a cursor can take.
    return std::max(0, view()->document()->characterCount() - 1);
}

QRect AccessibleDocument::characterRect(int offset) const
{
    QTextCursor cursor(view()->document());
    cursor.setPosition(std::clamp(offset, 0, characterCount()));
    QRect at = view()->cursorRect(cursor);
    const QString character = text(offset, offset + 1);
    // cursorRect() is only as wide as the text cursor, so the width comes from the character
    // itself. At the end of the text there is none, and the minimum of 1 keeps the rectangle from
    // being empty.
    at.setWidth(std::max(1, view()->fontMetrics().horizontalAdvance(character)));
    return QRect(view()->viewport()->mapToGlobal(at.topLeft()), at.size());
}

int AccessibleDocument::offsetAtPoint(const QPoint& point) const
{
    return view()->cursorForPosition(view()->viewport()->mapFromGlobal(point)).position();
}

void AccessibleDocument::scrollToSubstring(int startIndex, int endIndex)
{
    QTextCursor cursor(view()->document());
    // The end is brought into view first and the start last, so the start wins when the range is
    // taller than the view. The cursor stays at the start.
    cursor.setPosition(std::clamp(endIndex, 0, characterCount()));
    view()->setTextCursor(cursor);
    view()->ensureCursorVisible();
    cursor.setPosition(std::clamp(startIndex, 0, characterCount()));
    view()->setTextCursor(cursor);
    view()->ensureCursorVisible();
}

QString AccessibleDocument::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
