#include "LibrarySync.h"

#include "app/ApplicationController.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/MP3EncodeOperation.h"
#include "decoding/QBDecoder.h"
#include "metadata/AudioMetadata.h"
#include "platform/LibraryDiagnostics.h"
#include "platform/MainThread.h"
#include "platform/MPEGAudioSpan.h"
#include "platform/MPEGFrameHeader.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Trash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vector>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

QString sourceText(const QString& source, const CueSheetTrack* track)
{
    return track ? QStringLiteral("%1 (track %2)").arg(source).arg(track->number) : source;
}

// The fields of a record that an output's tags hold, in one text: equal
// texts, equal tags. The comment is left out where the output format's own
// text replaces it.
QByteArray tagText(const AudioMetadata& record)
{
    QByteArray text;
    const auto add = [&text](const QString& name, const QByteArray& value) {
        text += name.toUtf8() + '\0' + value + '\0';
    };
    QVariantMap fields = record.dictionary();
    if (defaults().boolForKey(SettingsKeys::writeFormatStringToComments))
        fields.remove(QStringLiteral("trackComment"));
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const auto artwork = it.value().value<AlbumArtworkPtr>();
        add(it.key(), artwork ? artwork->data() : it.value().toString().toUtf8());
    }
    add(QStringLiteral("trackDate"), record.trackDate().value_or(QString()).toUtf8());
    add(QStringLiteral("ISRC"), record.ISRC().value_or(QString()).toUtf8());
    add(QStringLiteral("key"), record.key().value_or(QString()).toUtf8());
    const TagFields extra = record.extraFields().value_or(TagFields());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        add(it.key(), it.value().join(QChar(0)).toUtf8());
    for (const auto& artwork : record.additionalArtworks().value_or(AlbumArtworkList()))
        add(QStringLiteral("artwork"), artwork ? artwork->data() : QByteArray());
    return text;
}

// What the first frame of a LAME stream (its Xing or Info frame) tells of
// the settings it was made with, and nothing of its audio: the frame
// header's version, layer, bit rate, sample rate and channel mode, the
// header's kind and quality, and LAME's own bytes of version, method,
// lowpass, flags, bitrates, noise shaping, stereo mode, gain and preset.
// Empty when the frame is no LAME stream's.
QByteArray encoderMarks(QByteArrayView frame)
{
    const auto header = MPEGFrameHeader::parse(frame);
    if (!header || header->layer != 3)
        return QByteArray();
    QByteArray marks = QByteArray::number(header->version) + ' ' + QByteArray::number(header->bitrateIndex) + ' '
        + QByteArray::number(header->sampleRateIndex) + ' ' + QByteArray::number(header->channelMode) + ' ';
    qsizetype at = header->xingHeaderOffset();
    const auto big = [&frame](qsizetype offset) {
        return (std::uint32_t(std::uint8_t(frame[offset])) << 24)
            | (std::uint32_t(std::uint8_t(frame[offset + 1])) << 16)
            | (std::uint32_t(std::uint8_t(frame[offset + 2])) << 8) | std::uint32_t(std::uint8_t(frame[offset + 3]));
    };
    if (frame.size() < at + 8 || !(frame.sliced(at).startsWith("Xing") || frame.sliced(at).startsWith("Info")))
        return QByteArray();
    marks += frame.sliced(at, 4).toByteArray();
    const std::uint32_t flags = big(at + 4);
    at += 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0);
    if (flags & 8) {
        if (frame.size() < at + 4)
            return QByteArray();
        marks += ' ' + QByteArray::number(big(at));
        at += 4;
    }
    // LAME's extension: 9 bytes of version, then method, lowpass, the
    // ReplayGain fields (8), flags, bitrate, delays (3), misc, gain, preset
    // (2), length, CRCs.
    constexpr qsizetype kLameBytes = 36;
    if (frame.size() < at + kLameBytes || !frame.sliced(at).startsWith("LAME"))
        return QByteArray();
    const QByteArrayView lame = frame.sliced(at, kLameBytes);
    marks +=
        ' ' + lame.sliced(0, 11).toByteArray() + lame.sliced(19, 2).toByteArray() + lame.sliced(24, 4).toByteArray();
    return marks;
}

} // namespace

LibrarySync::~LibrarySync() = default;

std::unique_ptr<LibrarySync> LibrarySync::open(const Options& options, QString* error)
{
    std::unique_ptr<LibrarySync> sync(new LibrarySync);
    sync->m_options = options;
    sync->m_options.folder = QDir::cleanPath(options.folder);
    for (QString& source : sync->m_options.sources)
        source = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    sync->m_record = options.dryRun ? SyncRecord::read(sync->m_options.folder, error)
                                    : SyncRecord::open(sync->m_options.folder, error);
    if (!sync->m_record)
        return nullptr;
    return sync;
}

QString LibrarySync::actionText(Action action)
{
    switch (action) {
    case Action::Keep:
        return QStringLiteral("keep");
    case Action::New:
        return QStringLiteral("new");
    case Action::UpdateTags:
        return QStringLiteral("update tags");
    case Action::FormatChanged:
        return QStringLiteral("convert again (format changed)");
    case Action::AudioChanged:
        return QStringLiteral("convert again (audio changed)");
    case Action::Prune:
        return QStringLiteral("prune");
    }
    return QString();
}

QString LibrarySync::formatFingerprint(const EncoderSettings& format)
{
    // The output format's own values, then every setting that changes what
    // the file holds: its tags (kinds, version, what goes into them) and
    // the loudness figures.
    QStringList parts{QStringLiteral("type=%1").arg(format.encoderType()),
                      QStringLiteral("ext=%1").arg(format.extension().toLower()),
                      QStringLiteral("method=%1").arg(format.bitrateMethod()),
                      QStringLiteral("bitrate=%1").arg(format.bitrate()),
                      QStringLiteral("vbr=%1").arg(format.vbrQuality()),
                      QStringLiteral("quality=%1").arg(format.quality()),
                      QStringLiteral("rate=%1").arg(format.sampleRate()),
                      QStringLiteral("mode=%1").arg(format.channelMode())};
    using namespace SettingsKeys;
    for (const QString& key : {writeMetadata, writeMP3ID3v2Tag, writeMP3ID3v1Tag, writeMP3ApeTag,
                               writeEncodedByMetadataTag, writeFormatStringToComments})
        parts << key + '=' + (defaults().boolForKey(key) ? '1' : '0');
    // The choices by their numbers, as the settings file holds them.
    for (const QString& key : {WriteMP3ID3v2TagVersion, replayGain})
        parts << QStringLiteral("%1=%2").arg(key).arg(SettingChoices::choiceNumber(key));
    if (defaults().boolForKey(writeFormatStringToComments))
        parts << commentsFormatString + '=' + defaults().stringForKey(commentsFormatString);
    return parts.join(';');
}

QByteArray LibrarySync::audioDigest(const QString& source, const CueSheetTrack* track)
{
    return decodedAudio(source, track).digest;
}

LibrarySync::DecodedAudio LibrarySync::decodedAudio(const QString& source, const CueSheetTrack* track)
{
    DecodedAudio decoded;
    try {
        auto decoder = QBDecoder::decoderWithFilename(source);
        if (!decoder)
            return decoded;
        const AudioStreamBasicDescription pcm = decoder->decodeFormat();
        if (track)
            decoder->setFrameRange(track->startFrame(pcm.mSampleRate), track->frameCount(pcm.mSampleRate));
        if (pcm.mBytesPerFrame == 0)
            return decoded;
        decoded.sampleRate = pcm.mSampleRate;
        decoded.channels = int(pcm.mChannelsPerFrame);
        QCryptographicHash hash(MP3EncodeOperation::kAudioDigestAlgorithm);
        constexpr std::uint32_t kFrames = 16384;
        std::vector<char> chunk(std::size_t(kFrames) * pcm.mBytesPerFrame);
        for (;;) {
            AudioBufferList list;
            list.mBuffers[0].mNumberChannels = pcm.mChannelsPerFrame;
            list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
            list.mBuffers[0].mData = chunk.data();
            const std::uint32_t frames = decoder->readAudio(&list, kFrames);
            if (frames == 0)
                break;
            hash.addData(QByteArrayView(chunk.data(), qsizetype(frames) * pcm.mBytesPerFrame));
            decoded.frames += frames;
        }
        decoded.digest = hash.result();
    } catch (const std::exception&) {
        decoded = DecodedAudio();
    }
    return decoded;
}

std::shared_ptr<MP3EncodeOperation> LibrarySync::probeOf(ApplicationController& controller, FileEncodeOperation& job,
                                                         const std::shared_ptr<EncoderSettings>& format)
{
    auto probe = std::make_shared<MP3EncodeOperation>(job.inFilePath(), job.topLevelPath());
    probe->setSettings(format);
    probe->setDelegate(&controller);
    probe->setCueTrack(job.cueTrack());
    probe->setMetadata(job.metadata());
    return probe;
}

QString LibrarySync::namedOutput(ApplicationController& controller, FileEncodeOperation& job,
                                 const std::shared_ptr<EncoderSettings>& format)
{
    // The run's own naming rules, on an operation that never runs (the name
    // it claims is free again when it goes).
    const auto probe = probeOf(controller, job, format);
    probe->determineOutputPath();
    if (!probe->outputFileExistedBeforeEncode() || probe->outFilePath().isEmpty())
        return QString();
    QString path = probe->outFilePath();
    // Where existing files are kept, the rules gave the next free name
    // ("Song 2.mp3"); the name taken is the one without the number.
    if (SettingChoices::overwrite() == SettingChoices::Overwrite::Keep) {
        static const QRegularExpression numbered(QStringLiteral("^(.*) \\d+(\\.[^./]*)?$"));
        const auto match = numbered.match(path);
        if (!match.hasMatch())
            return QString();
        path = match.captured(1) + match.captured(2);
    }
    return path;
}

QString LibrarySync::adoptableOutput(ApplicationController& controller, FileEncodeOperation& job,
                                     const std::shared_ptr<EncoderSettings>& format, const QSet<QString>& recorded,
                                     Planned* planned)
{
    // Only a file of its own at exactly the name this source's output takes
    // (no link, no folder), that no other source's entry names.
    const QString named = namedOutput(controller, job, format);
    const QFileInfo info(named);
    if (named.isEmpty() || !info.isFile() || info.isSymLink() || recorded.contains(m_record->relativeOutput(named)))
        return QString();
    // An MP3 stream (MPEG frames found by their headers) whose LAME header
    // states its length to the frame, as every output Brisola writes does.
    if (!MPEGAudioSpan::ofFile(named))
        return QString();
    std::int64_t outputFrames = -1;
    double outputRate = 0;
    try {
        const auto decoder = QBDecoder::decoderWithFilename(named);
        // A length stated by the stream's own header (its LAME header, less
        // the encoder's delay and padding), not one guessed from its size.
        if (!decoder || decoder->lengthTolerance() < 0)
            return QString();
        outputFrames = decoder->statedFrames();
        outputRate = decoder->decodeFormat().mSampleRate;
    } catch (const std::exception&) {
        return QString();
    }
    if (outputFrames <= 0 || outputRate <= 0)
        return QString();
    // The same length as the source (its track) to the frame, or within a
    // frame where the encoder changed the sample rate.
    const DecodedAudio source = decodedAudio(job.inFilePath(), job.cueTrack().get());
    if (source.digest.isEmpty() || source.frames <= 0 || source.sampleRate <= 0)
        return QString();
    const bool sameLength = outputRate == source.sampleRate
        ? outputFrames == source.frames
        : std::llabs(outputFrames - std::llround(double(source.frames) * outputRate / source.sampleRate)) <= 1;
    if (!sameLength)
        return QString();
    planned->audioDigest = source.digest;
    // Made with another output format: this source's output all the same,
    // to be converted again.
    planned->action =
        madeWithFormat(named, *format, source.channels, source.sampleRate) ? Action::Keep : Action::FormatChanged;
    return named;
}

bool LibrarySync::madeWithFormat(const QString& output, const EncoderSettings& format, int channels, double rate)
{
    // The Info frame LAME writes for this format and the source's channels
    // and rate, beside the output's own first frame.
    QByteArray expected;
    try {
        const std::unique_ptr<lame_global_flags, decltype(&lame_close)> gfp(lame_init(), &lame_close);
        if (!gfp)
            return false;
        lame_set_errorf(gfp.get(), LibraryDiagnostics::logFormatted);
        lame_set_debugf(gfp.get(), LibraryDiagnostics::logFormatted);
        lame_set_msgf(gfp.get(), LibraryDiagnostics::logFormatted);
        MP3EncodeOperation::applyEncoderSettings(gfp.get(), format);
        if (lame_set_num_channels(gfp.get(), std::clamp(channels, 1, 2)) < 0
            || lame_set_in_samplerate(gfp.get(), int(rate)) < 0 || lame_init_params(gfp.get()) < 0)
            return false;
        std::vector<unsigned char> flushed(7200);
        if (lame_encode_flush(gfp.get(), flushed.data(), int(flushed.size())) < 0)
            return false;
        std::vector<unsigned char> frame(2880);
        const std::size_t size = lame_get_lametag_frame(gfp.get(), frame.data(), frame.size());
        if (size == 0 || size > frame.size())
            return false;
        expected = encoderMarks(QByteArrayView(reinterpret_cast<const char*>(frame.data()), qsizetype(size)));
    } catch (const std::exception&) {
        return false;
    }
    const auto span = MPEGAudioSpan::ofFile(output);
    QFile file(output);
    if (expected.isEmpty() || !span || !file.open(QIODevice::ReadOnly) || !file.seek(span->offset))
        return false;
    return encoderMarks(file.read(2880)) == expected;
}

bool LibrarySync::sameTags(const QString& output, const AudioMetadata& source)
{
    if (!defaults().boolForKey(SettingsKeys::writeMetadata))
        return true;
    // The kinds of tag and the ID3v2 version the settings ask for.
    {
        using namespace SettingsKeys;
        TagLib::MPEG::File file(QFile::encodeName(output).constData(), false);
        const bool id3v2 = defaults().boolForKey(writeMP3ID3v2Tag);
        if (!file.isValid() || file.hasID3v2Tag() != id3v2
            || file.hasID3v1Tag() != defaults().boolForKey(writeMP3ID3v1Tag)
            || file.hasAPETag() != defaults().boolForKey(writeMP3ApeTag))
            return false;
        if (id3v2
            && int(file.ID3v2Tag()->header()->majorVersion())
                != SettingChoices::majorVersion(SettingChoices::id3v2Tag()))
            return false;
    }
    const auto written = AudioMetadata::metadataFromFile(output);
    return written && tagText(*written) == tagText(source);
}

QString LibrarySync::keyOf(const EncodeOperation& operation)
{
    const auto track = operation.cueTrack();
    return SyncRecordEntry::keyOf(operation.inFilePath(), track ? track->sheetPath : QString(),
                                  track ? track->number : -1);
}

QString LibrarySync::keyOf(const FileEncodeOperation& job)
{
    const auto track = job.cueTrack();
    return SyncRecordEntry::keyOf(job.inFilePath(), track ? track->sheetPath : QString(), track ? track->number : -1);
}

bool LibrarySync::isBelowSources(const SyncRecordEntry& entry) const
{
    for (const QString& given : m_options.sources) {
        if (entry.source == given || entry.sheet == given || entry.source.startsWith(given + '/'))
            return true;
    }
    return false;
}

void LibrarySync::print(const QString& line) const
{
    if (m_print)
        m_print(line);
}

QList<LibrarySync::Line> LibrarySync::plan(ApplicationController& controller,
                                           const std::shared_ptr<EncoderSettings>& format)
{
    QList<Line> lines;
    m_format = formatFingerprint(*format);
    m_formatObject = format.get();
    // An interrupted run's new output is in place: its older one goes now.
    if (!m_options.dryRun) {
        for (const QString& old : m_record->supersededOutputs()) {
            QString why;
            if (!Trash::moveToTrash(old, &why))
                print(QStringLiteral("could not move %1 to the trash: %2").arg(old, why));
        }
    }

    QSet<QString> queued;
    QSet<const FileEncodeOperation*> unchanged;
    // The outputs the record knows (relative): none of them is adopted for another source.
    QSet<QString> recorded;
    for (const auto& entry : m_record->entries())
        recorded.insert(entry.output);
    for (const auto& job : controller.operations()) {
        const QString key = keyOf(*job);
        queued.insert(key);
        const QString source = job->inFilePath();
        const CueSheetTrack* track = job->cueTrack().get();
        Planned planned;
        planned.sourceStamp = FileStamp::of(source);
        if (track && track->sheetPath != source)
            planned.sheetStamp = FileStamp::of(track->sheetPath);

        const SyncRecordEntry* entry = m_record->find(key);
        if (entry) {
            planned.previous = *entry;
            const QString output = m_record->absoluteOutput(*entry);
            const FileStamp outputStamp = FileStamp::of(output);
            const bool sourceSame =
                planned.sourceStamp == entry->sourceStamp && planned.sheetStamp == entry->sheetStamp;
            if (!outputStamp.exists()) {
                planned.action = Action::New;
            } else if (outputStamp != entry->outputStamp) {
                // Changed since it was made: the file is the user's now. It
                // stays as it is; a change of the source makes a new output.
                planned.action = sourceSame && entry->format == m_format ? Action::Keep : Action::New;
                planned.previous.reset();
            } else {
                planned.ownOutput = output;
                if (entry->format != m_format) {
                    planned.action = Action::FormatChanged;
                } else if (sourceSame) {
                    planned.action = Action::Keep;
                } else {
                    planned.audioDigest = audioDigest(source, track);
                    if (planned.audioDigest.isEmpty() || planned.audioDigest != entry->audioDigest) {
                        planned.action = Action::AudioChanged;
                    } else {
                        const auto probe = probeOf(controller, *job, format);
                        if (probe->tagDigest() != entry->tagDigest) {
                            planned.action = Action::UpdateTags;
                        } else {
                            // Touched, not changed: the record learns the new times.
                            planned.action = Action::Keep;
                            SyncRecordEntry refreshed = *entry;
                            refreshed.sourceStamp = planned.sourceStamp;
                            refreshed.sheetStamp = planned.sheetStamp;
                            QString why;
                            if (!m_options.dryRun && !m_record->writeEntry(refreshed, &why))
                                print(QStringLiteral("could not write the sync record: %1").arg(why));
                        }
                    }
                }
            }
        } else if (const QString earlier = adoptableOutput(controller, *job, format, recorded, &planned);
                   !earlier.isEmpty()) {
            // A copy made before it was kept in step: the output at the
            // name this source's output takes is its own, and joins the
            // record without being converted again.
            recorded.insert(m_record->relativeOutput(earlier));
            planned.ownOutput = earlier;
            const auto record = job->metadata();
            if (planned.action == Action::FormatChanged) {
                // Converted again; the earlier file goes to the trash once the new one is in place.
            } else if (!record || !sameTags(earlier, *record)) {
                planned.action = Action::UpdateTags;
            } else {
                planned.action = Action::Keep;
                SyncRecordEntry adopted = entryFor(*probeOf(controller, *job, format), planned, earlier);
                adopted.outputStamp = FileStamp::of(earlier);
                QString why;
                if (!m_options.dryRun && !m_record->writeEntry(adopted, &why))
                    print(QStringLiteral("could not write the sync record: %1").arg(why));
            }
        }
        lines.append({planned.action, sourceText(source, track)});
        if (planned.action == Action::Keep) {
            unchanged.insert(job.get());
            ++m_upToDate;
        } else {
            m_plan.insert(key, planned);
        }
    }
    controller.removeJobs(unchanged);

    if (m_options.prune) {
        for (const auto& entry : m_record->entries()) {
            if (queued.contains(entry.key()) || !isBelowSources(entry))
                continue;
            // A whole file that is gone, or a track its sheet no longer has.
            if (entry.track < 0 && QFileInfo::exists(entry.source))
                continue;
            m_toPrune.append(entry);
            lines.append({Action::Prune, m_record->absoluteOutput(entry)});
        }
    }
    if (m_options.dryRun)
        m_pruned = m_toPrune.size();
    return lines;
}

QStringList LibrarySync::prune()
{
    QStringList problems;
    if (m_options.dryRun)
        return problems;
    for (const auto& entry : m_toPrune) {
        const QString output = m_record->absoluteOutput(entry);
        const FileStamp stamp = FileStamp::of(output);
        QString why;
        if (stamp.exists() && stamp != entry.outputStamp) {
            // Changed since Brisola made it: not Brisola's to remove.
            problems << QStringLiteral("kept %1: it changed since Brisola made it").arg(output);
        } else if (stamp.exists()) {
            if (!Trash::moveToTrash(output, &why)) {
                problems << QStringLiteral("could not move %1 to the trash: %2").arg(output, why);
                continue;
            }
            ++m_pruned;
            print(QStringLiteral("pruned %1").arg(output));
        }
        if (!m_record->removeEntry(entry.key(), &why))
            problems << QStringLiteral("could not write the sync record: %1").arg(why);
    }
    m_toPrune.clear();
    return problems;
}

LibrarySync::Counts LibrarySync::counts() const
{
    Counts counts;
    counts.converted = m_converted;
    counts.tagsUpdated = m_tagsUpdated;
    counts.pruned = m_pruned;
    counts.upToDate = m_upToDate;
    counts.failed = m_failed;
    if (m_options.dryRun) {
        for (const auto& planned : m_plan) {
            if (planned.action == Action::UpdateTags)
                ++counts.tagsUpdated;
            else
                ++counts.converted;
        }
    }
    return counts;
}

QString LibrarySync::summaryLine(const Counts& counts, double seconds, const QString& folder, bool dryRun)
{
    if (dryRun)
        return QStringLiteral("Would sync %1 files: %2 to convert, %3 tags to update, %4 to prune, %5 up to date → %6")
            .arg(counts.total())
            .arg(counts.converted)
            .arg(counts.tagsUpdated)
            .arg(counts.pruned)
            .arg(counts.upToDate)
            .arg(folder);
    return QStringLiteral(
               "Synced %1 files: %2 converted, %3 tags updated, %4 pruned, %5 up to date, %6 failed in %7 s → %8")
        .arg(counts.total())
        .arg(counts.converted)
        .arg(counts.tagsUpdated)
        .arg(counts.pruned)
        .arg(counts.upToDate)
        .arg(counts.failed)
        .arg(seconds, 0, 'f', 1)
        .arg(folder);
}

// ---- the operations' hooks ------------------------------------------------------

std::optional<SyncInstruction> LibrarySync::instruction(const EncodeOperation& operation) const
{
    // The sync follows the format it planned with; other formats of the
    // list convert by the run's own rules.
    if (operation.settings().get() != m_formatObject)
        return std::nullopt;
    const auto it = m_plan.constFind(keyOf(operation));
    if (it == m_plan.cend())
        return std::nullopt;
    SyncInstruction instruction;
    instruction.updateTagsOnly = it->action == Action::UpdateTags;
    instruction.ownOutput = it->ownOutput;
    return instruction;
}

SyncRecordEntry LibrarySync::entryFor(EncodeOperation& operation, const Planned& planned, const QString& target) const
{
    SyncRecordEntry entry;
    const auto track = operation.cueTrack();
    entry.source = operation.inFilePath();
    entry.sheet = track ? track->sheetPath : QString();
    entry.track = track ? track->number : -1;
    entry.output = m_record->relativeOutput(target);
    entry.sourceStamp = planned.sourceStamp;
    entry.sheetStamp = planned.sheetStamp;
    // A tag-only update and an adopted output keep the digest read before the run.
    entry.audioDigest = planned.action == Action::UpdateTags || planned.action == Action::Keep
        ? planned.audioDigest
        : operation.audioDigest();
    entry.tagDigest = operation.tagDigest();
    entry.format = m_format;
    return entry;
}

bool LibrarySync::outputWillTakePlace(EncodeOperation& operation, const QString& staged, const QString& target,
                                      QString* error)
{
    const QString key = keyOf(operation);
    const auto it = m_plan.constFind(key);
    if (it == m_plan.cend())
        return true;
    SyncRecordEntry entry = entryFor(operation, *it, target);
    entry.outputStamp = FileStamp::of(staged);
    entry.staged = m_record->relativeOutput(staged);
    {
        std::lock_guard lock(m_lock);
        m_placing.insert(key, entry);
    }
    bool written = false;
    MainThread::performAndWait([&] { written = m_record->writePending(entry, error); });
    if (!written)
        *error = QStringLiteral("could not write the sync record: %1").arg(*error);
    return written;
}

void LibrarySync::outputDidTakePlace(EncodeOperation& operation, const QString& target)
{
    const QString key = keyOf(operation);
    const auto it = m_plan.constFind(key);
    if (it == m_plan.cend())
        return;
    SyncRecordEntry entry;
    {
        std::lock_guard lock(m_lock);
        entry = m_placing.take(key);
    }
    entry.output = m_record->relativeOutput(target);
    entry.outputStamp = FileStamp::of(target);
    entry.staged.clear();
    QString error;
    bool written = false;
    MainThread::performAndWait([&] { written = m_record->writeEntry(entry, &error); });
    if (!written)
        print(QStringLiteral("could not write the sync record: %1 (the next sync finishes it)").arg(error));
    // The earlier output at another name goes once the new one is in place.
    if (it->previous && !it->ownOutput.isEmpty() && QFileInfo(it->ownOutput) != QFileInfo(target)
        && FileStamp::of(it->ownOutput) == it->previous->outputStamp) {
        QString why;
        if (!Trash::moveToTrash(it->ownOutput, &why))
            print(QStringLiteral("could not move %1 to the trash: %2").arg(it->ownOutput, why));
    }
    if (it->action == Action::UpdateTags) {
        // Listed with the outputs the run wrote, as the files it changed.
        if (JobDelegate* delegate = operation.delegate())
            MainThread::performAndWait([&] { delegate->appendCreatedOutputPath(target); });
        ++m_tagsUpdated;
    } else if (!operation.sourceDamaged())
        ++m_converted;
}

void LibrarySync::outputNameTaken(const EncodeOperation& operation, const QString& taken, const QString& freeName)
{
    print(QStringLiteral("kept %1: Brisola did not make it from %2; the output is %3")
              .arg(taken, sourceText(operation.inFilePath(), operation.cueTrack().get()), freeName));
}
