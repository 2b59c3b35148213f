#pragma once
// A stdio file over a byte range of an Ogg source, for the libraries that
// read through one (libFLAC, libvorbisfile, our page reader): reads end at
// the range's end, positions count from its start, and every page that
// passes through is checked on the way (its checksum, and the sequence
// numbers of its stream), so that pages a library skips without a word are
// counted as lost.

#include "platform/FileCloser.h"

#include <QString>

#include <cstdint>

class OggFileView {
public:
    // The bytes [start, end) of the file at path (end -1: to its end), or
    // null when the file cannot be opened. lostPages, when given, counts the
    // pages found damaged or missing in what was read; it must outlive the
    // file. A seek starts the count's check afresh at the new position.
    static FilePtr open(const QString& path, std::int64_t start = 0, std::int64_t end = -1,
                        std::int64_t* lostPages = nullptr);
};
