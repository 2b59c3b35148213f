/*
 * Turns interleaved PCM of many channels into separate left and right outputs. The constructor
 * settles how: a libswresample context with the library's own coefficients, else a context given
 * the result of matrixOf, else no context and that matrix kept in m_matrix. mix() first spreads
 * the input into one 32-bit plane per channel, in FFmpeg's order, then hands the planes to the
 * context or sums them itself. The planes are kept between calls, so calls to mix() on one object
 * must not overlap.
 */
#include "StereoDownmix.h"

#include "decoding/ChannelOrder.h"
#include "platform/Exception.h"
#include "platform/SwrSetup.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinus3dB = 0.70710678118654752440;

// Where a speaker sits, seen from the listener.
enum class Side { Left, Right, Centre, Unknown, LeftOut };

// A speaker not listed here becomes Unknown, which matrixOf sends to both sides, so it is still
// heard; only the two low-frequency channels are dropped.
Side sideOf(AVChannel speaker)
{
    switch (speaker) {
    case AV_CHAN_FRONT_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_STEREO_LEFT:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_TOP_SIDE_LEFT:
    case AV_CHAN_BOTTOM_FRONT_LEFT:
        return Side::Left;
    case AV_CHAN_FRONT_RIGHT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_STEREO_RIGHT:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
    case AV_CHAN_TOP_SIDE_RIGHT:
    case AV_CHAN_BOTTOM_FRONT_RIGHT:
        return Side::Right;
    case AV_CHAN_FRONT_CENTER:
    case AV_CHAN_BACK_CENTER:
    case AV_CHAN_TOP_CENTER:
    case AV_CHAN_TOP_FRONT_CENTER:
    case AV_CHAN_TOP_BACK_CENTER:
    case AV_CHAN_BOTTOM_FRONT_CENTER:
        return Side::Centre;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        return Side::LeftOut;
    default:
        return Side::Unknown;
    }
}

QString mixError(std::uint32_t channels, int error)
{
    return QStringLiteral("Could Not Mix %1 Channels Down To Stereo: %2").arg(channels).arg(ffmpegErrorText(error));
}

} // namespace

std::vector<std::array<double, 2>> StereoDownmix::matrixOf(const AVChannelLayout& layout)
{
    // A negative channel count gives an empty matrix instead of a huge size.
    std::vector<std::array<double, 2>> matrix(std::size_t(std::max(layout.nb_channels, 0)));
    for (std::size_t c = 0; c < matrix.size(); ++c) {
        const AVChannel speaker = av_channel_layout_channel_from_index(&layout, unsigned(c));
        switch (sideOf(speaker)) {
        case Side::Left:
            matrix[c] = {speaker == AV_CHAN_FRONT_LEFT ? 1.0 : kMinus3dB, 0.0};
            break;
        case Side::Right:
            matrix[c] = {0.0, speaker == AV_CHAN_FRONT_RIGHT ? 1.0 : kMinus3dB};
            break;
        case Side::Centre:
        case Side::Unknown:
            matrix[c] = {kMinus3dB, kMinus3dB};
            break;
        case Side::LeftOut:
            matrix[c] = {0.0, 0.0};
            break;
        }
    }
    // Full scale on every channel at once stays within full scale on both sides.
    double largest = 0;
    // Takes the larger of the two column sums. With front left and right, centre, LFE and two side
    // speakers, each column adds up to 1 + 0.7071 + 0.7071 = 2.4142, so a front share ends as
    // 0.4142 and a centre or side share as 0.2929. Both columns are divided by the same number,
    // which keeps the balance between left and right.
    for (int side = 0; side < 2; ++side) {
        double sum = 0;
        for (const auto& row : matrix)
            sum += row[std::size_t(side)];
        largest = std::max(largest, sum);
    }
    if (largest > 1.0)
        for (auto& row : matrix)
            for (double& share : row)
                share /= largest;
    return matrix;
}

StereoDownmix::StereoDownmix(const AudioChannelLayout* layout, std::uint32_t channels, double sampleRate)
    : m_channels(channels)
{
    const ChannelOrder order = ChannelOrder::fromLayout(layout, channels);
    m_sourceChannels = order.sourceChannels();

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout source = order.layout(); // native or unspecified order: nothing to free
    // libswresample's own matrix first, scaled so that no sum of full-scale
    // channels exceeds full scale; then ours through it.
    const auto context = [&](const std::vector<std::array<double, 2>>* matrix) {
        // Equal rates on both ends mean no resampling, so as many frames come out as go in; mix()
        // relies on that.
        SwrSetup setup(&source, AV_SAMPLE_FMT_S32P, int(sampleRate), &stereo, AV_SAMPLE_FMT_S32P, int(sampleRate));
        if (!matrix) {
            setup.mixWithoutClipping();
        } else {
            // Output by output: the left shares of all channels, then the right ones. With six
            // channels, channel 2 has its left share at index 2 and its right share at index 8.
            std::vector<double> rows(2 * matrix->size());
            for (std::size_t c = 0; c < matrix->size(); ++c) {
                rows[c] = (*matrix)[c][0];
                rows[matrix->size() + c] = (*matrix)[c][1];
            }
            setup.withMatrix(std::move(rows), int(matrix->size()));
        }
        return setup.make().context;
    };
    // mix() indexes m_sourceChannels and the planes by m_channels, so the three counts have to
    // agree.
    if (source.nb_channels != int(channels) || m_sourceChannels.size() != channels)
        throw BrisolaException(mixError(channels, AVERROR(EINVAL)));
    m_swr = context(nullptr);
    if (m_swr)
        return;
    m_matrix = matrixOf(source);
    m_swr = context(&m_matrix);
    // mix() reads the matrix only when there is no context.
    if (m_swr)
        m_matrix.clear();
    // Without a context the matrix is applied in mix().
}

void StereoDownmix::mix(const void* data, std::uint32_t bitsPerChannel, std::uint32_t frames, std::int32_t* left,
                        std::int32_t* right)
{
    // Planes lie back to back: plane p starts at p × frames.
    m_planes.resize(std::size_t(frames) * m_channels);
    const std::uint32_t bytes = bitsPerChannel / 8;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::vector<const std::uint8_t*> planes(m_channels);
    for (std::uint32_t p = 0; p < m_channels; ++p) {
        std::int32_t* plane = m_planes.data() + std::size_t(p) * frames;
        planes[p] = reinterpret_cast<const std::uint8_t*>(plane);
        const std::uint8_t* sample = in + std::size_t(m_sourceChannels[p]) * bytes;
        const std::size_t stride = std::size_t(m_channels) * bytes;
        for (std::uint32_t i = 0; i < frames; ++i, sample += stride) {
            std::uint32_t value = 0;
            // Shifts the sample up so that its top byte lands in bits 24 to 31, which also puts
            // the sign in place. The 16-bit bytes 34 12 are shifted by 16 and 24 and give
            // 0x12340000.
            for (std::uint32_t b = 0; b < bytes; ++b)
                value |= std::uint32_t(sample[b]) << (8 * (4 - bytes + b));
            plane[i] = std::int32_t(value);
        }
    }
    if (!m_swr) {
        // More channels than libswresample takes: the same sums, here.
        for (std::uint32_t i = 0; i < frames; ++i) {
            double sum[2] = {0, 0};
            for (std::uint32_t p = 0; p < m_channels; ++p) {
                const double sample = m_planes[std::size_t(p) * frames + i];
                sum[0] += m_matrix[p][0] * sample;
                sum[1] += m_matrix[p][1] * sample;
            }
            // The shares of a side add up to 1 at most, apart from floating-point rounding; the
            // clamp catches what that can add at full scale.
            left[i] = std::int32_t(std::clamp(std::lrint(sum[0]), long(INT32_MIN), long(INT32_MAX)));
            right[i] = std::int32_t(std::clamp(std::lrint(sum[1]), long(INT32_MIN), long(INT32_MAX)));
        }
        return;
    }
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left), reinterpret_cast<std::uint8_t*>(right)};
    const int mixed = swr_convert(m_swr.get(), out, int(frames), planes.data(), int(frames));
    // A short count carries no error code of its own, so AVERROR_BUG stands in for it.
    if (mixed != int(frames))
        throw BrisolaException(mixError(m_channels, mixed < 0 ? mixed : AVERROR_BUG));
}
