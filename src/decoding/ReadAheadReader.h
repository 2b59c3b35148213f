#pragma once
// Pulls a decoder chunk by chunk on a thread of its own, one chunk ahead of
// its caller: while the encoder works on one chunk, the next is decoded, so a
// single encode takes the time of the slower of the two instead of their sum.
//
// Each read asks the decoder for the same frame count into a buffer of the
// given size; a read that yields no frames before the end of the file is
// asked again. From construction to destruction only the reader's thread
// touches the decoder. An exception of the decoder reaches the caller from
// next(), in the place of the chunk it spoiled.

#include "decoding/QBDecoder.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ReadAheadReader {
public:
    // stopRequested is asked (on the reader's thread) when a read yields
    // nothing: true ends the reading there as the end of the file does.
    ReadAheadReader(QBDecoder& decoder, std::uint32_t bufferBytes, std::uint32_t framesPerRead,
                    std::function<bool()> stopRequested);
    ~ReadAheadReader();
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // The next chunk in bufferList (one buffer, valid until the next call):
    // its frame count, or 0 after the last one.
    std::uint32_t next(AudioBufferList& bufferList);

private:
    struct Chunk {
        std::vector<unsigned char> data;
        AudioBufferList list;
        std::uint32_t frames = 0;
    };
    void run();

    QBDecoder& m_decoder;
    const std::uint32_t m_framesPerRead;
    std::function<bool()> m_stopRequested;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_chunks[2];
    int m_filled = 0; // chunks read and not yet taken, in order from m_next
    int m_next = 0; // the chunk next() hands out next
    bool m_holding = false; // the caller still works on the chunk before m_next
    bool m_ended = false; // no chunk follows the filled ones
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
