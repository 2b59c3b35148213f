#include "DecoderPull.h"

#include "TestSupport.h"
#include "decoding/QBDecoder.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace brisola::test {

QByteArray pullAllPCM(QBDecoder& decoder)
{
    constexpr std::uint32_t kFrames = 4096;
    std::vector<char> chunk(std::size_t(kFrames) * decoder.decodeFormat().mBytesPerFrame);
    QByteArray pcm;
    int idleCalls = 0;
    for (;;) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mData = chunk.data();
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        const std::uint32_t frames = decoder.readAudio(&list, kFrames);
        if (frames == 0) {
            if (decoder.isEndOfFile())
                break;
            if (++idleCalls > 100000) {
                ADD_FAILURE() << decoder.className() << " delivers nothing and never ends";
                break;
            }
            continue;
        }
        idleCalls = 0;
        pcm.append(chunk.data(), qsizetype(list.mBuffers[0].mDataByteSize));
    }
    return pcm;
}

QByteArray readWavData(const QString& path)
{
    const QByteArray file = readFile(path);
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return {};
    qsizetype pos = 12;
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(file.constData() + pos + 4));
        if (id == "data")
            return file.mid(pos + 8, std::min(size, file.size() - pos - 8));
        pos += 8 + size + (size & 1);
    }
    return {};
}

} // namespace brisola::test
