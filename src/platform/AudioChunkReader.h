#pragma once
// Reads the chunk directory of an AIFF/AIFC, WAVE or CAF file: which chunks
// the file holds, in file order, and the bytes of each. The audio-file service
// serves its user-data chunks from here.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

class AudioChunkReader {
public:
    enum class Container { None, AIFF, AIFC, WAVE, CAF };

    struct Chunk {
        std::uint32_t id = 0; // four-character code
        qint64 offset = 0; // of the chunk's body in the file
        qint64 size = 0; // of the body, as far as the file holds it
        qint64 statedSize = 0; // as its header states it; -1: "to the end of the file"
    };

    // False when the file is not one of the three containers (or unreadable).
    bool open(const QString& path);

    Container container() const { return m_container; }
    const std::vector<Chunk>& chunks() const { return m_chunks; }

    // The distinct chunk codes in order of first appearance.
    std::vector<std::uint32_t> chunkIDs() const;
    std::uint32_t count(std::uint32_t id) const;
    // The index-th chunk of that code, or null.
    const Chunk* find(std::uint32_t id, std::uint32_t index) const;
    // Its body; empty when absent or unreadable.
    QByteArray read(const Chunk& chunk);

private:
    bool readRiffOrAiff(bool bigEndian);
    bool readCaf();

    QFile m_file;
    Container m_container = Container::None;
    std::vector<Chunk> m_chunks;
};
