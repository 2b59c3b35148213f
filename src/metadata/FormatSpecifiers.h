#pragma once
// The bracket operations of naming schemes on a text that is being filled in.
// A bracket "{...}" that contains a specifier name is a group: substituting
// deletes its braces and puts the value in place of the name; removing deletes
// the whole bracket. Values put in are plain text from then on: their braces
// and any names inside them are never taken for scheme syntax, so filling in a
// scheme always comes to an end, whatever the values hold.

#include <QString>
#include <QStringList>

#include <vector>

class FormatSpecifiers {
public:
    static constexpr qsizetype NotFound = -1;
    struct Range {
        qsizetype location = NotFound;
        qsizetype length = 0;
        bool found() const { return location != NotFound; }
        bool operator==(const Range&) const = default;
    };

    explicit FormatSpecifiers(const QString& text = QString());

    const QString& text() const { return m_text; }

    // The last bracket at the deepest level reached so far that contains one
    // of the names; the range runs from its "{" through its "}".
    Range rangeOfDeepestBracketContainingAnyFormatSpecifier(const QStringList& names) const;

    // The first of names that occurs within range; a null text when none does.
    QString firstFormatSpecifierInRange(const QStringList& names, Range range) const;

    // name may be given with its braces. Nothing changes when the bracket's
    // inner text does not contain the name.
    void replaceFormatSpecifier(const QString& name, const QString& value, Range range);
    void removeFormatSpecifier(const QString& name, Range range);

private:
    // Whether name occurs within [from, to) in the scheme's own text.
    bool occursIn(const QString& name, qsizetype from, qsizetype to) const;
    qsizetype occurrence(const QString& name, qsizetype from, qsizetype to) const;
    bool innerContains(const QString& name, Range range) const;
    static QString trimmedName(const QString& name);

    QString m_text;
    std::vector<bool> m_inserted; // per character: part of a value put in
};
