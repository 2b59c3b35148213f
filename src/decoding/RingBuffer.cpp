/*
 * A byte queue in one block with a read and a write pointer. Writers call exposeBufferForWriting,
 * which moves the waiting bytes to the front, store their data at the pointer it returns and
 * report the amount with wroteBytes; readers copy out with getData. Equal pointers mean an empty
 * buffer, and a write pointer below the read pointer means the data wraps round the end.
 */
#include "RingBuffer.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

std::unique_ptr<std::uint8_t[]> allocateZeroed(std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]());
    if (!block)
        throw BrisolaException(
            QStringLiteral("Unable to allocate memory: %1").arg(QString::fromLocal8Bit(std::strerror(ENOMEM))),
            QStringLiteral("NSInternalInconsistencyException"));
    return block;
}

} // namespace

RingBuffer::RingBuffer()
    : RingBuffer(32768)
{
}

RingBuffer::RingBuffer(std::uint32_t size)
{
    BRISOLA_ASSERT(0 < size);
    m_buffer = allocateZeroed(size);
    m_bufferSize = size;
    m_readPointer = m_writePointer = m_buffer.get();
}

std::uint32_t RingBuffer::bytesAvailable() const
{
    if (m_writePointer >= m_readPointer)
        return std::uint32_t(m_writePointer - m_readPointer);
    // With 32768 bytes, reading at 30000 and writing at 2000, 32768 - 28000 = 4768 bytes wait:
    // 2768 up to the end and 2000 at the front.
    return m_bufferSize - std::uint32_t(m_readPointer - m_writePointer);
}

std::uint32_t RingBuffer::contiguousBytesAvailable() const
{
    if (m_writePointer >= m_readPointer)
        return std::uint32_t(m_writePointer - m_readPointer);
    return std::uint32_t(end() - m_readPointer);
}

std::uint32_t RingBuffer::contiguousFreeSpaceAvailable() const
{
    if (m_writePointer < m_readPointer)
        return std::uint32_t(m_readPointer - m_writePointer);
    return std::uint32_t(end() - m_writePointer);
}

void RingBuffer::normalizeBuffer()
{
    std::uint8_t* start = m_buffer.get();
    if (m_readPointer == m_writePointer) {
        m_readPointer = m_writePointer = start;
    } else if (m_writePointer > m_readPointer) {
        const std::size_t count = std::size_t(m_writePointer - m_readPointer);
        // The two areas may overlap, hence memmove.
        std::memmove(start, m_readPointer, count);
        m_readPointer = start;
        m_writePointer = start + count;
    } else {
        const std::uint32_t tail = contiguousBytesAvailable();
        const std::uint32_t head = bytesAvailable() - tail;
        // Wrapped data is copied aside in two parts, since moving the tail to the front could
        // overwrite the head that has to follow it.
        auto tailCopy = allocateZeroed(tail);
        std::memcpy(tailCopy.get(), m_readPointer, tail);
        std::unique_ptr<std::uint8_t[]> headCopy;
        if (head != 0) {
            headCopy = allocateZeroed(head);
            std::memcpy(headCopy.get(), start, head);
        }
        std::memcpy(start, tailCopy.get(), tail);
        if (head != 0)
            std::memcpy(start + tail, headCopy.get(), head);
        m_readPointer = start;
        m_writePointer = start + tail + head;
    }
}

// The pointer holds only until the buffer is next normalized or resized.
std::uint8_t* RingBuffer::exposeBufferForWriting()
{
    normalizeBuffer();
    return m_writePointer;
}

void RingBuffer::wroteBytes(std::uint32_t count)
{
    m_writePointer += count;
    if (m_writePointer > end())
        m_writePointer = m_buffer.get();
}

std::uint32_t RingBuffer::getData(void* destination, std::uint32_t count)
{
    brisolaAssert(destination != nullptr, "NULL != buf");
    if (count == 0)
        return 0;
    // Asking for too much gives what is there; the return value tells how much.
    count = std::min(count, bytesAvailable());
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint32_t contiguous = contiguousBytesAvailable();
    if (contiguous >= count) {
        std::memcpy(out, m_readPointer, count);
        // May leave the read pointer exactly at the end. With wrapped data the next call then
        // finds 0 contiguous bytes and goes on at the front.
        m_readPointer += count;
    } else {
        std::memcpy(out, m_readPointer, contiguous);
        m_readPointer = m_buffer.get();
        std::memcpy(out + contiguous, m_readPointer, count - contiguous);
        m_readPointer += count - contiguous;
    }
    return count;
}

// Only grows. Waiting bytes are kept, but pointers into the old block become invalid.
void RingBuffer::resize(std::uint32_t newSize)
{
    if (newSize <= m_bufferSize)
        return;
    normalizeBuffer();
    auto storage = allocateZeroed(newSize);
    std::memcpy(storage.get(), m_buffer.get(), m_bufferSize);
    // Offsets are taken while the old block still exists, as the pointers mean nothing in the new
    // one.
    const std::uint32_t readOffset = this->readOffset();
    const std::uint32_t writeOffset = this->writeOffset();
    m_buffer = std::move(storage);
    m_bufferSize = newSize;
    m_readPointer = m_buffer.get() + readOffset;
    m_writePointer = m_buffer.get() + writeOffset;
}
