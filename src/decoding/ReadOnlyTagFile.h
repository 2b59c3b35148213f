#pragma once
// A TagLib file opened for reading only. TagLib's own file classes open a
// path for reading and writing whenever they may, so that merely reading a
// source's tags would open it for writing (and a folder watcher would see it
// written when it is closed). Sources are only ever read: they go through a
// read-only stream of their own.

#include "decoding/ID3v2FrameFactoryLock.h"

#include <QFile>
#include <QString>

#include <taglib/audioproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>

#include <type_traits>

template <class File>
class ReadOnlyTagFile {
public:
    explicit ReadOnlyTagFile(const QString& path, bool readProperties = true,
                             TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average)
        : m_stream(QFile::encodeName(path).constData(), true)
        , m_file(open(&m_stream, readProperties, style))
    {
    }
    ReadOnlyTagFile(const ReadOnlyTagFile&) = delete;
    ReadOnlyTagFile& operator=(const ReadOnlyTagFile&) = delete;

    File& file() { return m_file; }

private:
    // Some classes take a stream with an ID3v2 frame factory, the others without.
    static File open(TagLib::IOStream* stream, bool readProperties, TagLib::AudioProperties::ReadStyle style)
    {
        // TagLib parses the tags here, reading the frame factory's default.
        std::shared_lock lock(ID3v2FrameFactoryLock::mutex());
        if constexpr (std::is_constructible_v<File, TagLib::IOStream*, bool, TagLib::AudioProperties::ReadStyle>)
            return File(stream, readProperties, style);
        else
            return File(stream, TagLib::ID3v2::FrameFactory::instance(), readProperties, style);
    }

    // The file reads through the stream: made first, gone last.
    TagLib::FileStream m_stream;
    File m_file;
};
