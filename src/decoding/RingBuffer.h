#pragma once
// The bytes of PCM that a decoder has produced and the encoder has not yet
// taken. The producer writes into one contiguous span from
// exposeBufferForWriting and commits it with wroteBytes; the consumer copies
// out with getData. Grows on request, never shrinks.

#include <cstdint>
#include <memory>

class RingBuffer {
public:
    RingBuffer(); // 32768 bytes
    explicit RingBuffer(std::uint32_t size); // asserts "0 < size"
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    std::uint32_t size() const { return m_bufferSize; }
    std::uint32_t bytesAvailable() const;
    std::uint32_t freeSpaceAvailable() const { return m_bufferSize - bytesAvailable(); }
    std::uint32_t contiguousBytesAvailable() const;
    std::uint32_t contiguousFreeSpaceAvailable() const;

    void normalizeBuffer();
    // Normalizes, then returns where up to freeSpaceAvailable() bytes may be written.
    std::uint8_t* exposeBufferForWriting();
    void wroteBytes(std::uint32_t count);
    std::uint32_t getData(void* destination, std::uint32_t count);
    void resize(std::uint32_t newSize);

    // Positions as offsets from the start of storage (for tests).
    std::uint32_t readOffset() const { return std::uint32_t(m_readPointer - m_buffer.get()); }
    std::uint32_t writeOffset() const { return std::uint32_t(m_writePointer - m_buffer.get()); }

private:
    std::uint8_t* end() const { return m_buffer.get() + m_bufferSize; }

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_bufferSize = 0;
    std::uint8_t* m_readPointer = nullptr;
    std::uint8_t* m_writePointer = nullptr;
};
