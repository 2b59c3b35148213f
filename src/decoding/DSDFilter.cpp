#include "DSDFilter.h"

#include "DSDFilterTaps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRISOLA_DSD_VECTOR_PATHS 1
#endif

struct DSDFilter::Tables {
    // tables[i][byte]: the sum of ±tap over the byte's 8 bits for the i-th
    // group of 8 taps, counted from the outer end of the half filter.
    std::vector<std::array<float, 256>> tables;
    // For the vector paths: each lane holds S = decimation / 8 window bytes
    // (oldest first, the first byte lowest) of load q = 0 … 2 × tables / S − 1,
    // and every group of W bits of the lane, lowest first, looks up the sum of
    // ±tap over its bits. nibbles (W = 4, 2S groups a load) and triples
    // (W = 3, ⌈8S / 3⌉ groups a load) hold those tables, load by load.
    struct alignas(64) Group {
        float entry[16];
    };
    std::vector<Group> nibbles;
    std::vector<Group> triples;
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

std::shared_ptr<const DSDFilter::Tables> buildTables(std::span<const double> halfTaps, std::uint32_t bytesPerOutput,
                                                     bool lsbFirst)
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

    // The tap of a bit by its age (0 = the newest bit of the window).
    const std::size_t half = halfTaps.size();
    const auto tap = [&](std::size_t age) { return age < half ? halfTaps[half - 1 - age] : halfTaps[age - half]; };
    const std::size_t windowBytes = 2 * count;
    const auto groupTables = [&](unsigned width) {
        const unsigned laneBits = 8 * bytesPerOutput;
        const unsigned groups = (laneBits + width - 1) / width;
        std::vector<DSDFilter::Tables::Group> built(windowBytes / bytesPerOutput * groups);
        for (std::size_t g = 0; g < built.size(); ++g) {
            const std::size_t load = g / groups;
            for (unsigned value = 0; value < (1u << width); ++value) {
                double sum = 0;
                for (unsigned k = 0, laneBit = width * unsigned(g % groups); k < width && laneBit < laneBits;
                     ++k, ++laneBit) {
                    const std::size_t p = load * bytesPerOutput + laneBit / 8; // window byte
                    const unsigned position = lsbFirst ? laneBit % 8 : 7 - laneBit % 8; // in time within it
                    const std::size_t age = 8 * (windowBytes - 1 - p) + 7 - position;
                    sum += ((value >> k) & 1 ? 1.0 : -1.0) * tap(age);
                }
                built[g].entry[value] = float(sum);
            }
        }
        return built;
    };
    built->nibbles = groupTables(4);
    built->triples = groupTables(3);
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
        return table[recentByte & 0xFF] + table[oldByte & 0xFF];
    };
    for (std::uint32_t o = 0; o < count; ++o, newest += step, oldest += step, destination += destinationStride) {
        float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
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

#if BRISOLA_DSD_VECTOR_PATHS
// GCC 12 takes the deliberately undefined start values inside its AVX-512
// intrinsics for uninitialised ones.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The vector paths: outputs o … o + L − 1 in the L lanes. Output o's window
// is the 2T bytes from window + o × S on (S = bytes per output), so lane j of
// a load at window + o × S + q × S holds window bytes q × S … q × S + S − 1 of
// output o + j: 8S bits, whose groups of 4 (AVX-512) or 3 (AVX2) bits index
// their 16- or 8-entry tables (see DSDFilter::Tables). The lookups of
// one load are added as a tree and two running sums take turns, so that the
// additions seldom wait on one another.

// The S window bytes of each of 16 outputs in the lanes, zero-extended.
template <std::uint32_t S>
__attribute__((target("avx512f"))) inline __m512i windowLanes16(const std::uint8_t* at)
{
    if constexpr (S == 4)
        return _mm512_loadu_si512(at);
    else if constexpr (S == 2)
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    else
        return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// The same for 8 outputs.
template <std::uint32_t S>
__attribute__((target("avx2"))) inline __m256i windowLanes8(const std::uint8_t* at)
{
    if constexpr (S == 4)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    else if constexpr (S == 2)
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    else
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// The sum of N vectors as a tree of additions (short chains), in values[0].
#define BRISOLA_SUM_TREE(values, N)                                                                                    \
    _Pragma("GCC unroll 8") for (std::uint32_t width = 1; width < N;                                                   \
                                 width *= 2) for (std::uint32_t n = 0; n + width < N; n += 2 * width) values[n] =      \
        values[n] + values[n + width]

template <std::uint32_t N>
__attribute__((target("avx512f"))) inline __m512 sumOf(__m512 (&values)[N])
{
    BRISOLA_SUM_TREE(values, N);
    return values[0];
}

template <std::uint32_t N>
__attribute__((target("avx2"))) inline __m256 sumOf(__m256 (&values)[N])
{
    BRISOLA_SUM_TREE(values, N);
    return values[0];
}

// Stores the first `count` of L lane outputs at destination, destinationStride apart.
template <std::size_t L>
void storeLanes(const float (&lanes)[L], float* destination, std::ptrdiff_t destinationStride, std::uint32_t count)
{
    for (std::uint32_t j = 0; j < std::min<std::uint32_t>(count, L); ++j)
        destination[std::ptrdiff_t(j) * destinationStride] = lanes[j];
}

template <std::uint32_t S, std::uint32_t T>
__attribute__((target("avx512f"))) void filterOutputsAVX512(const DSDFilter::Tables::Group* nibbles,
                                                            const std::uint8_t* window, float* destination,
                                                            std::ptrdiff_t destinationStride, std::uint32_t count)
{
    for (std::uint32_t o = 0; o < count; o += 16) {
        const std::uint8_t* at = window + std::size_t(o) * S;
        float* out = destination + std::ptrdiff_t(o) * destinationStride;
        __m512 sums[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
#pragma GCC unroll 2
        for (std::uint32_t q = 0; q < 2 * T / S; ++q) {
            const __m512i lanes = windowLanes16<S>(at + q * S);
            // The permute looks at the low 4 bits of each lane only.
            __m512 values[2 * S];
#pragma GCC unroll 8
            for (std::uint32_t n = 0; n < 2 * S; ++n)
                values[n] = _mm512_permutexvar_ps(_mm512_srli_epi32(lanes, 4 * n),
                                                  _mm512_load_ps(nibbles[q * 2 * S + n].entry));
            sums[q % 2] = _mm512_add_ps(sums[q % 2], sumOf<2 * S>(values));
        }
        const __m512 total = _mm512_add_ps(sums[0], sums[1]);
        if (destinationStride == 1 && count - o >= 16) {
            _mm512_storeu_ps(out, total);
        } else {
            alignas(64) float lanes[16];
            _mm512_store_ps(lanes, total);
            storeLanes(lanes, out, destinationStride, count - o);
        }
    }
}

// As above in 8 lanes, with 3-bit groups looking up 8-entry tables: one
// register each.
template <std::uint32_t S, std::uint32_t T>
__attribute__((target("avx2"))) void filterOutputsAVX2(const DSDFilter::Tables::Group* triples,
                                                       const std::uint8_t* window, float* destination,
                                                       std::ptrdiff_t destinationStride, std::uint32_t count)
{
    constexpr std::uint32_t groups = (8 * S + 2) / 3;
    for (std::uint32_t o = 0; o < count; o += 8) {
        const std::uint8_t* at = window + std::size_t(o) * S;
        float* out = destination + std::ptrdiff_t(o) * destinationStride;
        __m256 sums[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
#pragma GCC unroll 2
        for (std::uint32_t q = 0; q < 2 * T / S; ++q) {
            const __m256i lanes = windowLanes8<S>(at + q * S);
            // The permute looks at the low 3 bits of each lane only.
            __m256 values[groups];
#pragma GCC unroll 11
            for (std::uint32_t g = 0; g < groups; ++g)
                values[g] = _mm256_permutevar8x32_ps(_mm256_load_ps(triples[q * groups + g].entry),
                                                     _mm256_srli_epi32(lanes, int(3 * g)));
            sums[q % 2] = _mm256_add_ps(sums[q % 2], sumOf<groups>(values));
        }
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm256_add_ps(sums[0], sums[1]));
        storeLanes(lanes, out, destinationStride, count - o);
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Room past the last output's window that the vector loads may read.
constexpr std::size_t kVectorSlack = 64;

} // namespace

bool DSDFilter::supports(Path path)
{
    switch (path) {
    case Path::portable:
        return true;
#if BRISOLA_DSD_VECTOR_PATHS
    case Path::avx2:
        return __builtin_cpu_supports("avx2");
    case Path::avx512:
        return __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

DSDFilter::Path DSDFilter::fastestPath()
{
    static const Path fastest = supports(Path::avx512) ? Path::avx512
        : supports(Path::avx2)                         ? Path::avx2
                                                       : Path::portable;
    return fastest;
}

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

DSDFilter::DSDFilter(std::uint32_t decimation, bool lsbFirst, Path path)
    : m_decimation(supportedDecimation(decimation))
    , m_path(supports(path) ? path : Path::portable)
{
    {
        std::lock_guard<std::mutex> guard(dsdFilterLock());
        auto& slot = sharedTables()[{m_decimation, lsbFirst}];
        m_tables = slot.lock();
        if (!m_tables) {
            m_tables = buildTables(halfTaps(m_decimation), m_decimation / 8, lsbFirst);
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
    const bool portable = m_path == Path::portable;
    if (m_bytes.size() < history + bytes + kVectorSlack) {
        m_bytes.resize(history + bytes + kVectorSlack);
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
    if (sourceStride == 1) {
        std::memcpy(raw, source, bytes);
    } else {
        for (std::size_t k = 0; k < bytes; ++k)
            raw[k] = source[std::ptrdiff_t(k) * sourceStride];
    }
    if (portable) {
        for (std::size_t k = 0; k < bytes; ++k)
            flipped[k] = reversed[raw[k]];
    }

#if BRISOLA_DSD_VECTOR_PATHS
    // Output o's window starts bytesPerOutput − 1 bytes into the buffer (the
    // history is one byte short of a window).
    const Tables::Group* nibbles = m_tables->nibbles.data();
    const Tables::Group* triples = m_tables->triples.data();
    const std::uint8_t* window = m_bytes.data() + bytesPerOutput - 1;
    if (m_path == Path::avx512) {
        switch (T) {
        case 36:
            filterOutputsAVX512<4, 36>(nibbles, window, destination, destinationStride, count);
            break;
        case 14:
            filterOutputsAVX512<2, 14>(nibbles, window, destination, destinationStride, count);
            break;
        default:
            filterOutputsAVX512<1, 6>(nibbles, window, destination, destinationStride, count);
            break;
        }
    } else if (m_path == Path::avx2) {
        switch (T) {
        case 36:
            filterOutputsAVX2<4, 36>(triples, window, destination, destinationStride, count);
            break;
        case 14:
            filterOutputsAVX2<2, 14>(triples, window, destination, destinationStride, count);
            break;
        default:
            filterOutputsAVX2<1, 6>(triples, window, destination, destinationStride, count);
            break;
        }
    }
#endif
    if (portable) {
        const float* tables = m_tables->tables.front().data();
        const std::uint8_t* newest = raw + bytesPerOutput - 1;
        const std::uint8_t* oldest = flipped + bytesPerOutput - 2 * std::ptrdiff_t(T);
        switch (T) {
        case 36:
            filterOutputs<36>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count);
            break;
        case 14:
            filterOutputs<14>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count);
            break;
        default:
            filterOutputs<6>(tables, newest, oldest, bytesPerOutput, destination, destinationStride, count);
            break;
        }
        std::copy(m_reversedBytes.begin() + std::ptrdiff_t(bytes),
                  m_reversedBytes.begin() + std::ptrdiff_t(bytes + history), m_reversedBytes.begin());
    }

    // Keep the window's tail for the next call.
    std::copy(m_bytes.begin() + std::ptrdiff_t(bytes), m_bytes.begin() + std::ptrdiff_t(bytes + history),
              m_bytes.begin());
}
