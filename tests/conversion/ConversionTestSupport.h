#pragma once
// What the conversion tests share: a job delegate standing in for the
// application, output formats, generated sources and the MP3 frame helpers
// that compare our output with the reference encoder's.

#include "TestSupport.h"

#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/JobDelegate.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brisola::test {

class TestDelegate : public JobDelegate {
public:
    QList<std::shared_ptr<EncoderSettings>> formats;
    // Added to by the operations on their threads, under createdLock; read
    // by the tests once the operations have finished.
    QStringList created;
    mutable std::mutex createdLock;
    std::vector<EncodeOperationPtr> waiting;

    QList<std::shared_ptr<EncoderSettings>> encoderSettings() const override { return formats; }
    TaggingThread* taggingThread() const override { return &m_tagging; }
    bool createdOutputPathsContains(const QString& path) const override
    {
        std::lock_guard lock(createdLock);
        return created.contains(path);
    }
    void appendCreatedOutputPath(const QString& path) override
    {
        std::lock_guard lock(createdLock);
        created.append(path);
    }
    void waitingUserInputDidChange(const EncodeOperationPtr& operation) override { waiting.push_back(operation); }

private:
    mutable TaggingThread m_tagging;
};

// Serves the main thread until every call posted to it before this one has
// run: a job completes on its own thread, and what its row shows reaches the
// main thread in posted calls, which may still be on their way.
inline bool waitForPostedCalls()
{
    auto served = std::make_shared<std::atomic<bool>>(false);
    MainThread::perform([served] { *served = true; });
    return waitUntil([&] { return served->load(); });
}

// An enabled MP3 format: constant bitrate unless said, LAME quality 10 - quality.
inline std::shared_ptr<EncoderSettings> mp3Format(qint64 bitrate = 192, qint64 quality = 8, int method = 0,
                                                  int mode = 0)
{
    auto format = std::make_shared<EncoderSettings>();
    format->setEnabled(true);
    format->setExtension(QStringLiteral("mp3"));
    format->setBitrate(bitrate);
    format->setQuality(quality);
    format->setVbrQuality(8);
    format->setBitrateMethod(method);
    format->setChannelMode(mode);
    return format;
}

// A sine tone made by sox: seconds long, at rate, channels and bits.
inline QString makeTone(const QString& path, double seconds = 1.0, int bits = 16, int channels = 2, int rate = 44100)
{
    const auto result =
        makeFixture("sox",
                    {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", QString::number(bits),
                     path, "synth", QString::number(seconds), "sine", "440", "sine", "660"});
    return result.exitCode == 0 ? path : QString();
}

// The length of the MPEG-1 layer III frame at the start of audio; 0 when none starts there.
inline qsizetype firstFrameLength(const QByteArray& audio)
{
    if (audio.size() < 4 || uchar(audio[0]) != 0xFF || (uchar(audio[1]) & 0xFE) != 0xFA)
        return 0;
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[] = {44100, 48000, 32000, 0};
    const int bitrate = kbps[(uchar(audio[2]) >> 4) & 15];
    const int rate = rates[(uchar(audio[2]) >> 2) & 3];
    if (!bitrate || !rate)
        return 0;
    return 144000 * bitrate / rate + ((uchar(audio[2]) >> 1) & 1);
}

// Each setter call of the table announces its key exactly once (whether or
// not the value changes).
using SetterTable = std::vector<std::pair<const char*, std::function<void()>>>;
inline void expectEverySetterAnnounces(Observable& object, const SetterTable& table)
{
    for (const auto& [key, set] : table) {
        int notices = 0;
        const auto token = object.addObserver(QString::fromLatin1(key), [&](const QString&) { ++notices; });
        set();
        object.removeObserver(token);
        EXPECT_EQ(notices, 1) << key;
    }
}

} // namespace brisola::test
