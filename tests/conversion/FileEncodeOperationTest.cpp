#include "ConversionTestSupport.h"

#include "app/SettingsKeys.h"
#include "conversion/FileEncodeOperation.h"
#include "metadata/AudioMetadata.h"
#include "platform/FourCharCode.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

class ConversionJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox") || !haveTool("lame"))
            GTEST_SKIP() << "needs sox and lame";
        SettingsStore::standardUserDefaults().resetAll();
        m_in = makeTempDir();
        m_out = makeTempDir();
        SettingsStore::standardUserDefaults().setObject(m_out, SettingsKeys::destinationDirectory);
    }

    std::shared_ptr<FileEncodeOperation> runJob(const QString& source)
    {
        auto job = std::make_shared<FileEncodeOperation>(source, source);
        job->setDelegate(&m_delegate);
        job->start();
        EXPECT_TRUE(waitUntil([&] { return job->isFinished(); }));
        return job;
    }

    QString makeMP3(const QString& name)
    {
        const QString wav = makeTone(m_in + "/" + name + ".wav", 0.5);
        const QString mp3 = m_in + "/" + name + ".mp3";
        run("lame", {"--quiet", wav, mp3});
        QFile::remove(wav);
        return mp3;
    }

    QString m_in, m_out;
    TestDelegate m_delegate;
};

TEST_F(ConversionJob, WithoutAnEnabledFormatFinishesAtOnceAsSuccessful)
{
    auto format = mp3Format();
    format->setEnabled(false);
    m_delegate.formats = {format};
    auto job = runJob(makeTone(m_in + "/Song.wav", 0.2));
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes() + job->failedEncodes(), 0);
    EXPECT_TRUE(QDir(m_out).isEmpty());
}

TEST_F(ConversionJob, TagOnlyActionMakesOneOperationWhateverTheFormats)
{
    m_delegate.formats = {mp3Format(), mp3Format(128), mp3Format(320)};
    for (const auto& format : m_delegate.formats)
        format->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    const QString mp3 = makeMP3("Tagged");
    auto job = runJob(mp3);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 1);
    EXPECT_EQ(job->inFilePath(), mp3);
    EXPECT_TRUE(QFileInfo::exists(mp3));
}

TEST_F(ConversionJob, SkipsSourcesOfTheSameType)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::skipFilesOfSameType);
    m_delegate.formats = {mp3Format()};
    const QString mp3 = makeMP3("Same");
    auto job = runJob(mp3);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 0);
    EXPECT_TRUE(QDir(m_out).isEmpty());

    // The tag-only action still updates it.
    job->resetOperation();
    m_delegate.formats.first()->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    job->start();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(job->successfulEncodes(), 1);

    // A WAV source and a WAV-named format of the same data format are
    // skipped; an MP3 format for the WAV source is used.
    const QString wav = makeTone(m_in + "/Pcm.wav", 0.2);
    auto sameType = mp3Format();
    sameType->setExtension("wav");
    sameType->setFormatID(fourCharCode("lpcm"));
    m_delegate.formats = {sameType, mp3Format()};
    auto wavJob = runJob(wav);
    EXPECT_EQ(wavJob->successfulEncodes(), 1);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Pcm.mp3"));
    EXPECT_FALSE(QFileInfo::exists(m_out + "/Pcm.wav"));
}

TEST_F(ConversionJob, AFailedOutputKeepsTheSourceOutOfTheTrash)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::deleteOriginal);
    // A name longer than any file system takes: the move into place fails.
    auto failing = mp3Format();
    failing->setExtension(QString(300, 'x'));
    m_delegate.formats = {failing, mp3Format()};
    const QString source = makeTone(m_in + "/Song.wav", 0.3);
    const QByteArray before = md5OfFile(source);
    auto job = runJob(source);
    EXPECT_FALSE(job->success());
    EXPECT_EQ(job->failedEncodes(), 1);
    EXPECT_EQ(job->successfulEncodes(), 1);
    EXPECT_EQ(md5OfFile(source), before);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song.mp3"));
}

TEST_F(ConversionJob, DeletesTheOriginalOnceEveryOutputIsWritten)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::deleteOriginal);
    m_delegate.formats = {mp3Format(), mp3Format(128)};
    const QString source = makeTone(m_in + "/Song.wav", 0.3);
    auto job = runJob(source);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 2);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song.mp3"));
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song 2.mp3"));
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(ConversionJob, StatusAndProgressOfTheRow)
{
    m_delegate.formats = {mp3Format(), mp3Format(128)};
    const QString source = makeTone(m_in + "/Song.wav", 4);
    auto job = std::make_shared<FileEncodeOperation>(source, source);
    job->setDelegate(&m_delegate);
    QStringList statuses;
    QList<float> progress;
    // Row fields change on the main thread only.
    job->addObserver(FileEncodeOperation::kCurrentStatus, [&](const QString&) { statuses << job->currentStatus(); });
    job->addObserver(FileEncodeOperation::kPercentComplete, [&](const QString&) { progress << job->percentComplete(); });
    EXPECT_EQ(job->currentStatus(), "Song.wav");
    job->start();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_FALSE(statuses.filter(QRegularExpression("^Song\\.wav - Encoding MP3 - \\d+\\.\\d%$")).isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    // The first operation moves the bar below one half, the second above it.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.0f && p < 0.5f; }));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.5f && p <= 1.0f; }));

    // A reset keeps the record read in the first run.
    const auto record = job->metadata();
    job->resetOperation();
    EXPECT_FALSE(job->isFinished());
    EXPECT_EQ(job->percentComplete(), 0.0f);
    EXPECT_EQ(job->currentStatus(), "Song.wav");
    EXPECT_EQ(job->metadata(), record);
}

TEST_F(ConversionJob, CancelledBeforeStartFinishesAsSuccessful)
{
    m_delegate.formats = {mp3Format()};
    auto job = std::make_shared<FileEncodeOperation>(m_in + "/none.wav", m_in + "/none.wav");
    job->setDelegate(&m_delegate);
    job->cancel();
    job->start();
    EXPECT_TRUE(job->isFinished());
    EXPECT_TRUE(job->success());
}

} // namespace
