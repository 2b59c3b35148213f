#pragma once
// Which codec an Ogg file carries, judged by the first packet of its first
// page. The decoder factory and the metadata reader both ask.

#include <QString>

enum OggStreamType {
    OggStreamTypeUnknown = 1,
    OggStreamTypeVorbis = 2,
    OggStreamTypeFLAC = 3,
    OggStreamTypeSpeex = 4,
    OggStreamTypeOpus = 5,
};

// The codec of a stream by its first header packet (bos: it begins its stream).
OggStreamType oggStreamTypeOfHeader(const unsigned char* data, long bytes, bool bos);

// Throws BrisolaException when the file cannot be read or does not begin with
// a complete Ogg page holding a packet.
OggStreamType oggStreamType(const QString& path);
