#pragma once
// DSD fixtures made in the tests: a fifth-order one-bit sigma-delta modulator
// (noise transfer function with all zeros at DC and Butterworth poles, peak
// gain 1.5), DSF and DSDIFF writers, and the measurement of a decoded sine.

#include <QByteArray>
#include <QString>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brisola::test {

// One channel's DSD bits (0 or 1, earliest first) for x(t), |x| < 1, at `rate`.
class SigmaDeltaModulator {
public:
    SigmaDeltaModulator()
    {
        // Find the Butterworth high-pass cutoff whose gain at half the rate is
        // 1.5: the usual stability limit of one-bit modulators.
        double low = 1e-4, high = 1.0;
        for (int i = 0; i < 100; ++i) {
            const double mid = (low + high) / 2;
            (nyquistGain(denominator(mid)) > 1.5 ? high : low) = mid;
        }
        a = denominator(low);
        const double binomial[kOrder + 1] = {1, -5, 10, -10, 5, -1}; // (1 - z^-1)^5
        for (int k = 0; k <= kOrder; ++k)
            feedback[k] = binomial[k] - a[k];
    }

    template <typename Signal>
    std::vector<std::uint8_t> modulate(Signal x, double rate, std::size_t bitCount)
    {
        std::vector<std::uint8_t> bits(bitCount);
        double e[kOrder + 1] = {}, g[kOrder + 1] = {};
        for (std::size_t n = 0; n < bitCount; ++n) {
            // g = (NTF - 1) e, so that y = x + NTF e.
            double gn = 0;
            for (int k = 1; k <= kOrder; ++k)
                gn += feedback[k] * e[k] - a[k] * g[k];
            const double w = x(double(n) / rate) + gn;
            const double y = w >= 0 ? 1.0 : -1.0;
            for (int k = kOrder; k > 1; --k) {
                e[k] = e[k - 1];
                g[k] = g[k - 1];
            }
            e[1] = y - w;
            g[1] = gn;
            bits[n] = y > 0;
            stable = stable && std::abs(w) < 100;
        }
        return bits;
    }

    bool stable = true;

private:
    static constexpr int kOrder = 5;

    // Denominator of the digital Butterworth high-pass (bilinear transform) with
    // prewarped cutoff omega, as coefficients of z^-k.
    static std::vector<double> denominator(double omega)
    {
        std::vector<std::complex<double>> poly{1.0};
        for (int k = 0; k < kOrder; ++k) {
            const auto analog = std::polar(1.0, std::numbers::pi * (2.0 * k + kOrder + 1) / (2.0 * kOrder));
            const auto highPass = omega / analog;
            const auto pole = (1.0 + highPass) / (1.0 - highPass);
            std::vector<std::complex<double>> next(poly.size() + 1);
            for (std::size_t i = 0; i < poly.size(); ++i) {
                next[i] += poly[i];
                next[i + 1] -= poly[i] * pole;
            }
            poly = next;
        }
        std::vector<double> real(poly.size());
        for (std::size_t i = 0; i < poly.size(); ++i)
            real[i] = poly[i].real();
        return real;
    }

    static double nyquistGain(const std::vector<double>& den)
    {
        double value = 0;
        for (std::size_t k = 0; k < den.size(); ++k)
            value += den[k] * (k % 2 ? -1.0 : 1.0);
        return std::pow(2.0, kOrder) / std::abs(value);
    }

    std::vector<double> a;
    double feedback[kOrder + 1] = {};
};

inline void appendLE(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> (8 * i)));
}

inline void appendBE(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

// Packs bits into bytes, earliest bit least significant (DSF) or most (DSDIFF).
inline std::vector<std::uint8_t> packBits(const std::vector<std::uint8_t>& bits, bool lsbFirst)
{
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] |= std::uint8_t(1u << (lsbFirst ? i % 8 : 7 - i % 8));
    return bytes;
}

struct DSFHeader {
    std::uint32_t version = 1;
    std::uint32_t formatID = 0;
    std::uint32_t channelType = 2;
    std::uint32_t channels = 2;
    std::uint32_t rate = 2822400;
    std::uint32_t bitsPerSample = 1;
    std::uint64_t sampleCount = 0;
    std::uint32_t blockSizePerChannel = 4096;
};

// A DSF file; `data` is the sample data as it stands in the file.
inline QByteArray makeDSF(const DSFHeader& h, const QByteArray& data)
{
    QByteArray out("DSD ");
    appendLE(out, 28, 8);
    appendLE(out, 28 + 52 + 12 + std::uint64_t(data.size()), 8);
    appendLE(out, 0, 8);
    out.append("fmt ");
    appendLE(out, 52, 8);
    for (std::uint32_t v : {h.version, h.formatID, h.channelType, h.channels, h.rate, h.bitsPerSample})
        appendLE(out, v, 4);
    appendLE(out, h.sampleCount, 8);
    appendLE(out, h.blockSizePerChannel, 4);
    appendLE(out, 0, 4);
    out.append("data");
    appendLE(out, 12 + std::uint64_t(data.size()), 8);
    return out + data;
}

// DSF sample data: for each block, blockSize bytes of each channel in turn,
// the last block padded with zero bytes.
inline QByteArray dsfSampleData(const std::vector<std::vector<std::uint8_t>>& channelBits, std::uint32_t blockSize)
{
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const auto& bits : channelBits)
        bytes.push_back(packBits(bits, true));
    const std::size_t perChannel = bytes.empty() ? 0 : bytes[0].size();
    QByteArray out;
    for (std::size_t start = 0; start < perChannel; start += blockSize)
        for (const auto& channel : bytes)
            for (std::size_t i = start; i < start + blockSize; ++i)
                out.append(char(i < channel.size() ? channel[i] : 0));
    return out;
}

struct DFFHeader {
    std::uint32_t rate = 2822400;
    std::uint16_t channels = 2;
    QByteArray compression = "DSD ";
    bool withRate = true;
    std::uint64_t dataSize = 0; // 0: the size of the data given
    // Chunks of odd size (each followed by its pad byte) before PROP, inside
    // it before FS, and as the compression name.
    bool oddChunks = false;
};

// A chunk; one of odd size is followed by a pad byte that its size does not count.
inline QByteArray dffChunk(const char* id, const QByteArray& body)
{
    QByteArray out(id, 4);
    appendBE(out, std::uint64_t(body.size()), 8);
    return out + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

inline QByteArray makeDFF(const DFFHeader& h, const QByteArray& data)
{
    QByteArray fver;
    appendBE(fver, 0x01050000, 4);
    QByteArray fs;
    appendBE(fs, h.rate, 4);
    QByteArray chnl;
    appendBE(chnl, h.channels, 2);
    for (int c = 0; c < h.channels; ++c)
        chnl.append(c == 0 ? "SLFT" : c == 1 ? "SRGT" : "C   ");
    const QByteArray name = h.compression == "DSD "
        ? (h.oddChunks ? QByteArray("\x0Enot compressed", 15) : QByteArray("\x0Enot compressed\0", 16))
        : QByteArray("\x0B"
                     "DST Encoded",
                     12);
    QByteArray prop = "SND ";
    if (h.oddChunks)
        prop += dffChunk("LSCO", QByteArray("\0\0\0", 3));
    if (h.withRate)
        prop += dffChunk("FS  ", fs);
    prop += dffChunk("CHNL", chnl) + dffChunk("CMPR", h.compression + name);

    QByteArray sound("DSD ", 4);
    appendBE(sound, h.dataSize ? h.dataSize : std::uint64_t(data.size()), 8);
    const QByteArray odd = h.oddChunks ? dffChunk("COMT", QByteArray("\0\0\0\0\0", 5)) : QByteArray();
    const QByteArray form = QByteArray("DSD ") + dffChunk("FVER", fver) + odd + dffChunk("PROP", prop) + sound + data;
    return dffChunk("FRM8", form);
}

// DSDIFF sample data: channels interleaved byte by byte, earliest bit most significant.
inline QByteArray dffSampleData(const std::vector<std::vector<std::uint8_t>>& channelBits)
{
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const auto& bits : channelBits)
        bytes.push_back(packBits(bits, false));
    QByteArray out;
    for (std::size_t i = 0; i < (bytes.empty() ? 0 : bytes[0].size()); ++i)
        for (const auto& channel : bytes)
            out.append(char(channel[i]));
    return out;
}

struct SineMeasurement {
    double amplitude = 0; // relative to full scale
    double snrDb = 0; // signal against everything else within the band
};

struct SineFit {
    double cosine = 0, sine = 0, dc = 0;
    double amplitude() const { return std::hypot(cosine, sine); }
};

// Least-squares fit of a sine of `frequency` plus DC to x.
inline SineFit fitSine(const std::vector<double>& x, double rate, double frequency)
{
    const std::size_t n = x.size();
    const double w = 2 * std::numbers::pi * frequency / rate;
    // Least squares over cos, sin, 1 (normal equations, 3 × 3).
    double m[3][4] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double basis[3] = {std::cos(w * double(i)), std::sin(w * double(i)), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            if (r != p) {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
    return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

// Fits the sine and compares its power with the power of the rest between
// bandLow and bandHigh (Hann-windowed spectrum of the residual).
inline SineMeasurement measureSine(const std::vector<double>& x, double rate, double frequency, double bandLow,
                                   double bandHigh)
{
    const std::size_t n = x.size();
    const double w = 2 * std::numbers::pi * frequency / rate;
    const SineFit fit = fitSine(x, rate, frequency);
    const double cosine = fit.cosine, sine = fit.sine, dc = fit.dc;

    std::vector<double> residual(n);
    double windowPower = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        residual[i] = hann * (x[i] - cosine * std::cos(w * double(i)) - sine * std::sin(w * double(i)) - dc);
        windowPower += hann * hann;
    }
    double noise = 0;
    const auto first = std::size_t(std::ceil(bandLow * double(n) / rate));
    const auto last = std::size_t(std::floor(bandHigh * double(n) / rate));
    for (std::size_t k = first; k <= last; ++k) {
        // Goertzel: |DFT bin k|².
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * double(k) / double(n));
        double s1 = 0, s2 = 0;
        for (double v : residual) {
            const double s = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        noise += 2 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double(n) * windowPower);
    }
    SineMeasurement result;
    result.amplitude = fit.amplitude();
    result.snrDb = 10 * std::log10(result.amplitude * result.amplitude / 2 / noise);
    return result;
}

} // namespace brisola::test
