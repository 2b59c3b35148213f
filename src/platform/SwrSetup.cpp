/*
 * Collects conversion settings first and touches libswresample only in make(), which stops at the
 * first failing step and hands back its code. The layouts are kept as pointers, so they must
 * outlive every make() call.
 */
#include "SwrSetup.h"

extern "C" {
#include <libavutil/opt.h>
}

SwrSetup::SwrSetup(const AVChannelLayout* inLayout, AVSampleFormat inFormat, int inRate,
                   const AVChannelLayout* outLayout, AVSampleFormat outFormat, int outRate)
    : m_inLayout(inLayout)
    , m_inFormat(inFormat)
    , m_inRate(inRate)
    , m_outLayout(outLayout)
    , m_outFormat(outFormat)
    , m_outRate(outRate)
{
}

SwrSetup& SwrSetup::mixWithoutClipping()
{
    m_mixWithoutClipping = true;
    return *this;
}

SwrSetup& SwrSetup::withMatrix(std::vector<double> matrix, int stride)
{
    // The stride counts doubles, not bytes: with six inputs and stride 6, input 2's share in
    // output 1 is at 1 * 6 + 2 = 8.
    m_matrix = std::move(matrix);
    m_matrixStride = stride;
    return *this;
}

SwrSetup::Made SwrSetup::make() const
{
    SwrContext* raw = nullptr;
    // libswresample copies the layouts and changes neither, although its
    // declaration takes them as changeable.
    int result = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(m_outLayout), m_outFormat, m_outRate,
                                     const_cast<AVChannelLayout*>(m_inLayout), m_inFormat, m_inRate, 0, nullptr);
    // Owned from here on, so a failure in a later step frees the context on return.
    SwrContextPtr context(raw);
    if (result >= 0 && m_mixWithoutClipping)
        result = av_opt_set_double(context.get(), "rematrix_maxval", 1.0, 0);
    if (result >= 0 && !m_matrix.empty())
        result = swr_set_matrix(context.get(), m_matrix.data(), m_matrixStride);
    // Comes last because the mixing options and matrix take effect only when set before
    // initialisation.
    if (result >= 0)
        result = swr_init(context.get());
    if (result < 0)
        return {nullptr, result};
    return {std::move(context), 0};
}
