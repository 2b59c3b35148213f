#include "SettingChoices.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <initializer_list>

namespace {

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

const Row* rowOf(const QString& key)
{
    for (const Row& row : rows())
        if (row.key == key)
            return &row;
    return nullptr;
}

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

} // namespace

QStringList SettingChoices::keys()
{
    QStringList keys;
    for (const Row& row : rows())
        keys << row.key;
    return keys;
}

QList<qint64> SettingChoices::numbers(const QString& key)
{
    const Row* row = rowOf(key);
    return row ? row->numbers : QList<qint64>();
}

qint64 SettingChoices::choiceNumber(const QString& key, qint64 value)
{
    const Row* row = rowOf(key);
    if (!row || row->numbers.contains(value))
        return value;
    return row->fallback;
}

qint64 SettingChoices::choiceNumber(const QString& key)
{
    return choiceNumber(key, defaults().integerForKey(key));
}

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

SettingChoices::Overwrite SettingChoices::overwrite()
{
    if (!defaults().boolForKey(SettingsKeys::overwriteOutputFiles))
        return Overwrite::Keep;
    return defaults().boolForKey(SettingsKeys::promptBeforeOverwriting) ? Overwrite::AskFirst : Overwrite::Replace;
}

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
    default:
        return TextEncoding::UTF8;
    }
}
