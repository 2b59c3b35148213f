/*
 * Fills in a bracketed naming scheme step by step, working on the text and a parallel list of
 * flags that mark characters put in as values. A caller finds a bracket, picks a name inside it,
 * then replaces or removes it; each change shifts the text, so a range must be looked up again
 * afterwards. Searches skip flagged characters, which keeps values from being read as scheme
 * syntax.
 */
#include "FormatSpecifiers.h"

FormatSpecifiers::FormatSpecifiers(const QString& text)
    : m_text(text)
    , m_inserted(std::size_t(text.size()), false)
{
}

// A name made only of braces becomes empty, and an empty name is never found, so such a call
// changes nothing.
QString FormatSpecifiers::trimmedName(const QString& name)
{
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && (name[start] == u'{' || name[start] == u'}'))
        ++start;
    while (end > start && (name[end - 1] == u'{' || name[end - 1] == u'}'))
        --end;
    return name.mid(start, end - start);
}

qsizetype FormatSpecifiers::occurrence(const QString& name, qsizetype from, qsizetype to) const
{
    if (name.isEmpty())
        return NotFound;
    // A match with even one inserted character is passed over, and the search resumes one
    // character later so that overlapping matches are tried too.
    for (qsizetype at = m_text.indexOf(name, from); at != -1 && at + name.size() <= to;
         at = m_text.indexOf(name, at + 1)) {
        bool own = true;
        for (qsizetype i = at; i < at + name.size() && own; ++i)
            own = !m_inserted[std::size_t(i)];
        if (own)
            return at;
    }
    return NotFound;
}

bool FormatSpecifiers::occursIn(const QString& name, qsizetype from, qsizetype to) const
{
    return occurrence(name, from, to) != NotFound;
}

// Looks between the braces only; a length below 2 has no room for both.
bool FormatSpecifiers::innerContains(const QString& name, Range range) const
{
    return range.found() && range.length >= 2 && occursIn(name, range.location + 1, range.location + range.length - 1);
}

// In "{a{b}{c}}" with the names b and c the result is first {2, 3}, then {5, 3}, which is
// returned. The outer bracket closes below the greatest depth and is not considered until the
// inner ones are gone.
FormatSpecifiers::Range
FormatSpecifiers::rangeOfDeepestBracketContainingAnyFormatSpecifier(const QStringList& names) const
{
    Range result;
    qsizetype depth = 0;
    qsizetype maxDepth = 0;
    qsizetype open = NotFound;
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        if (m_inserted[std::size_t(i)])
            continue;
        if (m_text[i] == u'{') {
            ++depth;
            // Equality counts too: a sibling at the same depth must move the start, or the range
            // for "{c}" would begin at "{b}".
            if (depth >= maxDepth)
                open = i;
            if (depth > maxDepth)
                maxDepth = depth;
        } else if (m_text[i] == u'}') {
            if (depth == maxDepth && open != NotFound && open < i) {
                for (const QString& name : names) {
                    if (occursIn(name, open, i + 1)) {
                        result = {open, i - open + 1};
                        break;
                    }
                }
            }
            --depth;
        }
    }
    return result;
}

QString FormatSpecifiers::firstFormatSpecifierInRange(const QStringList& names, Range range) const
{
    if (!range.found())
        return {};
    // The order of the names decides, not their position in the text.
    for (const QString& name : names)
        if (occursIn(name, range.location, range.location + range.length))
            return name;
    return {};
}

void FormatSpecifiers::replaceFormatSpecifier(const QString& name, const QString& value, Range range)
{
    const QString bare = trimmedName(name);
    if (!innerContains(bare, range))
        return;
    const qsizetype innerStart = range.location + 1;
    const qsizetype innerEnd = range.location + range.length - 1;

    QString replaced;
    std::vector<bool> marks;
    qsizetype at = innerStart;
    // The scan runs over the unchanged text while the result is built apart, so a value containing
    // the name is not substituted again. For "{No. n}" with n as 7 this gives "No. 7", with only
    // the 7 flagged.
    for (qsizetype found = occurrence(bare, at, innerEnd); found != NotFound; found = occurrence(bare, at, innerEnd)) {
        replaced += m_text.mid(at, found - at);
        marks.insert(marks.end(), m_inserted.begin() + at, m_inserted.begin() + found);
        replaced += value;
        marks.insert(marks.end(), std::size_t(value.size()), true);
        at = found + bare.size();
    }
    replaced += m_text.mid(at, innerEnd - at);
    marks.insert(marks.end(), m_inserted.begin() + at, m_inserted.begin() + innerEnd);

    // Text and flags are exchanged over the same span, braces included, to keep one flag per
    // character.
    m_text.replace(range.location, range.length, replaced);
    m_inserted.erase(m_inserted.begin() + range.location, m_inserted.begin() + range.location + range.length);
    m_inserted.insert(m_inserted.begin() + range.location, marks.begin(), marks.end());
}

void FormatSpecifiers::removeFormatSpecifier(const QString& name, Range range)
{
    if (!innerContains(trimmedName(name), range))
        return;
    m_text.remove(range.location, range.length);
    m_inserted.erase(m_inserted.begin() + range.location, m_inserted.begin() + range.location + range.length);
}
