// The FLAC picture block (as Ogg files carry it in their comments) on
// arbitrary bytes, raw and as the Base64 text of a comment.
#include "FuzzSupport.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/FLACPictureBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const auto block = FLACPictureBlock::parse(bytes)) {
        if (block->data.size() > bytes.size())
            __builtin_trap();
    }
    (void)FLACPictureBlock::parse(AlbumArtwork::dataFromBase64String(QString::fromLatin1(bytes)));
    return 0;
}
