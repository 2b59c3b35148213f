/*
 * Runs the decoder on a second thread that fills two chunks in turn while the caller works through
 * them. The mutex guards the counters and flags, and one condition variable announces changes in
 * both directions. A chunk goes from being filled to waiting to being held by the caller, and
 * next() gives the held one back.
 */
#include "ReadAheadReader.h"

#include "platform/ErrorLog.h"

ReadAheadReader::ReadAheadReader(QBDecoder& decoder, std::uint32_t bufferBytes, std::uint32_t framesPerRead,
                                 std::function<bool()> stopRequested)
    : m_decoder(decoder)
    , m_framesPerRead(framesPerRead)
    , m_stopRequested(std::move(stopRequested))
{
    for (auto& chunk : m_chunks)
        chunk.data.assign(bufferBytes, 0);
    // What the decoder logs on this thread is about the job that reads it.
    m_thread = std::thread([this, subject = ErrorLog::Subject::current()] {
        const ErrorLog::Subject about(subject);
        run();
    });
}

ReadAheadReader::~ReadAheadReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Waits for a readAudio in progress to return; the decoder is free for others only after that.
    m_thread.join();
}

std::uint32_t ReadAheadReader::next(AudioBufferList& bufferList)
{
    std::unique_lock lock(m_mutex);
    if (m_holding) {
        // The caller is done with the chunk it had: the reader may refill it.
        m_holding = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_filled > 0 || m_ended; });
    // Chunks read before a failure are handed out first; the exception follows once they are used
    // up.
    if (m_filled == 0) {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return 0;
    }
    Chunk& chunk = m_chunks[m_next];
    m_next = 1 - m_next;
    --m_filled;
    m_holding = true;
    bufferList = chunk.list;
    return chunk.frames;
}

void ReadAheadReader::run()
{
    int slot = 0;
    for (;;) {
        {
            // A chunk is free when it is neither waiting to be taken nor held.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_filled + (m_holding ? 1 : 0) < 2; });
            if (m_stopping)
                return;
        }
        // Decoding runs without the lock, so next() can take the other chunk meanwhile.
        Chunk& chunk = m_chunks[slot];
        bool ended = false;
        try {
            for (;;) {
                // Set up anew for each try, because readAudio overwrites the byte size with what
                // it delivered, 0 after an empty read.
                chunk.list = AudioBufferList{};
                chunk.list.mBuffers[0].mNumberChannels = m_decoder.decodeFormat().mChannelsPerFrame;
                chunk.list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.data.size());
                chunk.list.mBuffers[0].mData = chunk.data.data();
                chunk.frames = m_decoder.readAudio(&chunk.list, m_framesPerRead);
                if (chunk.frames > 0)
                    break;
                if (m_decoder.isEndOfFile() || m_stopRequested()) {
                    ended = true;
                    break;
                }
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
            ended = true;
        }
        std::lock_guard lock(m_mutex);
        if (ended) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        ++m_filled;
        // slot and m_next both start at 0 and alternate, which keeps the chunks in order.
        slot = 1 - slot;
        m_changed.notify_all();
    }
}
