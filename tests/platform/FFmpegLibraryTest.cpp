// FFmpeg opened on first use: every function of the table is in the installed
// libraries, under the sonames of the headers built with, and a call reaches
// the real one.
#include "platform/FFmpegLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(FFmpegLibrary, EveryFunctionOfTheTableIsInTheInstalledLibraries)
{
    QString reason;
    EXPECT_TRUE(FFmpegLibrary::loadAll(&reason)) << reason.toStdString();
    // Calls reach the real functions of each library.
    EXPECT_EQ(av_rescale_q(1000, AVRational{1, 1000}, AVRational{1, 44100}), 44100);
    char text[64] = {};
    EXPECT_EQ(av_strerror(AVERROR_EOF, text, sizeof text), 0);
    EXPECT_STREQ(text, "End of file");
    EXPECT_EQ(std::string(avcodec_get_name(AV_CODEC_ID_FLAC)), "flac");
    EXPECT_NE(av_find_input_format("wav"), nullptr);
    SwrContext* resampler = swr_alloc();
    EXPECT_NE(resampler, nullptr);
    swr_free(&resampler);
    EXPECT_EQ(resampler, nullptr);
    EXPECT_NE(av_pix_fmt_desc_get(AV_PIX_FMT_RGB24), nullptr);
}

} // namespace
