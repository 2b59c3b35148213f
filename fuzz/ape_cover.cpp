// An APE tag's cover item (file name, zero byte, image) of arbitrary bytes
// mapped onto a metadata record.
#include "FuzzSupport.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"

#include <taglib/apetag.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    if (size < 1)
        return 0;
    static const char* const keys[] = {"COVER ART (FRONT)", "APIC", "COVER ART (BACK)"};
    TagLib::APE::Tag tag;
    const TagLib::ByteVector value(reinterpret_cast<const char*>(data + 1), unsigned(size - 1));
    tag.setItem(keys[data[0] % 3], TagLib::APE::Item(keys[data[0] % 3], value, true));
    AudioMetadata metadata;
    AudioMetadata::addInfoFromAPETag(&tag, &metadata);
    if (const AlbumArtworkPtr artwork = metadata.albumArtwork()) {
        (void)artwork->dimensions();
        (void)artwork->md5();
    }
    return 0;
}
