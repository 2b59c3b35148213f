/*
 * Pulls PCM out of a decoder chunk by chunk and describes its format as compact JSON. The pulling
 * loop reuses one buffer and passes each chunk to a sink; the overload that returns bytes is the
 * same loop with a sink that appends. Nothing here rewinds the decoder, so a pull starts wherever
 * earlier reads left it.
 */
#include "DecoderProbe.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

bool DecoderProbe::pullPCM(QBDecoder& decoder, const Sink& sink, std::uint32_t framesPerRead)
{
    const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    // Room for one full read: 4096 frames of 4 bytes make 16384 bytes.
    std::vector<char> chunk(std::size_t(framesPerRead) * bytesPerFrame);
    for (;;) {
        // Filled in afresh each round, since mDataByteSize is read back below as the size
        // delivered.
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = decoder.decodeFormat().mChannelsPerFrame;
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        list.mBuffers[0].mData = chunk.data();
        const std::uint32_t frames = decoder.readAudio(&list, framesPerRead);
        if (frames == 0) {
            // Zero frames alone do not end the loop; the decoder must also report end of file.
            if (decoder.isEndOfFile())
                return true;
            continue;
        }
        if (!sink(chunk.data(), qsizetype(list.mBuffers[0].mDataByteSize)))
            return false;
    }
}

QByteArray DecoderProbe::pullPCM(QBDecoder& decoder, std::uint32_t framesPerRead)
{
    QByteArray pcm;
    pullPCM(
        decoder,
        [&pcm](const char* data, qsizetype size) {
            pcm.append(data, size);
            return true;
        },
        framesPerRead);
    return pcm;
}

QByteArray DecoderProbe::formatJSON(QBDecoder& decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    QJsonObject object;
    object["decoder"] = QString::fromLatin1(decoder.className());
    object["sampleRate"] = format.mSampleRate;
    object["channels"] = qint64(format.mChannelsPerFrame);
    object["bitsPerChannel"] = qint64(format.mBitsPerChannel);
    object["bytesPerFrame"] = qint64(format.mBytesPerFrame);
    object["formatFlags"] = qint64(format.mFormatFlags);
    object["totalFrames"] = qint64(decoder.framesInRange());
    // -1: the length is an estimate; otherwise how far short of it a whole decode may end.
    object["lengthTolerance"] = qint64(decoder.lengthTolerance());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
