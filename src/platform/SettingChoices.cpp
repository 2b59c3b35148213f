/*
 * Maps stored numbers to typed choices and back through two fixed tables, one for top-level keys
 * and one for the members of a format's dictionary. A read takes its value from the standard store
 * or a dictionary, finds the row and goes through numberOfChoice, so that the casts to the enums
 * see only numbers the row lists. A write goes the other way: a stored overload builds pairs of
 * key and value, and store puts them in the store. The overwrite choice has no row, because it
 * rests on two switches. A new numbered choice needs its row first, since a key without one keeps
 * its value unchecked.
 */
#include "SettingChoices.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <initializer_list>

namespace {

// One key with the numbers it accepts; fallback has to be one of them, because numberOfChoice
// returns it without a further look.
struct Row {
    QString key;
    QList<qint64> numbers;
    qint64 fallback;
};

template <typename Choice>
QList<qint64> numbered(std::initializer_list<Choice> choices)
{
    QList<qint64> numbers;
    for (const Choice choice : choices)
        numbers << qint64(choice);
    return numbers;
}

// Every numbered choice: its key, the numbers that name its choices and what
// any other number reads as.
const QList<Row>& rows()
{
    using C = SettingChoices;
    // Built once, on the first call, while other threads wait for it. The order here is the order
    // keys() returns.
    static const QList<Row> table{
        {SettingsKeys::WriteMP3ID3v2TagVersion,
         numbered({C::ID3v2Tag::V24UTF8, C::ID3v2Tag::V23UTF16, C::ID3v2Tag::V23Latin1, C::ID3v2Tag::V24UTF16,
                   C::ID3v2Tag::V24Latin1}),
         qint64(C::ID3v2Tag::V24UTF8)},
        {SettingsKeys::replayGain, numbered({C::ReplayGain::Off, C::ReplayGain::Track, C::ReplayGain::TrackAndAlbum}),
         qint64(C::ReplayGain::Off)},
        // DSD's decimation is a number of its own: 8, 16 or 32.
        {SettingsKeys::dsd_decimation, {8, 16, 32}, 32},
        // The first format at start-up takes the three methods the command
        // line names; a format's own dictionary takes VBRConstrained too.
        {SettingsKeys::method, numbered({C::CBR, C::ABR, C::VBR}), C::CBR},
        {SettingsKeys::mode, numbered({C::AutomaticChannels, C::Stereo, C::JointStereo, C::Mono}),
         C::AutomaticChannels},
        {SettingsKeys::encoderAction, numbered({C::Encode, C::UpdateMetadataOnly, C::Skip}), C::Encode},
    };
    return table;
}

// The members of an output format's dictionary that hold a choice. A
// format's own method takes VBRConstrained too (an Opus format's), which the
// top-level key of the first format does not.
const QList<Row>& formatRows()
{
    using C = SettingChoices;
    static const QList<Row> table{
        {QStringLiteral("method"), numbered({C::CBR, C::ABR, C::VBR, C::VBRConstrained}), C::CBR},
        {QStringLiteral("mode"), numbered({C::AutomaticChannels, C::Stereo, C::JointStereo, C::Mono}),
         C::AutomaticChannels},
        {QStringLiteral("encoderAction"), numbered({C::Encode, C::UpdateMetadataOnly, C::Skip}), C::Encode},
    };
    return table;
}

// The pointer leads into a table that lives as long as the program and is never changed, so
// callers may keep it. Null means the key has no row.
const Row* rowOf(const QList<Row>& table, const QString& key)
{
    for (const Row& row : table)
        if (row.key == key)
            return &row;
    return nullptr;
}

const Row* rowOf(const QString& key)
{
    return rowOf(rows(), key);
}

qint64 numberOfChoice(const Row* row, qint64 value)
{
    // With the method row {0, 1, 2}, 2 stays 2 and 7 becomes 0 (CBR). Without a row there is
    // nothing to check against, so the value comes back as it is.
    if (!row || row->numbers.contains(value))
        return value;
    return row->fallback;
}

QStringList keysOf(const QList<Row>& table)
{
    QStringList keys;
    for (const Row& row : table)
        keys << row.key;
    return keys;
}

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

} // namespace

QStringList SettingChoices::keys()
{
    return keysOf(rows());
}

QList<qint64> SettingChoices::numbers(const QString& key)
{
    const Row* row = rowOf(key);
    return row ? row->numbers : QList<qint64>();
}

qint64 SettingChoices::choiceNumber(const QString& key, qint64 value)
{
    return numberOfChoice(rowOf(key), value);
}

qint64 SettingChoices::choiceNumber(const QString& key)
{
    return choiceNumber(key, defaults().integerForKey(key));
}

// The cast relies on choiceNumber having replaced unlisted numbers; the accessors below do the
// same.
SettingChoices::ReplayGain SettingChoices::replayGain()
{
    return ReplayGain(choiceNumber(SettingsKeys::replayGain));
}

SettingChoices::ID3v2Tag SettingChoices::id3v2Tag()
{
    return ID3v2Tag(choiceNumber(SettingsKeys::WriteMP3ID3v2TagVersion));
}

std::uint32_t SettingChoices::dsdDecimation()
{
    return std::uint32_t(choiceNumber(SettingsKeys::dsd_decimation));
}

SettingChoices::BitrateMethod SettingChoices::bitrateMethod()
{
    return BitrateMethod(choiceNumber(SettingsKeys::method));
}

SettingChoices::ChannelMode SettingChoices::channelMode()
{
    return ChannelMode(choiceNumber(SettingsKeys::mode));
}

SettingChoices::EncoderAction SettingChoices::encoderAction()
{
    return EncoderAction(choiceNumber(SettingsKeys::encoderAction));
}

// The second switch counts only when the first is on: with overwriting off the answer is Keep,
// whatever the prompt switch holds.
SettingChoices::Overwrite SettingChoices::overwrite()
{
    if (!defaults().boolForKey(SettingsKeys::overwriteOutputFiles))
        return Overwrite::Keep;
    return defaults().boolForKey(SettingsKeys::promptBeforeOverwriting) ? Overwrite::AskFirst : Overwrite::Replace;
}

QStringList SettingChoices::formatMembers()
{
    return keysOf(formatRows());
}

QList<qint64> SettingChoices::formatNumbers(const QString& member)
{
    const Row* row = rowOf(formatRows(), member);
    return row ? row->numbers : QList<qint64>();
}

qint64 SettingChoices::formatChoiceNumber(const QString& member, qint64 value)
{
    return numberOfChoice(rowOf(formatRows(), member), value);
}

SettingChoices::BitrateMethod SettingChoices::formatBitrateMethod(const QVariantMap& format)
{
    const QString member = QStringLiteral("method");
    // A dictionary without the member passes an invalid value on to integerFromValue; whatever
    // number comes back still goes through the row.
    return BitrateMethod(formatChoiceNumber(member, SettingsStore::integerFromValue(format.value(member))));
}

SettingChoices::ChannelMode SettingChoices::formatChannelMode(const QVariantMap& format)
{
    const QString member = QStringLiteral("mode");
    return ChannelMode(formatChoiceNumber(member, SettingsStore::integerFromValue(format.value(member))));
}

SettingChoices::Stored SettingChoices::stored(ReplayGain choice)
{
    return {{SettingsKeys::replayGain, qint64(choice)}};
}

SettingChoices::Stored SettingChoices::stored(ID3v2Tag choice)
{
    return {{SettingsKeys::WriteMP3ID3v2TagVersion, qint64(choice)}};
}

// The number passes through the top-level row first, so VBRConstrained (3) is written as 0, CBR.
// The ID3v2 and ReplayGain overloads skip this step, as their rows list every value of the enum.
SettingChoices::Stored SettingChoices::stored(BitrateMethod choice)
{
    return {{SettingsKeys::method, choiceNumber(SettingsKeys::method, choice)}};
}

SettingChoices::Stored SettingChoices::stored(ChannelMode choice)
{
    return {{SettingsKeys::mode, choiceNumber(SettingsKeys::mode, choice)}};
}

SettingChoices::Stored SettingChoices::stored(Overwrite choice)
{
    // Keeping the files leaves the question's switch as the user left it,
    // for the day overwriting is chosen again.
    if (choice == Overwrite::Keep)
        return {{SettingsKeys::overwriteOutputFiles, false}};
    // Both switches are written together, so that a prompt setting left from before cannot turn
    // Replace into AskFirst.
    return {{SettingsKeys::overwriteOutputFiles, true},
            {SettingsKeys::promptBeforeOverwriting, choice == Overwrite::AskFirst}};
}

void SettingChoices::store(const Stored& values, Lasting lasting)
{
    // The pairs are written one by one, so a reader on another thread may meet the first switch of
    // an overwrite choice before the second has changed.
    for (const auto& [key, value] : values) {
        if (lasting == Lasting::Kept)
            defaults().setObject(value, key);
        else
            defaults().setArgumentObject(value, key);
    }
}

// The two V23 choices (2 and 3) give 3; the others give 4.
int SettingChoices::majorVersion(ID3v2Tag tag)
{
    return tag == ID3v2Tag::V23UTF16 || tag == ID3v2Tag::V23Latin1 ? 3 : 4;
}

SettingChoices::TextEncoding SettingChoices::textEncoding(ID3v2Tag tag)
{
    switch (tag) {
    case ID3v2Tag::V23UTF16:
    case ID3v2Tag::V24UTF16:
        return TextEncoding::UTF16;
    case ID3v2Tag::V23Latin1:
    case ID3v2Tag::V24Latin1:
        return TextEncoding::Latin1;
    // V24UTF8 lands here, in line with the fallback of its row.
    default:
        return TextEncoding::UTF8;
    }
}
