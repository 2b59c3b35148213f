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
#include <map>

// The pages found damaged or missing in what a view read, by the offset
// (in the view) where each loss was found. A library that reads a part of
// the file twice (libvorbisfile while it opens the file, then while it
// decodes) finds each loss once.
class OggPageLosses {
public:
    void note(std::int64_t offset, long pages) { m_lost.emplace(offset, pages); }
    // The pages lost before an offset, and in all.
    std::int64_t before(std::int64_t offset) const;
    std::int64_t total() const { return before(INT64_MAX); }

private:
    std::map<std::int64_t, long> m_lost;
};

// A part of an Ogg file: the bytes [start, end), end -1 for the end of the
// file. One link of a chained file is decoded from its own range.
struct OggRange {
    std::int64_t start = 0;
    std::int64_t end = -1;
};

class OggFileView {
public:
    // The bytes [start, end) of the file at path (end -1: to its end), or
    // null when the file cannot be opened. losses, when given, receives the
    // pages found damaged or missing in what was read; it must outlive the
    // file. A seek starts the check afresh at the new position.
    static FilePtr open(const QString& path, OggRange range = {}, OggPageLosses* losses = nullptr);
};
