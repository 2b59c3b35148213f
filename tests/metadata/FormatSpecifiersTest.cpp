/*
 * Checks how the deepest bracket holding a known name is found in a format text, and how names in
 * that bracket are replaced or removed. A search returns a Range of location and length, and the
 * edits work on the same object through that Range. An edit that changes the text moves positions,
 * so a new search comes before the next use of a Range.
 */
#include "metadata/FormatSpecifiers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Range = FormatSpecifiers::Range;

TEST(FormatSpecifiersTest, DeepestBracketScan)
{
    const QStringList names = {"title", "artist"};
    struct Case {
        const char* text;
        Range expected;
    };
    const Case cases[] = {
        {"", {}},
        {"no brackets", {}},
        {"{title}", {0, 7}},
        {"{a} {title} {artist}", {12, 8}}, // the last at equal depth
        {"{x {title}}", {3, 7}}, // the innermost
        {"{title} {x {y}}", {0, 7}}, // the deepest level so far
        {"{{x}} {title}", {}}, // the deepest level holds no name
        {"{plain}", {}},
        {"}{title}", {1, 7}},
        {"{title", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FormatSpecifiers text(QString::fromLatin1(c.text));
        const Range r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names);
        EXPECT_EQ(r.location, c.expected.location);
        // The length is compared only for a hit, so a miss is judged by its location alone.
        if (r.found()) {
            EXPECT_EQ(r.length, c.expected.length);
        }
    }
}

TEST(FormatSpecifiersTest, ReplaceAndRemove)
{
    FormatSpecifiers text("a {title by title} b");
    Range r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier({"title"});
    // The name may be given with braces although the text holds it bare. Both occurrences become T
    // and the enclosing braces go.
    text.replaceFormatSpecifier("{title}", "T", r);
    EXPECT_EQ(text.text(), "a T by T b");

    FormatSpecifiers other("a {genre - }b");
    r = other.rangeOfDeepestBracketContainingAnyFormatSpecifier({"genre"});
    other.replaceFormatSpecifier("artist", "X", r); // not in the bracket: no change
    EXPECT_EQ(other.text(), "a {genre - }b");
    // The whole bracket goes, with its literal " - ", not just the name.
    other.removeFormatSpecifier("genre", r);
    EXPECT_EQ(other.text(), "a b");
}

TEST(FormatSpecifiersTest, InsertedTextIsInert)
{
    FormatSpecifiers text("{title} {artist}");
    Range r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier({"title", "artist"});
    text.replaceFormatSpecifier("artist", "{title}", r);
    EXPECT_EQ(text.text(), "{title} {title}");
    r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier({"title", "artist"});
    // At equal depth the last bracket wins, so the inserted {title} at 8 would be found if it were
    // scanned. Location 0 shows that it is not.
    EXPECT_EQ(r, (Range{0, 7}));
    EXPECT_EQ(text.firstFormatSpecifierInRange({"artist", "title"}, r), "title");
    text.replaceFormatSpecifier("title", "}", r);
    EXPECT_EQ(text.text(), "} {title}");
    EXPECT_FALSE(text.rangeOfDeepestBracketContainingAnyFormatSpecifier({"title", "artist"}).found());
}

} // namespace
