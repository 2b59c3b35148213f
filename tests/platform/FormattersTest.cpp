/*
 * Checks how numbers become display text and how typed times become seconds. The formatters share
 * one interface, so tables of cases run through the same loop. Only the seconds formatter reads
 * text back; the others accept it and leave the value alone.
 */
#include "platform/BitrateFormatter.h"
#include "platform/FileSizeFormatter.h"
#include "platform/SampleRateFormatter.h"
#include "platform/SecondsFormatter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FormattersTest, NumbersToText)
{
    const SecondsFormatter seconds;
    const FileSizeFormatter size;
    const BitrateFormatter bitrate;
    const SampleRateFormatter sampleRate;
    struct Case {
        const Formatter& formatter;
        QVariant value;
        QString text; // null: no text
    };
    // Only the seconds are padded: 3723 is 1 * 3600 + 2 * 60 + 3 and gives "(1:2:03)". Fractions
    // are cut, as rounding 3599.9 would give a full hour. Sizes step by 1024, so 1536 is 1.500 KB,
    // and YB is the last unit however large the number; bit and sample rates divide by 1000.
    // Strings and empty values give no text.
    const Case cases[] = {
        {seconds, 59, "(0:59)"},
        {seconds, 0, "(0:00)"},
        {seconds, 754, "(12:34)"},
        {seconds, 3599.9, "(59:59)"},
        {seconds, 3600, "(1:0:00)"},
        {seconds, 3723, "(1:2:03)"},
        {seconds, QVariant::fromValue(59L), "(0:59)"},
        {seconds, QVariant::fromValue(3723UL), "(1:2:03)"},
        {seconds, 90061, "(25:1:01)"},
        {seconds, qint64(4294967295LL), QString()},
        {seconds, "90", QString()},
        {seconds, QVariant(), QString()},
        {size, 0, "0.000 B"},
        {size, 1023, "1023.000 B"},
        {size, 1536, "1.500 KB"},
        {size, 1048576, "1.000 MB"},
        {size, qint64(5) << 30, "5.000 GB"},
        {size, 1e30, "827180.613 YB"},
        {size, "12", QString()},
        {bitrate, 128000, "128.00 kbps"},
        {bitrate, 192000.0, "192.00 kbps"},
        {bitrate, 0, "0.00 kbps"},
        {bitrate, QVariant(), QString()},
        {sampleRate, 44100, "44.100 kHz"},
        {sampleRate, 2822400, "2822.400 kHz"},
        {sampleRate, "44100", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const QString text = c.formatter.stringForObjectValue(c.value);
        EXPECT_EQ(text, c.text);
        // A null and an empty string compare equal, so the check above cannot tell "no text" from
        // an empty one.
        EXPECT_EQ(text.isNull(), c.text.isNull());
    }
}

TEST(FormattersTest, SecondsFromText)
{
    struct Case {
        const char* text;
        bool ok;
        uint seconds;
    };
    // Each colon multiplies what was read by 60, so "2:5" is 2 * 60 + 5 = 125. Text that starts
    // with another character has no number to read, which also rules out the parenthesised form
    // the formatter itself writes.
    const Case cases[] = {
        {"1:02:03", true, 3723}, {"90", true, 90},     {" 1 : 30 ", true, 90}, {"2:5", true, 125},
        {"1:30)", true, 90}, // reading ends at the first other character
        {"12abc", true, 12},     {"(1:30)", false, 0}, {"", false, 0},         {"-5", false, 0},
    };
    const SecondsFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A recognisable value of another type, which shows that a failed reading leaves the
        // result untouched.
        QVariant value = QStringLiteral("unchanged");
        QString error;
        EXPECT_EQ(formatter.getObjectValue(value, QString::fromLatin1(c.text), &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value.typeId(), QMetaType::UInt);
            EXPECT_EQ(value.toUInt(), c.seconds);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(value, QVariant(QStringLiteral("unchanged")));
            EXPECT_EQ(error, "Couldn't convert to seconds");
        }
    }
}

TEST(FormattersTest, DisplayOnlyFormattersAcceptAnyTextUnchanged)
{
    const FileSizeFormatter size;
    const BitrateFormatter bitrate;
    const SampleRateFormatter sampleRate;
    for (const Formatter* formatter : {static_cast<const Formatter*>(&size), static_cast<const Formatter*>(&bitrate),
                                       static_cast<const Formatter*>(&sampleRate)}) {
        // Has to survive the call, although the call reports success.
        QVariant value = 7;
        QString error;
        EXPECT_TRUE(formatter->getObjectValue(value, "1.000 MB", &error));
        EXPECT_EQ(value, QVariant(7));
        EXPECT_TRUE(error.isEmpty());
    }
}

} // namespace
