#include "DSDFilter.h"

#include "DSDFilterTaps.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

struct DSDFilter::Tables {
    // tables[i][byte]: the sum of ±tap over the byte's 8 bits for the i-th
    // group of 8 taps, counted from the outer end of the half filter.
    std::vector<std::array<float, 256>> tables;
};

namespace {

// The DSD filter lock: guards the shared tables while filters are made and destroyed.
std::mutex& dsdFilterLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::pair<std::uint32_t, bool>, std::weak_ptr<const DSDFilter::Tables>>& sharedTables()
{
    static std::map<std::pair<std::uint32_t, bool>, std::weak_ptr<const DSDFilter::Tables>> tables;
    return tables;
}

std::uint32_t supportedDecimation(std::uint32_t decimation)
{
    return decimation == 32 || decimation == 16 ? decimation : 8;
}

std::shared_ptr<const DSDFilter::Tables> buildTables(std::span<const double> halfTaps, bool lsbFirst)
{
    auto built = std::make_shared<DSDFilter::Tables>();
    const std::size_t count = halfTaps.size() / 8;
    built->tables.resize(count);
    for (std::size_t t = 0; t < count; ++t) {
        for (unsigned e = 0; e < 256; ++e) {
            double sum = 0;
            for (unsigned m = 0; m < 8; ++m) {
                const unsigned bit = lsbFirst ? m : 7 - m;
                sum += ((e >> bit) & 1 ? 1.0 : -1.0) * halfTaps[8 * t + m];
            }
            built->tables[count - 1 - t][e] = float(sum);
        }
    }
    return built;
}

std::uint8_t reversedBits(std::uint8_t byte)
{
    byte = std::uint8_t((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
    byte = std::uint8_t((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
    return std::uint8_t((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

} // namespace

std::span<const double> DSDFilter::halfTaps(std::uint32_t decimation)
{
    switch (supportedDecimation(decimation)) {
    case 32:
        return kDSDFilterHalfTaps32;
    case 16:
        return kDSDFilterHalfTaps16;
    default:
        return kDSDFilterHalfTaps8;
    }
}

DSDFilter::DSDFilter(std::uint32_t decimation, bool lsbFirst)
    : m_decimation(supportedDecimation(decimation))
{
    // The DSD idle pattern: silence.
    std::fill(std::begin(m_fifo), std::end(m_fifo), std::uint8_t(0x69));

    std::lock_guard<std::mutex> guard(dsdFilterLock());
    auto& slot = sharedTables()[{m_decimation, lsbFirst}];
    m_tables = slot.lock();
    if (!m_tables) {
        m_tables = buildTables(halfTaps(m_decimation), lsbFirst);
        slot = m_tables;
    }
    m_tableCount = std::uint32_t(m_tables->tables.size());
}

DSDFilter::~DSDFilter()
{
    std::lock_guard<std::mutex> guard(dsdFilterLock());
    m_tables.reset();
}

void DSDFilter::filter(const std::uint8_t* source, std::ptrdiff_t sourceStride, float* destination,
                       std::ptrdiff_t destinationStride, std::uint32_t count)
{
    const auto& tables = m_tables->tables;
    const std::uint32_t T = m_tableCount;
    const std::uint32_t bytesPerOutput = m_decimation / 8;
    constexpr std::uint32_t mask = kFifoSize - 1;
    std::uint32_t pos = m_position;

    for (std::uint32_t done = 0; done < count;) {
        for (std::uint32_t byte = 1; byte <= bytesPerOutput; ++byte) {
            m_fifo[pos] = *source;
            // Bytes old enough to meet the mirrored half of the filter are
            // kept bit-reversed, so the same tables serve both halves.
            const std::uint32_t j = (pos - T) & mask;
            m_fifo[j] = reversedBits(m_fifo[j]);
            if (byte == bytesPerOutput) {
                double acc = 0;
                for (std::uint32_t i = 0; i < T; ++i)
                    acc += double(tables[i][m_fifo[(pos - i) & mask]] + tables[i][m_fifo[(pos + 1 - 2 * T + i) & mask]]);
                *destination = float(acc);
                destination += destinationStride;
                ++done;
            }
            source += sourceStride;
            pos = (pos + 1) & mask;
        }
    }
    m_position = pos;
}
