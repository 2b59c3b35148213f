// Base64 text of arbitrary bytes decoded the way artwork in tags is.
#include "FuzzSupport.h"

#include "metadata/AlbumArtwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray decoded = AlbumArtwork::dataFromBase64String(text);
    if (std::size_t(decoded.size()) > size)
        __builtin_trap();
    return 0;
}
