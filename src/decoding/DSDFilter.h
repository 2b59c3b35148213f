#pragma once
// One channel of the DSD decimating low-pass filter. The symmetric FIR runs
// over the most recent DSD bytes and produces one float sample per
// decimation / 8 input bytes. Instead of multiplying every tap, each byte looks
// up the partial sum of its 8 taps in a 256-entry table, so one output costs
// two lookups per table: one for a byte of the newer half of the window, one
// for the bit-reversed byte of the older half it mirrors.
//
// A call copies its bytes behind the window's tail of the previous call, once
// as read and (for this table-driven path) once bit-reversed, so that the
// output loop reads straight arrays; the copies grow to the largest call once
// and are then reused.
//
// On processors with vector permutes the filter takes another route to the
// same sums: 16 (AVX-512) or 8 (AVX2) outputs at once, one per vector lane,
// each group of 4 (AVX-512) or 3 (AVX2) bits of a lane's window looking up the
// partial sum of its taps in a table of 16 or 8 entries, one vector register.
// Both routes sum in single precision; they differ from each other and from
// an exact sum only by float rounding, below one step of the 24-bit output.
//
// The tables depend only on the decimation and the bit order; they are built
// once per process and shared by every filter, under the process-wide DSD
// filter lock (taken when a filter is made and when it is destroyed).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class DSDFilter {
public:
    // The ways of computing the outputs; portable runs everywhere.
    enum class Path { portable, avx2, avx512 };
    // Whether this processor can take the path.
    static bool supports(Path path);
    // The quickest path this processor supports.
    static Path fastestPath();

    // decimation 32, 16 or 8 (anything else is taken as 8); lsbFirst for DSF,
    // where the earliest bit of a byte is its least significant. A path the
    // processor does not support is taken as portable.
    DSDFilter(std::uint32_t decimation, bool lsbFirst, Path path = fastestPath());
    ~DSDFilter();
    DSDFilter(const DSDFilter&) = delete;
    DSDFilter& operator=(const DSDFilter&) = delete;

    // Produces `count` outputs from count × decimation / 8 bytes read at
    // `source` (advancing by sourceStride bytes), written at `destination`
    // (advancing by destinationStride floats).
    void filter(const std::uint8_t* source, std::ptrdiff_t sourceStride, float* destination,
                std::ptrdiff_t destinationStride, std::uint32_t count);

    std::uint32_t decimation() const { return m_decimation; }
    Path path() const { return m_path; }

    // The filter's taps from the centre outward (the other half mirrors them).
    static std::span<const double> halfTaps(std::uint32_t decimation);

    struct Tables;

private:
    std::shared_ptr<const Tables> m_tables;
    std::uint32_t m_decimation = 8;
    std::uint32_t m_tableCount = 0;
    Path m_path = Path::portable;
    // The last 2 × tables − 1 bytes seen (DSD silence at first), then the
    // bytes of the current call, then room for the vector paths' loads past
    // the last output; as read and (portable path) bit-reversed.
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint8_t> m_reversedBytes;
};
