#include "DSDFilter.h"

#include "DSDFilterTaps.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// Output o ends with the byte newest[o × step]; table i takes the byte i places
// before it and, mirrored, the reversed byte 2T − 1 − i places before it
// (oldest[o × step + i]). Four partial sums keep the additions from waiting
// on one another; T is fixed per decimation so the loop unrolls.
template <std::uint32_t T>
void filterOutputs(const float* tables, const std::uint8_t* newest, const std::uint8_t* oldest, std::size_t step,
                   float* destination, std::ptrdiff_t destinationStride, std::uint32_t count)
{
    static_assert(T % 2 == 0);
    // Four bytes of each half are loaded at once and taken apart in registers:
    // the lookups, not the arithmetic, bound this loop.
    const auto word = [](const std::uint8_t* at) {
        std::uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    const auto pair = [&](std::uint32_t i, std::uint32_t recentByte, std::uint32_t oldByte) {
        const float* table = tables + 256 * std::size_t(i);
        return double(table[recentByte & 0xFF] + table[oldByte & 0xFF]);
    };
    for (std::uint32_t o = 0; o < count; ++o, newest += step, oldest += step, destination += destinationStride) {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        std::uint32_t i = 0;
#pragma GCC unroll 9
        for (; i + 4 <= T; i += 4) {
            // recent: bytes newest − i − 3 … newest − i, so its top byte is the i-th.
            const std::uint32_t recent = word(newest - std::ptrdiff_t(i) - 3);
            const std::uint32_t old = word(oldest + i);
            s0 += pair(i, recent >> 24, old);
            s1 += pair(i + 1, recent >> 16, old >> 8);
            s2 += pair(i + 2, recent >> 8, old >> 16);
            s3 += pair(i + 3, recent, old >> 24);
        }
        if constexpr (T % 4 == 2) {
            s0 += pair(i, *(newest - std::ptrdiff_t(i)), oldest[i]);
            s1 += pair(i + 1, *(newest - std::ptrdiff_t(i) - 1), oldest[i + 1]);
        }
        *destination = float((s0 + s1) + (s2 + s3));
    }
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
    {
        std::lock_guard<std::mutex> guard(dsdFilterLock());
        auto& slot = sharedTables()[{m_decimation, lsbFirst}];
        m_tables = slot.lock();
        if (!m_tables) {
            m_tables = buildTables(halfTaps(m_decimation), lsbFirst);
            slot = m_tables;
        }
        m_tableCount = std::uint32_t(m_tables->tables.size());
    }
    // The window starts on the DSD idle pattern: silence.
    constexpr std::uint8_t silence = 0x69;
    m_bytes.assign(2 * m_tableCount - 1, silence);
    m_reversedBytes.assign(2 * m_tableCount - 1, reversedBits(silence));
}

DSDFilter::~DSDFilter()
{
    std::lock_guard<std::mutex> guard(dsdFilterLock());
    m_tables.reset();
}

void DSDFilter::filter(const std::uint8_t* source, std::ptrdiff_t sourceStride, float* destination,
                       std::ptrdiff_t destinationStride, std::uint32_t count)
{
    const std::uint32_t T = m_tableCount;
    const std::size_t history = 2 * std::size_t(T) - 1;
    const std::uint32_t bytesPerOutput = m_decimation / 8;
    const std::size_t bytes = std::size_t(count) * bytesPerOutput;
    if (m_bytes.size() < history + bytes) {
        m_bytes.resize(history + bytes);
        m_reversedBytes.resize(history + bytes);
    }

    static const auto reversed = [] {
        std::array<std::uint8_t, 256> table{};
        for (unsigned b = 0; b < 256; ++b)
            table[b] = reversedBits(std::uint8_t(b));
        return table;
    }();
    std::uint8_t* raw = m_bytes.data() + history;
    std::uint8_t* flipped = m_reversedBytes.data() + history;
    for (std::size_t k = 0; k < bytes; ++k, source += sourceStride) {
        raw[k] = *source;
        flipped[k] = reversed[*source];
    }

    const float* tables = m_tables->tables.front().data();
    const std::uint8_t* newest = raw + bytesPerOutput - 1;
    const std::uint8_t* oldest = flipped + bytesPerOutput - 2 * std::ptrdiff_t(T);
    switch (T) {
    case 36: filterOutputs<36>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count); break;
    case 14: filterOutputs<14>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count); break;
    default: filterOutputs<6>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count); break;
    }

    // Keep the window's tail for the next call.
    std::copy(m_bytes.begin() + std::ptrdiff_t(bytes), m_bytes.begin() + std::ptrdiff_t(bytes + history), m_bytes.begin());
    std::copy(m_reversedBytes.begin() + std::ptrdiff_t(bytes),
              m_reversedBytes.begin() + std::ptrdiff_t(bytes + history), m_reversedBytes.begin());
}
